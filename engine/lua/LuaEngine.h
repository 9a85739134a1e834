#pragma once

#include "engine/ScriptEngineManager.h"
#include "engine/lua/LuaStack.h"

namespace cocos2d {

class LuaEngine : public ScriptEngineProtocol {
public:
    // The first call creates the Lua state (see LuaStack).
    static LuaEngine* getInstance();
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
