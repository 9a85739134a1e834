#pragma once

#include "engine/Ref.h"
#include "update/AssetsManager.h"
#include "update/AssetsManagerDelegateProtocol.h"

namespace cocos2d {
namespace extension {

// The script delegate of a manager: forwards each event to the script function that
// "setDelegate" registered for it (ScriptHandlerMgr kinds ASSETSMANAGER_PROGRESS,
// _SUCCESS and _ERROR). The manager's user object is its owner.
class LuaAssetsManagerDelegateProtocol : public Ref, public AssetsManagerDelegateProtocol {
public:
    explicit LuaAssetsManagerDelegateProtocol(AssetsManager* manager);
    // Takes itself off the manager when it is still the manager's delegate, so an event
    // never reaches a freed delegate; drops its handlers.
    ~LuaAssetsManagerDelegateProtocol() override;

    void onError(AssetsManager::ErrorCode errorCode) override;
    void onProgress(int percent) override;
    void onSuccess() override;

private:
    bool managerAlive() const;

    AssetsManager* _manager;
    // The manager's script reference: a script may hold the delegate longer than the
    // manager lives, and this tells whether the manager is still there.
    int _managerRefId;
};

}  // namespace extension
}  // namespace cocos2d
