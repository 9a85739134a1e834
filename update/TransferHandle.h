#pragma once

#include <curl/curl.h>

#include <utility>

namespace cocos2d {
namespace extension {

// Owns one libcurl easy handle and releases it once: when it is reset, replaced or goes
// out of scope.
class TransferHandle {
public:
    TransferHandle() = default;
    explicit TransferHandle(CURL* handle) : _handle(handle) {}
    TransferHandle(TransferHandle&& other) noexcept : _handle(std::exchange(other._handle, nullptr)) {}
    TransferHandle& operator=(TransferHandle&& other) noexcept {
        if (this != &other) {
            reset();
            _handle = std::exchange(other._handle, nullptr);
        }
        return *this;
    }
    TransferHandle(const TransferHandle&) = delete;
    TransferHandle& operator=(const TransferHandle&) = delete;
    ~TransferHandle() { reset(); }

    CURL* get() const { return _handle; }
    explicit operator bool() const { return _handle != nullptr; }

    void reset() {
        if (_handle) curl_easy_cleanup(_handle);
        _handle = nullptr;
    }

private:
    CURL* _handle = nullptr;
};

}  // namespace extension
}  // namespace cocos2d
