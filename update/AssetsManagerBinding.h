#pragma once

struct lua_State;

// The script class "cc.AssetsManager" (base "cc.Node") with its seventeen methods. Called
// inside the open module "cc", after "cc.Node" is registered. Returns 1.
int registerAssetsManagerBinding(lua_State* L);
