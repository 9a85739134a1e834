/*
 * Turns each manager event into a call of one of three stored callables: the constructor moves
 * them in, and every event method skips its callable when it is empty, so a delegate can listen to
 * only some events.
 */
#include "update/DelegateProtocolImpl.h"

namespace cocos2d {
namespace extension {

DelegateProtocolImpl::DelegateProtocolImpl(std::function<void(int)> errorCallback,
                                           std::function<void(int)> progressCallback,
                                           std::function<void()> successCallback)
    : errorCallback(std::move(errorCallback)),
      progressCallback(std::move(progressCallback)),
      successCallback(std::move(successCallback)) {}

void DelegateProtocolImpl::onError(AssetsManager::ErrorCode errorCode) {
    // The callback receives the error enum's numeric value, not the enum type.
    if (errorCallback) errorCallback(static_cast<int>(errorCode));
}

void DelegateProtocolImpl::onProgress(int percent) {
    if (progressCallback) progressCallback(percent);
}

void DelegateProtocolImpl::onSuccess() {
    if (successCallback) successCallback();
}

}  // namespace extension
}  // namespace cocos2d
