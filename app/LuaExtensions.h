#pragma once

struct lua_State;

// Registers the native modules "socket.core", "mime.core", "pack" and "cjson" in
// package.preload; each is opened when a script first requires it. Opening "socket.core"
// and "mime.core" also sets the globals "socket" and "mime" to their tables.
void lua_extensions_preload(lua_State* L);
