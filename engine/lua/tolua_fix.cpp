#include "engine/lua/tolua_fix.h"

#include <cstring>

std::unordered_map<std::string, std::string> g_luaType;
std::unordered_map<std::string, std::string> g_typeCast;

namespace {

// Registry tables. The value table is weak: the script decides how long a value lives,
// the engine's reference count how long the object lives.
const char kRefidPtr[] = "toluafix_refid_ptr_mapping";    // refid -> light userdata
const char kRefidType[] = "toluafix_refid_type_mapping";  // refid -> type name
const char kRefidValue[] = "toluafix_refid_ud_mapping";   // refid -> userdata (weak)
const char kPtrRefid[] = "toluafix_ptr_refid_mapping";    // light userdata -> refid
const char kRefidFunction[] = "toluafix_refid_function_mapping";

int s_functionRefId = 0;

// Pushes the registry table `name`, made on first use.
void pushTable(lua_State* L, const char* name, const char* mode = nullptr) {
    lua_pushstring(L, name);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) return;
    lua_pop(L, 1);
    lua_newtable(L);
    if (mode) {
        lua_newtable(L);
        lua_pushstring(L, mode);
        lua_setfield(L, -2, "__mode");
        lua_setmetatable(L, -2);
    }
    lua_pushstring(L, name);
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

void pushValueTable(lua_State* L) { pushTable(L, kRefidValue, "v"); }

// Pushes table[refid].
void getByRefid(lua_State* L, const char* table, int refid) {
    pushTable(L, table);
    lua_rawgeti(L, -1, refid);
    lua_remove(L, -2);
}

// table[refid] = value on top (popped).
void setByRefid(lua_State* L, const char* table, int refid) {
    pushTable(L, table, table == kRefidValue ? "v" : nullptr);
    lua_insert(L, -2);
    lua_rawseti(L, -2, refid);
    lua_pop(L, 1);
}

// The tolua++ type name of the value at `index`, or nullptr.
const char* typeNameOf(lua_State* L, int index) {
    if (!lua_getmetatable(L, index)) return nullptr;
    lua_rawget(L, LUA_REGISTRYINDEX);
    const char* name = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;
    lua_pop(L, 1);  // the name stays alive: the registry holds it
    return name;
}

// Gives the value at `index` the metatable of `type` when that is more specific.
void specialize(lua_State* L, int index, const char* type) {
    index = lua_gettop(L) + 1 + index;  // absolute; index is negative here
    const char* current = typeNameOf(L, index);
    if (current && (std::strcmp(current, type) == 0 || !toluafix_issubtype(L, type, current))) return;
    luaL_getmetatable(L, type);
    if (lua_istable(L, -1))
        lua_setmetatable(L, index);
    else
        lua_pop(L, 1);
}

// tolua++ finds values again through its own weak tables keyed by pointer. The dead value
// must leave them, or an object later made at the same address would be given it.
void dropFromUbox(lua_State* L, int valueIndex, void* ptr) {
    auto drop = [&](int uboxIndex) {
        if (!lua_istable(L, uboxIndex)) return;
        lua_pushlightuserdata(L, ptr);
        lua_rawget(L, uboxIndex);
        bool same = lua_rawequal(L, -1, valueIndex);
        lua_pop(L, 1);
        if (!same) return;
        lua_pushlightuserdata(L, ptr);
        lua_pushnil(L);
        lua_rawset(L, uboxIndex);
    };
    if (lua_getmetatable(L, valueIndex)) {
        lua_pushstring(L, "tolua_ubox");
        lua_rawget(L, -2);
        drop(lua_gettop(L));
        lua_pop(L, 2);
    }
    lua_pushstring(L, "tolua_ubox");
    lua_rawget(L, LUA_REGISTRYINDEX);
    drop(lua_gettop(L));
    lua_pop(L, 1);
}

}  // namespace

void toluafix_open(lua_State* L) {
    for (const char* name : {kRefidPtr, kRefidType, kPtrRefid, kRefidFunction}) {
        pushTable(L, name);
        lua_pop(L, 1);
    }
    pushValueTable(L);
    lua_pop(L, 1);
}

bool toluafix_issubtype(lua_State* L, const char* type, const char* base) {
    if (!type || !base) return false;
    if (std::strcmp(type, base) == 0) return true;
    int top = lua_gettop(L);
    bool result = false;
    lua_pushstring(L, "tolua_super");
    lua_rawget(L, LUA_REGISTRYINDEX);
    luaL_getmetatable(L, type);
    if (lua_istable(L, -2) && lua_istable(L, -1)) {
        lua_rawget(L, -2);
        if (lua_istable(L, -1)) {
            lua_pushstring(L, base);
            lua_rawget(L, -2);
            result = lua_toboolean(L, -1);
        }
    }
    lua_settop(L, top);
    return result;
}

int toluafix_pushusertype_ccobject(lua_State* L, int uid, int* p_refid, void* ptr, const char* type) {
    if (!ptr || !p_refid || !type) {
        lua_pushnil(L);
        return -1;
    }
    luaL_getmetatable(L, type);
    bool known = lua_istable(L, -1);
    lua_pop(L, 1);
    if (!known) {
        lua_pushnil(L);
        return -1;
    }

    if (*p_refid == 0) {
        *p_refid = uid;
        lua_pushlightuserdata(L, ptr);
        setByRefid(L, kRefidPtr, uid);
        pushTable(L, kPtrRefid);
        lua_pushlightuserdata(L, ptr);
        lua_pushinteger(L, uid);
        lua_rawset(L, -3);
        lua_pop(L, 1);
    }
    int refid = *p_refid;

    getByRefid(L, kRefidType, refid);
    const char* stored = lua_tostring(L, -1);
    bool moreSpecific = !stored || (std::strcmp(stored, type) != 0 && toluafix_issubtype(L, type, stored));
    lua_pop(L, 1);
    if (moreSpecific) {
        lua_pushstring(L, type);
        setByRefid(L, kRefidType, refid);
    }

    getByRefid(L, kRefidValue, refid);
    if (lua_type(L, -1) == LUA_TUSERDATA && *static_cast<void**>(lua_touserdata(L, -1)) == ptr) {
        specialize(L, -1, type);
        return 0;
    }
    lua_pop(L, 1);

    tolua_pushusertype(L, ptr, type);
    if (lua_type(L, -1) == LUA_TUSERDATA) {
        lua_pushvalue(L, -1);
        setByRefid(L, kRefidValue, refid);
    }
    return 0;
}

int toluafix_remove_ccobject_by_refid(lua_State* L, int refid) {
    if (!L || refid == 0) return -1;
    int top = lua_gettop(L);
    getByRefid(L, kRefidPtr, refid);
    if (!lua_islightuserdata(L, -1)) {
        lua_settop(L, top);
        return -2;
    }
    void* ptr = lua_touserdata(L, -1);
    lua_pop(L, 1);

    getByRefid(L, kRefidValue, refid);
    int value = lua_gettop(L);
    if (lua_type(L, value) == LUA_TUSERDATA) {
        void** slot = static_cast<void**>(lua_touserdata(L, value));
        if (*slot == ptr) {
            *slot = nullptr;
            dropFromUbox(L, value, ptr);
        }
    }
    lua_settop(L, top);

    for (const char* table : {kRefidPtr, kRefidType, kRefidValue}) {
        lua_pushnil(L);
        setByRefid(L, table, refid);
    }
    pushTable(L, kPtrRefid);
    lua_pushlightuserdata(L, ptr);
    lua_rawget(L, -2);
    bool same = lua_tointeger(L, -1) == refid;
    lua_pop(L, 1);
    if (same) {
        lua_pushlightuserdata(L, ptr);
        lua_pushnil(L);
        lua_rawset(L, -3);
    }
    lua_settop(L, top);
    return 0;
}

void* toluafix_get_ccobject_by_refid(lua_State* L, int refid) {
    if (!L || refid == 0) return nullptr;
    getByRefid(L, kRefidPtr, refid);
    void* ptr = lua_islightuserdata(L, -1) ? lua_touserdata(L, -1) : nullptr;
    lua_pop(L, 1);
    return ptr;
}

int toluafix_ref_function(lua_State* L, int lo, int def) {
    if (!lua_isfunction(L, lo)) return 0;
    int refid = ++s_functionRefId;
    lua_pushvalue(L, lo);
    setByRefid(L, kRefidFunction, refid);
    return refid;
}

void toluafix_get_function_by_refid(lua_State* L, int refid) { getByRefid(L, kRefidFunction, refid); }

void toluafix_remove_function_by_refid(lua_State* L, int refid) {
    if (!L || refid == 0) return;
    lua_pushnil(L);
    setByRefid(L, kRefidFunction, refid);
}

int toluafix_cast(lua_State* L) {
    const char* name = lua_tostring(L, 2);
    // Too small to hold a pointer: not a value of ours (newproxy makes empty ones).
    if (lua_type(L, 1) != LUA_TUSERDATA || lua_objlen(L, 1) < sizeof(void*) || !name) {
        lua_pushnil(L);
        return 1;
    }
    auto cast = g_typeCast.find(name);
    std::string type = cast != g_typeCast.end() ? cast->second : name;
    void* ptr = *static_cast<void**>(lua_touserdata(L, 1));
    luaL_getmetatable(L, type.c_str());
    bool known = lua_istable(L, -1);
    lua_pop(L, 1);
    if (!ptr || !known) {
        lua_pushnil(L);
        return 1;
    }

    pushTable(L, kPtrRefid);
    lua_pushlightuserdata(L, ptr);
    lua_rawget(L, -2);
    int refid = static_cast<int>(lua_tointeger(L, -1));
    lua_pop(L, 2);
    if (refid == 0) {
        // Not an engine object of ours: only a cast to a type it already is.
        tolua_Error err;
        if (tolua_isusertype(L, 1, type.c_str(), 0, &err))
            lua_pushvalue(L, 1);
        else
            lua_pushnil(L);
        return 1;
    }
    // The object's own type was recorded when it was first pushed: a cast to anything
    // it is not would let a method read it as another class.
    getByRefid(L, kRefidType, refid);
    bool fits = toluafix_issubtype(L, lua_tostring(L, -1), type.c_str());
    lua_pop(L, 1);
    if (!fits) {
        lua_pushnil(L);
        return 1;
    }
    int slot = refid;
    toluafix_pushusertype_ccobject(L, refid, &slot, ptr, type.c_str());
    return 1;
}
