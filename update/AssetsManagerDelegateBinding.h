#pragma once

struct lua_State;

// The engine's addition to "cc.AssetsManager": "setDelegate(handler, kind)", kind 0 for
// progress, 1 for success, 2 for error. Called after the class is registered.
void registerAssetsManagerDelegateBinding(lua_State* L);
