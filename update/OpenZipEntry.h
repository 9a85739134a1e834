#pragma once

#include <minizip/unzip.h>

namespace cocos2d {
namespace extension {

// The current entry of an archive, closed once: by `close`, whose result tells a checksum
// mismatch (UNZ_CRCERROR), or when the holder goes out of scope.
class OpenZipEntry {
public:
    explicit OpenZipEntry(unzFile archive) : _archive(archive) {}
    OpenZipEntry(const OpenZipEntry&) = delete;
    OpenZipEntry& operator=(const OpenZipEntry&) = delete;
    ~OpenZipEntry() { close(); }

    int close() {
        if (!_archive) return UNZ_OK;
        const int result = unzCloseCurrentFile(_archive);
        _archive = nullptr;
        return result;
    }

private:
    unzFile _archive;
};

}  // namespace extension
}  // namespace cocos2d
