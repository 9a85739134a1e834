#include "engine/lua/LuaEngineBindings.h"

int luaopen_luaoc(lua_State* L) { return 0; }
