/*
 * Keeps one Lua engine, and the stack it owns, as a heap singleton. getInstance creates both on
 * first use. destroyInstance unregisters the engine from the script engine manager before deleting
 * it. The engine forwards script execution to its stack and, when an engine object ends, drops the
 * script's record of it and its handlers.
 */
#include "engine/lua/LuaEngine.h"

#include "engine/Ref.h"
#include "engine/lua/ScriptHandlerMgr.h"
#include "engine/lua/tolua_fix.h"

namespace cocos2d {

namespace {
LuaEngine* s_instance = nullptr;
}

LuaEngine* LuaEngine::getInstance() {
    if (!s_instance) {
        s_instance = new LuaEngine();
        // The stack is made only here, so every instance that getInstance returns has one.
        s_instance->_stack = LuaStack::create();
    }
    return s_instance;
}

void LuaEngine::destroyInstance() {
    if (!s_instance) return;
    auto* manager = ScriptEngineManager::getInstance();
    // The engine is cleared only when it is the one registered, so another engine set in the
    // manager stays in place.
    if (manager->getScriptEngine() == s_instance) manager->removeScriptEngine();
    delete s_instance;
    s_instance = nullptr;
}

// The engine owns its stack, and deleting the engine closes it.
LuaEngine::~LuaEngine() { delete _stack; }

void LuaEngine::removeScriptObjectByObject(Ref* object) {
    if (!_stack || !object) return;
    // The script-side record is found by the object's script slot, and then every handler
    // registered for the object is removed.
    toluafix_remove_ccobject_by_refid(_stack->getLuaState(), object->_luaID);
    ScriptHandlerMgr::getInstance()->removeObjectAllHandlers(object);
}

int LuaEngine::executeString(const char* codes) { return _stack->executeString(codes); }

int LuaEngine::executeScriptFile(const char* filename) { return _stack->executeScriptFile(filename); }

}  // namespace cocos2d
