#pragma once

#include <string>

#include "engine/lua/LuaHeaders.h"

namespace cocos2d {
class Ref;
}

// Script argument at `lo` to a native value. False, with *outValue untouched, when the
// value can't be converted.

// A string, a number (in Lua's own string form) or nil (the empty string). The text ends
// at its first zero byte.
bool luaval_to_std_string(lua_State* L, int lo, std::string* outValue, const char* funcName = "");
// A number, or a string that Lua reads as one: truncated toward zero, held within
// 0..4294967295.
bool luaval_to_uint32(lua_State* L, int lo, unsigned int* outValue, const char* funcName = "");

// The live engine object that the value at `lo` names as `type` (or a subtype of it);
// nullptr when the value is not of that type or its object is gone.
cocos2d::Ref* luaval_to_live_object(lua_State* L, int lo, const char* type);

// Pushes an engine object as the Lua type of its run-time class (g_luaType); `type` when
// that class has none. nil for NULL.
void object_to_luaval(lua_State* L, const char* type, cocos2d::Ref* object);
