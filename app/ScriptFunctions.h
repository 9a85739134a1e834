#pragma once

struct lua_State;

// The shell's global script functions "createDownloadDir", "deleteDownloadDir" and
// "addSearchPath".
void registerScriptFunctions(lua_State* L);
