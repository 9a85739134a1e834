#pragma once

#include "engine/ScriptEngineManager.h"
#include "engine/lua/LuaStack.h"

namespace cocos2d {

class LuaEngine : public ScriptEngineProtocol {
public:
    // The first call creates the Lua state (see LuaStack).
    static LuaEngine* getInstance();
    // Closes the Lua state at the end of the process, so that what the scripts' modules
    // hold is given back; objects released later no longer reach the scripts.
    static void destroyInstance();
    ~LuaEngine() override;

    LuaStack* getLuaStack() const { return _stack; }

    void removeScriptObjectByObject(Ref* object) override;
    int executeString(const char* codes) override;
    int executeScriptFile(const char* filename) override;

private:
    LuaEngine() = default;
    LuaStack* _stack = nullptr;
};

}  // namespace cocos2d
