// One round trip through the class-method bridge with a table of five entries, beside
// a plain call of a native Lua function with the same arguments, in the same run.
#include <benchmark/benchmark.h>

#include "engine/lua/BridgeClassRegistry.h"
#include "engine/lua/LuaEngine.h"

using namespace cocos2d;

namespace {

// Returns two results, true and nil, as many as callFromC pops. It reads the third argument, the
// table, so that the comparison with the bridge includes looking at it.
int plainFunction(lua_State* L) {
    benchmark::DoNotOptimize(lua_istable(L, 3));
    lua_pushboolean(L, 1);
    lua_pushnil(L);
    return 2;
}

lua_State* prepare() {
    // A function-local static, so the state is set up once and shared by every benchmark in the
    // run.
    static lua_State* L = [] {
        lua_State* state = LuaEngine::getInstance()->getLuaStack()->getLuaState();
        BridgeClassRegistry::getInstance().addClassMethod(
            "BenchPlatform", "setLevel:", BridgeClassRegistry::MethodWithArgument([](const BridgeDictionary& argument) {
                benchmark::DoNotOptimize(argument.intValue("1"));
                return BridgeResult();
            }));
        lua_register(state, "plainFunction", plainFunction);
        // The script defines the globals the benchmarks fetch by name: handler, a five-entry
        // argument table that holds it, and bridgeCall.
        luaL_dostring(state, R"(
            handler = function() end
            argument = {["1"] = 12, ["2"] = "server-7", ["3"] = 9.99, ["4"] = true, ["5"] = handler}
            bridgeCall = LuaObjcBridge.callStaticMethod
        )");
        return state;
    }();
    return L;
}

void callFromC(benchmark::State& state, const char* function) {
    // The two globals sit at absolute slots, with slot 1 holding the function under test and slot
    // 2 the argument table. Each iteration pushes copies, so after the pop the stack is back to
    // these two.
    lua_State* L = prepare();
    lua_getglobal(L, function);
    lua_getglobal(L, "argument");
    for (auto _ : state) {
        lua_pushvalue(L, 1);
        lua_pushstring(L, "BenchPlatform");
        lua_pushstring(L, "setLevel");
        lua_pushvalue(L, 2);
        lua_call(L, 3, 2);
        benchmark::DoNotOptimize(lua_toboolean(L, -2));
        lua_pop(L, 2);
    }
    // Empties the stack, since the next benchmark again counts on slot 1 being its own value.
    lua_settop(L, 0);
}

void BM_BridgeRoundTrip(benchmark::State& state) { callFromC(state, "bridgeCall"); }
void BM_PlainNativeCall(benchmark::State& state) { callFromC(state, "plainFunction"); }

// The same from a script loop, with a new table each time, as a game would call it.
void scriptLoop(benchmark::State& state, const char* function) {
    lua_State* L = prepare();
    std::string code = std::string("local f, h = ...\nfor i = 1, 1000 do local ok = f('BenchPlatform', 'setLevel', "
                                   "{['1'] = i, ['2'] = 'server-7', ['3'] = 9.99, ['4'] = true, ['5'] = h}) end");
    // The compiled chunk stays at slot 1, and each iteration calls a copy with the function and
    // the handler as its two arguments.
    luaL_loadstring(L, code.c_str());
    for (auto _ : state) {
        lua_pushvalue(L, 1);
        lua_getglobal(L, function);
        lua_getglobal(L, "handler");
        lua_call(L, 2, 0);
    }
    lua_settop(L, 0);
    // Each iteration makes 1000 calls, so the items counted are calls, not iterations.
    state.SetItemsProcessed(state.iterations() * 1000);
}

void BM_BridgeFromScriptNewTable(benchmark::State& state) { scriptLoop(state, "bridgeCall"); }
void BM_PlainFromScriptNewTable(benchmark::State& state) { scriptLoop(state, "plainFunction"); }

}  // namespace

BENCHMARK(BM_BridgeRoundTrip);
BENCHMARK(BM_PlainNativeCall);
BENCHMARK(BM_BridgeFromScriptNewTable);
BENCHMARK(BM_PlainFromScriptNewTable);
