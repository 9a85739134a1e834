#pragma once

#include <utility>

namespace handle {

// Owns one C handle and releases it once with `Release`: by `close`, which returns what
// the release returned (0 when nothing is held), or when the owner is replaced or goes
// out of scope. Every release of the handle is this one.
template <typename Handle, int (*Release)(Handle)>
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(Handle handle) : _handle(handle) {}
    UniqueHandle(UniqueHandle&& other) noexcept : _handle(std::exchange(other._handle, nullptr)) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) {
            close();
            _handle = std::exchange(other._handle, nullptr);
        }
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { close(); }

    Handle get() const { return _handle; }
    explicit operator bool() const { return _handle != nullptr; }

    int close() { return _handle ? Release(std::exchange(_handle, nullptr)) : 0; }

private:
    Handle _handle = nullptr;
};

}  // namespace handle
