#include "update/AssetsManagerDelegateBinding.h"

#include <climits>
#include <cmath>

#include "engine/lua/LuaBasicConversions.h"
#include "engine/lua/LuaHeaders.h"
#include "engine/lua/ScriptHandlerMgr.h"
#include "engine/lua/tolua_fix.h"
#include "update/AssetsManager.h"
#include "update/LuaAssetsManagerDelegateProtocol.h"

using cocos2d::Ref;
using cocos2d::ScriptHandlerMgr;
using cocos2d::extension::AssetsManager;
using cocos2d::extension::LuaAssetsManagerDelegateProtocol;

namespace {

int setDelegate(lua_State* L) {
    auto* self = static_cast<AssetsManager*>(luaval_to_live_object(L, 1, "cc.AssetsManager"));
    if (!self || lua_gettop(L) != 3) return 0;

    auto* delegate = dynamic_cast<LuaAssetsManagerDelegateProtocol*>(self->getDelegate());
    if (!delegate) {
        delegate = new LuaAssetsManagerDelegateProtocol(self);
        self->setUserObject(delegate);
        self->setDelegate(delegate);
        delegate->release();  // the user object is its only owner
    }

    int handler = toluafix_ref_function(L, 2, 0);
    // Any kind is kept; only 0, 1 and 2 are ever called. One too far out to name a
    // handler kind at all has nothing to keep it under.
    double kind = std::trunc(lua_tonumber(L, 3));
    if (!(kind >= -1e9 && kind <= 1e9)) {
        toluafix_remove_function_by_refid(L, handler);
        return 0;
    }
    auto type = static_cast<ScriptHandlerMgr::HandlerType>(
        static_cast<int>(ScriptHandlerMgr::HandlerType::ASSETSMANAGER_PROGRESS) + static_cast<int>(kind));
    ScriptHandlerMgr::getInstance()->addObjectHandler(static_cast<Ref*>(delegate), handler, type);
    return 0;
}

}  // namespace

void registerAssetsManagerDelegateBinding(lua_State* L) {
    luaL_getmetatable(L, "cc.AssetsManager");
    if (lua_istable(L, -1)) {
        lua_pushstring(L, "setDelegate");
        lua_pushcfunction(L, setDelegate);
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
}
