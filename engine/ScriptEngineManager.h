/*
 * Declares the calls a script engine answers and a manager that holds at most one engine as a
 * plain pointer. The manager never deletes the engine: setScriptEngine replaces the pointer and
 * removeScriptEngine only clears it. Whoever deletes an engine must therefore clear it here first,
 * as LuaEngine::destroyInstance does.
 */
#pragma once

namespace cocos2d {

class Ref;

class ScriptEngineProtocol {
public:
    virtual ~ScriptEngineProtocol() = default;
    // The object is going away: forget every script value that names it.
    virtual void removeScriptObjectByObject(Ref* object) = 0;
    virtual int executeString(const char* codes) = 0;
    virtual int executeScriptFile(const char* filename) = 0;
};

class ScriptEngineManager {
public:
    static ScriptEngineManager* getInstance();

    void setScriptEngine(ScriptEngineProtocol* engine) { _scriptEngine = engine; }
    ScriptEngineProtocol* getScriptEngine() const { return _scriptEngine; }
    void removeScriptEngine() { _scriptEngine = nullptr; }

private:
    ScriptEngineManager() = default;
    // Null until an engine is set, and again after removeScriptEngine.
    ScriptEngineProtocol* _scriptEngine = nullptr;
};

}  // namespace cocos2d
