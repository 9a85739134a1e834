/*
 * Owns the engine's Lua state: init opens the standard libraries, runs the host's hooks around the
 * tolua registrations of module "cc", opens the class-method bridge, adds a FileUtils searcher to
 * require and runs the deprecation scripts, in that order. Chunks and functions run through
 * callWithTraceback, which puts a handler that appends a traceback under the function and logs any
 * error. Every executor leaves the stack as it found it. The most recent state is published in an
 * atomic pointer, so interrupt can install a hook on it from a signal handler.
 */
#include "engine/lua/LuaStack.h"

#include <algorithm>
#include <atomic>

#include "engine/Console.h"
#include "engine/FileUtils.h"
#include "engine/lua/LuaBasicConversions.h"
#include "engine/lua/LuaEngineBindings.h"
#include "engine/lua/tolua_fix.h"
#include "libs/console/ConsoleLine.h"

namespace cocos2d {

namespace {

// Read only inside init, so a hook set after a stack is created does not reach that stack.
LuaStateHook s_preloadHook = nullptr;
LuaStateHook s_extensionRegistrationHook = nullptr;
LuaStateHook s_extensionManualHook = nullptr;

int traceback(lua_State* L) {
    const char* message = lua_tostring(L, 1);
    if (!message) {
        // An error object with a __tostring that yields a string is returned as that text, without
        // a traceback.
        if (luaL_callmeta(L, 1, "__tostring") && lua_type(L, -1) == LUA_TSTRING) return 1;
        message = lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
    }
    lua_getglobal(L, "debug");
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "traceback");
        if (lua_isfunction(L, -1)) {
            lua_pushstring(L, message);
            // Level 2 starts the trace at the function that raised, skipping this handler.
            lua_pushinteger(L, 2);
            lua_call(L, 2, 1);
            return 1;
        }
    }
    lua_pushstring(L, message);
    return 1;
}

// package.loaders entry: "a.b" is the script "a/b.lua" found through FileUtils, so a
// directory in front of the search paths overrides the game's own scripts.
int fileUtilsLoader(lua_State* L) {
    std::string name = luaL_checkstring(L, 1);
    for (char& c : name)
        if (c == '.') c = '/';
    std::string filename = name + ".lua";
    FileUtils* files = FileUtils::getInstance();
    std::string path = files->fullPathForFilename(filename);
    std::string code;
    if (path.empty() || !files->getContents(path, &code)) {
        // Returning a string tells require that this searcher found nothing; its text is added to
        // the "module not found" message.
        lua_pushfstring(L, "\n\tno file '%s' in the search paths", filename.c_str());
        return 1;
    }
    // The "@" prefix makes error messages and tracebacks show the file path.
    std::string chunkName = "@" + path;
    if (luaL_loadbuffer(L, code.data(), code.size(), chunkName.c_str()) != 0)
        return luaL_error(L, "error loading module '%s' from file '%s':\n\t%s", lua_tostring(L, 1), path.c_str(),
                          lua_tostring(L, -1));
    return 1;
}

void addFileUtilsLoader(lua_State* L) {
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "loaders");
    // after package.preload, before the file-system searchers of Lua itself
    int count = static_cast<int>(lua_objlen(L, -1));
    // Shifting runs from the top down so no entry is overwritten; with 4 loaders, 4→5, 3→4 and
    // 2→3, then this one takes 2.
    for (int i = count; i >= 2; --i) {
        lua_rawgeti(L, -1, i);
        lua_rawseti(L, -2, i + 1);
    }
    lua_pushcfunction(L, fileUtilsLoader);
    lua_rawseti(L, -2, 2);
    lua_pop(L, 2);
}

}  // namespace

void LuaStack::setPreloadHook(LuaStateHook hook) { s_preloadHook = hook; }
void LuaStack::setExtensionRegistrationHook(LuaStateHook hook) { s_extensionRegistrationHook = hook; }
void LuaStack::setExtensionManualHook(LuaStateHook hook) { s_extensionManualHook = hook; }

LuaStack* LuaStack::create() {
    auto* stack = new LuaStack();
    stack->init();
    return stack;
}

namespace {

// The state that `interrupt` reaches; a signal handler may read it at any moment.
std::atomic<lua_State*> s_interruptible{nullptr};

void interruptedHook(lua_State* L, lua_Debug*) {
    lua_sethook(L, nullptr, 0, 0);
    // The hook is cleared first so that the error's own handling is not interrupted again.
    luaL_error(L, "interrupted!");
}

}  // namespace

void LuaStack::interrupt() {
    // A count of 1 together with call and return events stops the script at its next instruction,
    // call or return.
    if (lua_State* L = s_interruptible.load()) lua_sethook(L, interruptedHook, LUA_MASKCALL | LUA_MASKRET | LUA_MASKCOUNT, 1);
}

LuaStack::~LuaStack() {
    if (!_state) return;
    lua_State* expected = _state;
    // The slot is cleared only if it still holds this state, so a stack created later keeps its
    // registration.
    s_interruptible.compare_exchange_strong(expected, nullptr);
    lua_sethook(_state, nullptr, 0, 0);  // an interruption asked for now has nothing left to stop
    lua_close(_state);
}

void LuaStack::init() {
    _state = luaL_newstate();
    // Published before anything runs, so even the deprecation scripts below can be interrupted.
    s_interruptible.store(_state);
    luaL_openlibs(_state);
    if (s_preloadHook) s_preloadHook(_state);

    tolua_open(_state);
    register_all_cocos2dx(_state);
    tolua_module(_state, nullptr, 0);
    tolua_beginmodule(_state, nullptr);
    tolua_module(_state, "cc", 0);
    tolua_beginmodule(_state, "cc");
    if (s_extensionRegistrationHook) s_extensionRegistrationHook(_state);
    tolua_endmodule(_state);
    tolua_endmodule(_state);
    if (s_extensionManualHook) s_extensionManualHook(_state);
    luaopen_luaoc(_state);
    // Drops whatever the registrations left on the stack before any script runs.
    lua_settop(_state, 0);

    // Added after luaopen_luaoc and the hooks, so it is already in place when the deprecation
    // scripts call require.
    addFileUtilsLoader(_state);

    for (const char* script : {"DeprecatedEnum.lua", "DeprecatedClass.lua", "Deprecated.lua"}) {
        if (FileUtils::getInstance()->fullPathForFilename(script).empty())
            console::linef("LuaStack", "%s not found, skipped", script);
        else
            executeScriptFile(script);
    }
}

int LuaStack::callWithTraceback(int numArgs, int numResults) {
    // The function's position; after the insert the handler sits there with the function and
    // arguments above it. Example: top 5 with 2 arguments puts the function at 3 and the handler
    // at 3.
    int functionIndex = lua_gettop(_state) - numArgs;
    lua_pushcfunction(_state, traceback);
    lua_insert(_state, functionIndex);
    int error = lua_pcall(_state, numArgs, numResults, functionIndex);
    if (error) {
        log("[LUA ERROR] %s", lua_tostring(_state, -1) ? lua_tostring(_state, -1) : "(no message)");
        lua_pop(_state, 1);
    }
    // Results, if any, sit above the handler, so removing it leaves them where a plain call would.
    lua_remove(_state, functionIndex);
    return error;
}

int LuaStack::executeChunk(const std::string& code, const std::string& chunkName) {
    // A load error has run nothing, so it is logged without a traceback.
    if (luaL_loadbuffer(_state, code.data(), code.size(), chunkName.c_str()) != 0) {
        log("[LUA ERROR] %s", lua_tostring(_state, -1));
        lua_pop(_state, 1);
        return 1;
    }
    return callWithTraceback(0, 0) ? 1 : 0;
}

int LuaStack::executeString(const char* codes) {
    if (!codes) return 1;
    // The code itself serves as its chunk name, so messages quote the start of the source.
    return executeChunk(codes, codes);
}

int LuaStack::executeScriptFile(const char* filename) {
    FileUtils* files = FileUtils::getInstance();
    std::string path = files->fullPathForFilename(filename ? filename : "");
    std::string code;
    if (path.empty() || !files->getContents(path, &code)) {
        log("[LUA ERROR] can not open script file %s", filename ? filename : "(null)");
        return 1;
    }
    return executeChunk(code, "@" + path);
}

int LuaStack::executeFunction(int numArgs) {
    int functionIndex = -(numArgs + 1);
    if (lua_gettop(_state) < numArgs + 1 || !lua_isfunction(_state, functionIndex)) {
        log("[LUA ERROR] value at stack [%d] is not a function", functionIndex);
        // drop what the caller pushed for the call, never more than is there
        lua_settop(_state, std::max(0, lua_gettop(_state) - numArgs - 1));
        return 0;
    }
    // The stack height below the function, restored once the result is read.
    int top = lua_gettop(_state) - numArgs - 1;
    if (callWithTraceback(numArgs, 1)) return 0;
    int result = 0;
    // Numbers are truncated to int and booleans become 1 or 0; any other first result gives 0.
    if (lua_isnumber(_state, -1))
        result = static_cast<int>(lua_tointeger(_state, -1));
    else if (lua_isboolean(_state, -1))
        result = lua_toboolean(_state, -1);
    lua_settop(_state, top);
    return result;
}

int LuaStack::executeFunctionByHandler(int handler, int numArgs) {
    toluafix_get_function_by_refid(_state, handler);
    if (!lua_isfunction(_state, -1)) {
        // Pops the arguments and the non-function value that lookup pushed.
        lua_pop(_state, numArgs + 1);
        return 0;
    }
    // Moves the function under its arguments, where executeFunction expects it.
    lua_insert(_state, -(numArgs + 1));
    return executeFunction(numArgs);
}

void LuaStack::pushObject(Ref* objectValue, const char* typeName) { object_to_luaval(_state, typeName, objectValue); }

void LuaStack::pushLuaValue(const LuaValue& value) {
    switch (value.getType()) {
        case LuaValue::Type::INT: lua_pushinteger(_state, value.intValue()); break;
        case LuaValue::Type::FLOAT: lua_pushnumber(_state, value.floatValue()); break;
        case LuaValue::Type::BOOLEAN: lua_pushboolean(_state, value.booleanValue()); break;
        case LuaValue::Type::STRING: pushString(value.stringValue()); break;
        case LuaValue::Type::DICT: pushLuaValueDict(value.dictValue()); break;
        case LuaValue::Type::ARRAY: pushLuaValueArray(value.arrayValue()); break;
    }
}

void LuaStack::pushLuaValueDict(const LuaValueDict& dict) {
    lua_newtable(_state);
    for (const auto& [key, value] : dict) {
        lua_pushlstring(_state, key.data(), key.size());
        pushLuaValue(value);
        lua_rawset(_state, -3);
    }
}

void LuaStack::pushLuaValueArray(const LuaValueArray& array) {
    lua_newtable(_state);
    int index = 1;
    for (const auto& value : array) {
        pushLuaValue(value);
        // Elements go to indices 1..n, so the script sees an ordinary sequence.
        lua_rawseti(_state, -2, index++);
    }
}

}  // namespace cocos2d
