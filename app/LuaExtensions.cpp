#include "app/LuaExtensions.h"

#include "engine/lua/LuaHeaders.h"
#include "libs/pack/pack.h"

extern "C" {
int luaopen_socket_core(lua_State* L);
int luaopen_mime_core(lua_State* L);
int luaopen_cjson_safe(lua_State* L);
}

namespace {

const luaL_Reg kPreloadedModules[] = {
    {"socket.core", luaopen_socket_core},
    {"mime.core", luaopen_mime_core},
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
