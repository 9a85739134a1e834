#pragma once

#include "engine/lua/LuaHeaders.h"

namespace cocos2d {

// The engine's own script classes ("cc.Node" and the object support around it).
void register_all_cocos2dx(lua_State* L);

}  // namespace cocos2d

// The class-method bridge, table "LuaObjcBridge".
int luaopen_luaoc(lua_State* L);
