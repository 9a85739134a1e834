#pragma once

#include <lua.hpp>

// Adds string.pack and string.unpack; leaves no module value, so
// `require "pack"` yields true.
extern "C" int luaopen_pack(lua_State* L);
