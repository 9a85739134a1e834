/*
 * Gives the one process-wide script engine manager, a function-local static built on the first
 * call.
 */
#include "engine/ScriptEngineManager.h"

namespace cocos2d {

ScriptEngineManager* ScriptEngineManager::getInstance() {
    static ScriptEngineManager manager;
    return &manager;
}

}  // namespace cocos2d
