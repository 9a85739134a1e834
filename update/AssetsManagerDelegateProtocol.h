#pragma once

#include "update/AssetsManager.h"

namespace cocos2d {
namespace extension {

// What an update run tells its delegate, on the main thread. Each operation does nothing
// unless overridden.
class AssetsManagerDelegateProtocol {
public:
    virtual ~AssetsManagerDelegateProtocol() = default;
    virtual void onError(AssetsManager::ErrorCode errorCode) {}
    virtual void onProgress(int percent) {}
    virtual void onSuccess() {}
};

}  // namespace extension
}  // namespace cocos2d
