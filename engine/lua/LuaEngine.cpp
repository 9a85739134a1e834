#include "engine/lua/LuaEngine.h"

namespace cocos2d {

LuaEngine* LuaEngine::getInstance() {
    static LuaEngine* instance = nullptr;
    if (!instance) {
        instance = new LuaEngine();  // lives until the process ends
        instance->_stack = LuaStack::create();
    }
    return instance;
}

LuaEngine::~LuaEngine() { delete _stack; }

void LuaEngine::removeScriptObjectByObject(Ref* object) {}

int LuaEngine::executeString(const char* codes) { return _stack->executeString(codes); }

int LuaEngine::executeScriptFile(const char* filename) { return _stack->executeScriptFile(filename); }

}  // namespace cocos2d
