#pragma once

#include <string>

#include "engine/lua/LuaHeaders.h"
#include "engine/lua/LuaValue.h"

namespace cocos2d {

class Ref;

using LuaStateHook = void (*)(lua_State* L);

// The engine's Lua state and the ways native code runs scripts in it.
class LuaStack {
public:
    // Filled by the host before the first LuaEngine::getInstance.
    // The preload hook fills "package.preload" after the standard libraries are open.
    static void setPreloadHook(LuaStateHook hook);
    // Called inside the module "cc" after the engine's own classes are registered.
    static void setExtensionRegistrationHook(LuaStateHook hook);
    // Called after the extension classes, for the engine's additions to them.
    static void setExtensionManualHook(LuaStateHook hook);

    static LuaStack* create();
    ~LuaStack();

    // Stops the script that runs now, or else the next one to run, with the error
    // "interrupted!", as the standalone interpreter does on SIGINT. A loop that LuaJIT
    // has compiled to machine code does not look: it runs on. Safe from a signal handler.
    static void interrupt();

    lua_State* getLuaState() const { return _state; }

    // 0 on success; otherwise the error and its traceback go to the console.
    int executeString(const char* codes);
    int executeScriptFile(const char* filename);
    // Calls the function below the numArgs arguments on top of the stack and pops it all.
    // The result is the function's first result as an integer (0 when none, or on error).
    int executeFunction(int numArgs);
    // The same for the function that `handler` (a toluafix_ref_function reference) names;
    // with an unknown handler the arguments are popped and the result is 0.
    int executeFunctionByHandler(int handler, int numArgs);

    void clean() { lua_settop(_state, 0); }
    void pushInt(int value) { lua_pushinteger(_state, value); }
    void pushFloat(double value) { lua_pushnumber(_state, value); }
    void pushBoolean(bool value) { lua_pushboolean(_state, value); }
    void pushString(const char* value) { lua_pushstring(_state, value); }
    void pushString(const std::string& value) { lua_pushlstring(_state, value.data(), value.size()); }
    void pushNil() { lua_pushnil(_state); }
    // The object as the Lua type of its run-time class, `typeName` when that has none.
    void pushObject(Ref* objectValue, const char* typeName);
    void pushLuaValue(const LuaValue& value);
    void pushLuaValueDict(const LuaValueDict& dict);
    void pushLuaValueArray(const LuaValueArray& array);

private:
    LuaStack() = default;
    void init();
    int executeChunk(const std::string& code, const std::string& chunkName);
    int callWithTraceback(int numArgs, int numResults);

    lua_State* _state = nullptr;
};

}  // namespace cocos2d
