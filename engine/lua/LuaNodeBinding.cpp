#include "engine/lua/LuaEngineBindings.h"

namespace cocos2d {

void register_all_cocos2dx(lua_State* L) {}

}  // namespace cocos2d
