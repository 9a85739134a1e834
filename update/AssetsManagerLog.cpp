#include "update/AssetsManagerLog.h"

#include <cstring>
#include <mutex>

namespace cocos2d {
namespace extension {

namespace {

// Never destroyed, so a worker still appending while the process exits finds it in place.
std::string& s_assetsManagerLog = *new std::string();
// Held for one append, the emptying or one copy, and for nothing else.
std::mutex s_assetsManagerLogMutex;

void appendText(const char* text, size_t length) {
    std::lock_guard<std::mutex> lock(s_assetsManagerLogMutex);
    s_assetsManagerLog.append(text, length);
}

}  // namespace

void appendAssetsManagerLog(const char* text) {
    if (text) appendText(text, std::strlen(text));
}

void clearAssetsManagerLog() {
    std::string old;
    {
        std::lock_guard<std::mutex> lock(s_assetsManagerLogMutex);
        old.swap(s_assetsManagerLog);
    }
    // the old text is freed outside the lock
}

std::string copyAssetsManagerLog() {
    std::lock_guard<std::mutex> lock(s_assetsManagerLogMutex);
    return s_assetsManagerLog;
}

size_t assetsManagerHeaderFunc(void* ptr, size_t size, size_t nmemb, void*) {
    const size_t length = size * nmemb;
    // a header line counts up to 2047 bytes and up to its first NUL byte
    const char* line = static_cast<const char*>(ptr);
    try {
        appendText(line, strnlen(line, length < 2047 ? length : 2047));
    } catch (...) {
        return 0;  // no exception may unwind through libcurl: a short count fails the transfer
    }
    return length;
}

}  // namespace extension
}  // namespace cocos2d
