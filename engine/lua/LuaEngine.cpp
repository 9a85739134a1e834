#include "engine/lua/LuaEngine.h"

#include "engine/Ref.h"
#include "engine/lua/ScriptHandlerMgr.h"
#include "engine/lua/tolua_fix.h"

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

void LuaEngine::removeScriptObjectByObject(Ref* object) {
    if (!_stack || !object) return;
    toluafix_remove_ccobject_by_refid(_stack->getLuaState(), object->_luaID);
    ScriptHandlerMgr::getInstance()->removeObjectAllHandlers(object);
}

int LuaEngine::executeString(const char* codes) { return _stack->executeString(codes); }

int LuaEngine::executeScriptFile(const char* filename) { return _stack->executeScriptFile(filename); }

}  // namespace cocos2d
