#pragma once

#include <string>
#include <unordered_map>

#include "engine/lua/LuaHeaders.h"

// Script values of engine objects and references to script functions.
//
// An engine object gets one script value, found again on every later push while the
// script keeps it. When the object is deleted its value stops naming it: the value's
// pointer becomes NULL, so the bound methods see a dead object instead of freed memory.

// Lua type name by run-time class: typeid(T).name() -> "cc.T".
extern std::unordered_map<std::string, std::string> g_luaType;
// Lua type name by the short class name that scripts give to tolua.cast.
extern std::unordered_map<std::string, std::string> g_typeCast;

// Makes the registry tables; once per Lua state, after tolua_open.
void toluafix_open(lua_State* L);

// Pushes the script value of `ptr` as `type`, nil for NULL. The first push stores `uid`
// in *p_refid; later pushes find the same value, given a more specific type when `type`
// is a subtype of the one it has.
int toluafix_pushusertype_ccobject(lua_State* L, int uid, int* p_refid, void* ptr, const char* type);
// The object is gone: its value (if the script still holds it) names NULL from now on.
int toluafix_remove_ccobject_by_refid(lua_State* L, int refid);
// The object's pointer while it is alive, NULL once it is gone or was never pushed.
void* toluafix_get_ccobject_by_refid(lua_State* L, int refid);

// A reference to the function at `lo`; 0 when that is not a function.
int toluafix_ref_function(lua_State* L, int lo, int def);
// Pushes the function, or nil when the reference is unknown.
void toluafix_get_function_by_refid(lua_State* L, int refid);
void toluafix_remove_function_by_refid(lua_State* L, int refid);

// tolua.cast(value, name): the same value seen as `name` (a full type name or a short one
// from g_typeCast), or nil when the object is gone or is not of that type.
int toluafix_cast(lua_State* L);

// True when `type` is `base` or one of its subtypes, as tolua++ records them.
bool toluafix_issubtype(lua_State* L, const char* type, const char* base);
