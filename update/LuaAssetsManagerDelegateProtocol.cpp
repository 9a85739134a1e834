/*
 * Passes a manager's events to the script functions registered on this delegate: each event method
 * hands its handler kind and optional integer to callHandler, which finds the handler and runs it
 * on the Lua stack. The destructor takes the delegate off the manager only when managerAlive
 * shows, by the manager's script reference id, that the manager is still there.
 */
#include "update/LuaAssetsManagerDelegateProtocol.h"

#include "engine/lua/LuaEngine.h"
#include "engine/lua/ScriptHandlerMgr.h"
#include "engine/lua/tolua_fix.h"

namespace cocos2d {
namespace extension {

namespace {

void callHandler(void* delegate, ScriptHandlerMgr::HandlerType type, const int* argument) {
    int handler = ScriptHandlerMgr::getInstance()->getObjectHandler(delegate, type);
    // A handler id of 0 means nothing is registered for this event, so nothing is pushed and the
    // event is dropped.
    if (handler == 0) return;
    LuaStack* stack = LuaEngine::getInstance()->getLuaStack();
    if (argument) stack->pushInt(*argument);
    // The handler may end the manager and this delegate: nothing of either is used after.
    stack->executeFunctionByHandler(handler, argument ? 1 : 0);
}

}  // namespace

// A null manager is stored with reference id 0; the destructor then does nothing to a manager,
// because it checks the pointer first.
LuaAssetsManagerDelegateProtocol::LuaAssetsManagerDelegateProtocol(AssetsManager* manager)
    : _manager(manager), _managerRefId(manager ? manager->_luaID : 0) {}

LuaAssetsManagerDelegateProtocol::~LuaAssetsManagerDelegateProtocol() {
    // managerAlive is checked before getDelegate so that a manager the scripts have already freed
    // is never touched.
    if (_manager && managerAlive() && _manager->getDelegate() == this) _manager->setDelegate(nullptr);
    ScriptHandlerMgr::getInstance()->removeObjectAllHandlers(static_cast<Ref*>(this));
}

bool LuaAssetsManagerDelegateProtocol::managerAlive() const {
    // A manager never handed to the scripts is its native owner's to keep alive.
    if (_managerRefId == 0) return true;
    lua_State* L = LuaEngine::getInstance()->getLuaStack()->getLuaState();
    // The manager counts as alive only when its reference id still resolves to this exact pointer.
    return toluafix_get_ccobject_by_refid(L, _managerRefId) == static_cast<Ref*>(_manager);
}

void LuaAssetsManagerDelegateProtocol::onProgress(int percent) {
    callHandler(static_cast<Ref*>(this), ScriptHandlerMgr::HandlerType::ASSETSMANAGER_PROGRESS, &percent);
}

void LuaAssetsManagerDelegateProtocol::onSuccess() {
    callHandler(static_cast<Ref*>(this), ScriptHandlerMgr::HandlerType::ASSETSMANAGER_SUCCESS, nullptr);
}

void LuaAssetsManagerDelegateProtocol::onError(AssetsManager::ErrorCode errorCode) {
    // The code is copied into a local so that callHandler can take a pointer to it.
    int code = static_cast<int>(errorCode);
    callHandler(static_cast<Ref*>(this), ScriptHandlerMgr::HandlerType::ASSETSMANAGER_ERROR, &code);
}

}  // namespace extension
}  // namespace cocos2d
