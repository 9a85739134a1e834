#pragma once

struct lua_State;

// Registers the native modules "socket.core", "mime.core", "pack" and "cjson" in
// package.preload; each is opened when a script first requires it.
void lua_extensions_preload(lua_State* L);
