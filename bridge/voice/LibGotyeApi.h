#pragma once

struct lua_State;

// Opens the script table "libgotyeapi" in L and leaves it on the stack; returns 1.
int luaopen_libgotyeapi(lua_State* L);
