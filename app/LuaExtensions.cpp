#include "app/LuaExtensions.h"

#include "engine/lua/LuaHeaders.h"
#include "libs/pack/pack.h"

extern "C" {
int luaopen_socket_core(lua_State* L);
int luaopen_mime_core(lua_State* L);
int luaopen_cjson_safe(lua_State* L);
}

namespace {

// The Lua 5.1 builds of LuaSocket also left their module table in a global of that name,
// and scripts written for them use it; Debian's builds no longer do.
int openWithGlobal(lua_State* L, lua_CFunction open, const char* global) {
    int results = open(L);
    if (results > 0 && lua_istable(L, -results)) {
        lua_pushvalue(L, -results);
        lua_setglobal(L, global);
    }
    return results;
}

int openSocketCore(lua_State* L) { return openWithGlobal(L, luaopen_socket_core, "socket"); }
int openMimeCore(lua_State* L) { return openWithGlobal(L, luaopen_mime_core, "mime"); }

const luaL_Reg kPreloadedModules[] = {
    {"socket.core", openSocketCore},
    {"mime.core", openMimeCore},
    {"pack", luaopen_pack},
    {"cjson", luaopen_cjson_safe},
    {nullptr, nullptr},
};

}  // namespace

void lua_extensions_preload(lua_State* L) {
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "preload");
    for (const luaL_Reg* module = kPreloadedModules; module->func; ++module) {
        lua_pushcfunction(L, module->func);
        lua_setfield(L, -2, module->name);
    }
    lua_pop(L, 2);
}
