#pragma once

#include <functional>
#include <utility>

#include "update/AssetsManagerDelegateProtocol.h"

namespace cocos2d {
namespace extension {

// The delegate that `create` builds from three callables; an empty one is not called.
class DelegateProtocolImpl : public AssetsManagerDelegateProtocol {
public:
    DelegateProtocolImpl(std::function<void(int)> errorCallback, std::function<void(int)> progressCallback,
                         std::function<void()> successCallback);

    void onError(AssetsManager::ErrorCode errorCode) override;
    void onProgress(int percent) override;
    void onSuccess() override;

private:
    std::function<void(int)> errorCallback;
    std::function<void(int)> progressCallback;
    std::function<void()> successCallback;
};

}  // namespace extension
}  // namespace cocos2d
