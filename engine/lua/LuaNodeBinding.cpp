// The engine's own script classes: "cc.Ref" and "cc.Node", tolua.cast and tolua.takeownership.
#include <typeinfo>
#include <unordered_map>

#include "engine/Node.h"
#include "engine/lua/LuaBasicConversions.h"
#include "engine/lua/LuaEngineBindings.h"
#include "engine/lua/tolua_fix.h"

namespace cocos2d {

namespace {

// The live object that argument 1 names as `type`, or nullptr: not a value of that type,
// or its object is gone. Methods then do nothing and give no result.
Ref* liveSelf(lua_State* L, const char* type) { return luaval_to_live_object(L, 1, type); }

Node* liveNode(lua_State* L) { return static_cast<Node*>(liveSelf(L, "cc.Node")); }

// References that scripts took with "retain", by object id (ids are never reused). A
// script gives back only these: every other reference belongs to native code (the
// autorelease pool, a node holding its user object), which would be left a freed object.
std::unordered_map<unsigned int, unsigned int> s_scriptRetains;

int refRetain(lua_State* L) {
    if (Ref* self = liveSelf(L, "cc.Ref")) {
        self->retain();
        ++s_scriptRetains[self->_ID];
    }
    return 0;
}

int refRelease(lua_State* L) {
    Ref* self = liveSelf(L, "cc.Ref");
    if (!self) return 0;
    auto retained = s_scriptRetains.find(self->_ID);
    if (retained == s_scriptRetains.end())
        return luaL_error(L, "release: no reference taken with retain to give back; the others belong to the "
                             "engine (the autorelease pool or an owner)");
    if (--retained->second == 0) s_scriptRetains.erase(retained);
    self->release();
    return 0;
}

int refGetReferenceCount(lua_State* L) {
    Ref* self = liveSelf(L, "cc.Ref");
    if (!self) return 0;
    lua_pushnumber(L, self->getReferenceCount());
    return 1;
}

int nodeCreate(lua_State* L) {
    object_to_luaval(L, "cc.Node", Node::create());
    return 1;
}

int nodeSetUserObject(lua_State* L) {
    Node* self = liveNode(L);
    if (!self) return 0;
    if (lua_gettop(L) != 2) return luaL_error(L, "setUserObject: takes one argument, a cc.Ref or nil");
    Ref* object = nullptr;
    if (!lua_isnil(L, 2)) {
        tolua_Error err;
        if (lua_type(L, 2) != LUA_TUSERDATA || !tolua_isusertype(L, 2, "cc.Ref", 0, &err) ||
            !(object = static_cast<Ref*>(tolua_tousertype(L, 2, nullptr))))
            return luaL_error(L, "setUserObject: the argument must be a live cc.Ref or nil");
    }
    self->setUserObject(object);
    return 0;
}

int nodeGetUserObject(lua_State* L) {
    Node* self = liveNode(L);
    if (!self) return 0;
    object_to_luaval(L, "cc.Ref", self->getUserObject());
    return 1;
}

// tolua.takeownership would have Lua's collector free() an engine object that its
// reference count still keeps: refused for every "cc.Ref", live or not.
int takeOwnership(lua_State* L) {
    tolua_Error err;
    if (lua_type(L, 1) == LUA_TUSERDATA && tolua_isusertype(L, 1, "cc.Ref", 0, &err)) {
        lua_pushboolean(L, 0);
        return 1;
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

// The reference methods, into the class module being filled.
void addRefMethods(lua_State* L) {
    tolua_function(L, "retain", refRetain);
    tolua_function(L, "release", refRelease);
    tolua_function(L, "getReferenceCount", refGetReferenceCount);
}

}  // namespace

void register_all_cocos2dx(lua_State* L) {
    toluafix_open(L);

    tolua_module(L, nullptr, 0);
    tolua_beginmodule(L, nullptr);
    tolua_module(L, "cc", 0);
    tolua_beginmodule(L, "cc");

    // No collectors: the reference count, not Lua's garbage collector, ends an object.
    tolua_usertype(L, "cc.Ref");
    tolua_cclass(L, "Ref", "cc.Ref", "", nullptr);
    tolua_beginmodule(L, "Ref");
    addRefMethods(L);
    tolua_endmodule(L);

    tolua_usertype(L, "cc.Node");
    tolua_cclass(L, "Node", "cc.Node", "cc.Ref", nullptr);
    tolua_beginmodule(L, "Node");
    tolua_function(L, "create", nodeCreate);
    addRefMethods(L);
    tolua_function(L, "setUserObject", nodeSetUserObject);
    tolua_function(L, "getUserObject", nodeGetUserObject);
    tolua_endmodule(L);

    tolua_endmodule(L);
    tolua_endmodule(L);

    g_luaType[typeid(Ref).name()] = "cc.Ref";
    g_luaType[typeid(Node).name()] = "cc.Node";
    g_typeCast["Ref"] = "cc.Ref";
    g_typeCast["Node"] = "cc.Node";

    // tolua++'s own cast trusts the script; this one checks the object's real type.
    lua_getglobal(L, "tolua");
    if (lua_istable(L, -1)) {
        lua_pushcfunction(L, toluafix_cast);
        lua_setfield(L, -2, "cast");
        lua_getfield(L, -1, "takeownership");
        lua_pushcclosure(L, takeOwnership, 1);
        lua_setfield(L, -2, "takeownership");
    }
    lua_pop(L, 1);
}

}  // namespace cocos2d
