#pragma once

#include <unistd.h>

#include <utility>

namespace handle {

// Owns one file descriptor and closes it once: by `close`, which tells whether the close
// succeeded (on some file systems a failed close is a lost write), or when the owner goes.
class UniqueDescriptor {
public:
    explicit UniqueDescriptor(int fd = -1) : _fd(fd) {}
    UniqueDescriptor(UniqueDescriptor&& other) noexcept : _fd(std::exchange(other._fd, -1)) {}
    UniqueDescriptor& operator=(UniqueDescriptor&& other) noexcept {
        if (this != &other) {
            close();
            _fd = std::exchange(other._fd, -1);
        }
        return *this;
    }
    UniqueDescriptor(const UniqueDescriptor&) = delete;
    UniqueDescriptor& operator=(const UniqueDescriptor&) = delete;
    ~UniqueDescriptor() { close(); }

    int get() const { return _fd; }
    explicit operator bool() const { return _fd >= 0; }

    // For a new owner that takes the descriptor over (fdopen, fdopendir), once it has.
    int release() { return std::exchange(_fd, -1); }
    bool close() { return _fd < 0 || ::close(std::exchange(_fd, -1)) == 0; }

private:
    int _fd;
};

}  // namespace handle
