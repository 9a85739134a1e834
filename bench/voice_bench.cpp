// One voice report dispatched over 100 handler records of which 10 match, beside 10 plain
// calls of the same Lua function from C, in the same run; one registration by a coroutine
// not seen before, with no records and with 100,000 records present; and one registration
// and removal from the main state after no coroutine and after 20,000 coroutines registered
// and were collected.
#include <benchmark/benchmark.h>

#include <string>

#include "bridge/voice/GotyeLuaDelegate.h"
#include "engine/lua/LuaHeaders.h"

namespace {

const char* kHandler = "function onStatus(code) count = count + code end count = 0";

struct Fixture {
    lua_State* L = luaL_newstate();
    GotyeLuaDelegate delegate;

    Fixture() {
        luaL_openlibs(L);
        luaL_dostring(L, kHandler);
        // 90 records of other events around the 10 that match, as a game's list would be
        const char* others[] = {"onLogout", "onStartTalk", "onStopTalk", "onSendMessage",
                                "onDownloadMediaInMessage", "onPlayStart", "onPlayStop", "onLogi", "onlogin"};
        for (int i = 0; i < 100; ++i) {
            const bool match = i % 10 == 0;
            delegate.addHandler(VoiceHandlerRecord{L, match ? "onLogin" : others[i % 9], match ? "onStatus" : "other", {}});
        }
    }
    ~Fixture() { lua_close(L); }
};

void BM_DispatchOneReportTo100Records10Matching(benchmark::State& state) {
    Fixture f;
    for (auto _ : state) f.delegate.onLogin(1);
    lua_getglobal(f.L, "count");
    if (lua_tointeger(f.L, -1) != 10 * static_cast<lua_Integer>(state.iterations()))
        state.SkipWithError("the handlers did not run once each");
}

void BM_TenPlainCallsFromC(benchmark::State& state) {
    Fixture f;
    for (auto _ : state) {
        for (int i = 0; i < 10; ++i) {
            lua_getfield(f.L, LUA_GLOBALSINDEX, "onStatus");
            lua_pushinteger(f.L, 1);
            lua_call(f.L, 1, 0);
        }
    }
    lua_getglobal(f.L, "count");
    if (lua_tointeger(f.L, -1) != 10 * static_cast<lua_Integer>(state.iterations()))
        state.SkipWithError("the function did not run ten times");
}

// A main state with the handler, noted as the table's opener notes it; closed last.
struct NotedState {
    lua_State* L = luaL_newstate();
    NotedState() {
        luaL_openlibs(L);
        luaL_dostring(L, kHandler);
        LuaStateWatch::noteMainState(L);
    }
    ~NotedState() { lua_close(L); }
};

// Each iteration is a new coroutine, kept alive, that registers once; the list starts with
// `range(0)` records of the main state and grows by one per iteration.
void BM_OneRegistrationByANewCoroutine(benchmark::State& state) {
    NotedState main;
    lua_State* L = main.L;
    GotyeLuaDelegate delegate;
    for (int64_t i = 0; i < state.range(0); ++i) delegate.addHandler(VoiceHandlerRecord{L, "onLogin", "onStatus", {}});
    lua_newtable(L);  // keeps the coroutines alive
    int made = 0;
    for (auto _ : state) {
        lua_State* coroutine = lua_newthread(L);
        delegate.addHandler(VoiceHandlerRecord{coroutine, "onLogout", "onStatus", {}});
        lua_rawseti(L, -2, ++made);
    }
    if (delegate.handlers.size() != static_cast<size_t>(state.range(0) + made))
        state.SkipWithError("a registration was lost");
}

// `range(0)` coroutines register for onPlayStart and are collected before the timing; then
// each iteration registers a handler of the main state and removes it.
void BM_RegisterAndRemoveAfterCollectedCoroutines(benchmark::State& state) {
    NotedState main;
    lua_State* L = main.L;
    GotyeLuaDelegate delegate;
    // none collected meanwhile, so that each has an address of its own
    lua_gc(L, LUA_GCSTOP, 0);
    for (int64_t i = 0; i < state.range(0); ++i) {
        lua_State* coroutine = lua_newthread(L);
        delegate.addHandler(VoiceHandlerRecord{coroutine, "onPlayStart", "onStatus", {}});
        lua_pop(L, 1);
    }
    lua_gc(L, LUA_GCRESTART, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    for (auto _ : state) {
        delegate.addHandler(VoiceHandlerRecord{L, "onLogin", "onStatus", {}});
        delegate.removeHandlers(VoiceHandlerRecord{L, "onLogin", "", {}});
    }
    state.counters["records"] = static_cast<double>(delegate.handlers.size());
}

}  // namespace

BENCHMARK(BM_DispatchOneReportTo100Records10Matching);
BENCHMARK(BM_TenPlainCallsFromC);
BENCHMARK(BM_OneRegistrationByANewCoroutine)
    ->Arg(0)
    ->Arg(100000)
    ->Iterations(10000)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RegisterAndRemoveAfterCollectedCoroutines)
    ->Arg(0)
    ->Arg(20000)
    ->Iterations(100000)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);
