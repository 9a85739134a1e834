#pragma once

// LuaJIT's C interface (Lua 5.1) and tolua++, the one Lua runtime of the process.
extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}
#include <tolua++.h>
