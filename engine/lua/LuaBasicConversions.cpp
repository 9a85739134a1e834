/*
 * Converts single Lua stack values to native strings, unsigned ints and engine objects, and pushes
 * engine objects back as typed userdata. Each reader returns false and leaves the output untouched
 * when the value has the wrong type. The stack is left as it was found, and only object_to_luaval
 * pushes a value.
 */
#include "engine/lua/LuaBasicConversions.h"

#include <cmath>
#include <typeinfo>

#include "engine/Ref.h"
#include "engine/lua/tolua_fix.h"

bool luaval_to_std_string(lua_State* L, int lo, std::string* outValue, const char* funcName) {
    if (!L || !outValue) return false;
    int type = lua_type(L, lo);
    // A missing argument reads the same as nil and gives the empty string.
    if (type == LUA_TNIL || type == LUA_TNONE) {
        outValue->clear();
        return true;
    }
    if (type != LUA_TSTRING && type != LUA_TNUMBER) return false;
    // lua_tostring turns a number into a string in its slot: convert a copy.
    lua_pushvalue(L, lo);
    const char* text = lua_tostring(L, -1);
    *outValue = text ? text : "";
    // Pops the copy, leaving the stack as it was found.
    lua_pop(L, 1);
    return true;
}

bool luaval_to_uint32(lua_State* L, int lo, unsigned int* outValue, const char* funcName) {
    if (!L || !outValue || !lua_isnumber(L, lo)) return false;
    // Truncates first and clamps after: 3.7 gives 3, -0.5 gives 0 and 5e9 gives 4294967295.
    double value = std::trunc(lua_tonumber(L, lo));
    if (!(value > 0))  // negative and NaN
        *outValue = 0;
    else if (value >= 4294967295.0)
        *outValue = 4294967295u;
    else
        *outValue = static_cast<unsigned int>(value);
    return true;
}

cocos2d::Ref* luaval_to_live_object(lua_State* L, int lo, const char* type) {
    tolua_Error err;
    if (!tolua_isusertype(L, lo, type, 0, &err)) return nullptr;
    return static_cast<cocos2d::Ref*>(tolua_tousertype(L, lo, nullptr));
}

void object_to_luaval(lua_State* L, const char* type, cocos2d::Ref* object) {
    if (!object) {
        lua_pushnil(L);
        return;
    }
    // Ref has a virtual destructor, so typeid gives the run-time class. A Node pushed with type
    // "cc.Ref" therefore arrives as "cc.Node".
    auto found = g_luaType.find(typeid(*object).name());
    const char* luaType = found != g_luaType.end() ? found->second.c_str() : type;
    // Passes the object's id and the address of its script slot, together with the chosen type
    // name.
    toluafix_pushusertype_ccobject(L, static_cast<int>(object->_ID), &object->_luaID, static_cast<void*>(object),
                                   luaType);
}
