#pragma once

#include <curl/curl.h>

#include "libs/handle/UniqueHandle.h"

namespace cocos2d {
namespace extension {

inline int releaseTransfer(CURL* curl) {
    curl_easy_cleanup(curl);
    return 0;
}

// One libcurl easy handle.
using TransferHandle = handle::UniqueHandle<CURL*, releaseTransfer>;

}  // namespace extension
}  // namespace cocos2d
