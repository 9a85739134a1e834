#pragma once

#include "engine/lua/LuaHeaders.h"

namespace cocos2d {

// The class-method bridge: the script table "LuaObjcBridge" with "callStaticMethod",
// which calls class methods of the native classes in BridgeClassRegistry.
//
//   ok, result = LuaObjcBridge.callStaticMethod(className, methodName, table or nil)
//
// On failure `ok` is false and `result` a code: -1 not exactly three values, or a
// name that is neither a string nor a number; -2 no class of that name; -3 no method
// name can be formed from the text; -4 the method threw; -5 no class method of that
// name. Functions in the table reach the method as script handler references.
class LuaObjcBridge {
public:
    enum {
        kErrorArgs = -1,
        kErrorClassNotFound = -2,
        kErrorInvalidMethodName = -3,
        kErrorException = -4,
        kErrorMethodNotFound = -5,
    };

    // Opens the global table "LuaObjcBridge"; leaves the stack as it was.
    static void open(lua_State* L);

    static int callStaticMethod(lua_State* L);

    // The handler reference of the function at `index`: the same one each time the same
    // function is handed over (each handover is counted). References start at 1 and
    // are never released.
    static int retainLuaFunction(lua_State* L, int index);

    // Pushes the function under the reference and returns true; pushes nothing and
    // returns false when the reference names no function.
    static bool pushLuaFunctionById(lua_State* L, int functionId);
};

}  // namespace cocos2d
