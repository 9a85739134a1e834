#pragma once

#include <unistd.h>

#include <cstdio>

namespace cocos2d {
namespace extension {

// Owns one stdio stream and closes it once: by `close`, whose result tells whether the
// last buffered bytes reached the file, or when the holder goes out of scope.
class OpenFile {
public:
    explicit OpenFile(FILE* file) : _file(file) {}
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile() { close(); }

    // A stream on an open descriptor (none when `descriptor` is negative); the descriptor
    // is closed when no stream can be made on it.
    static OpenFile onDescriptor(int descriptor, const char* mode) {
        FILE* file = descriptor < 0 ? nullptr : ::fdopen(descriptor, mode);
        if (!file && descriptor >= 0) ::close(descriptor);
        return OpenFile(file);
    }

    FILE* get() const { return _file; }
    explicit operator bool() const { return _file != nullptr; }

    int close() {
        if (!_file) return 0;
        const int result = std::fclose(_file);
        _file = nullptr;
        return result;
    }

private:
    FILE* _file;
};

}  // namespace extension
}  // namespace cocos2d
