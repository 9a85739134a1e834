#pragma once

#include <cstddef>
#include <string>

namespace cocos2d {
namespace extension {

// The update log: one text for the whole process in which every update manager writes
// what its runs do. Texts are appended as they come, with nothing between them.

// Appends the text up to its first NUL byte, whole.
void appendAssetsManagerLog(const char* text);
void clearAssetsManagerLog();
std::string copyAssetsManagerLog();

// libcurl header callback: appends the header line (cut to 2047 bytes and at a NUL byte)
// and reports the whole line as handled; 0, which fails the transfer, only when the log
// could not take it.
size_t assetsManagerHeaderFunc(void* ptr, size_t size, size_t nmemb, void* userdata);

}  // namespace extension
}  // namespace cocos2d
