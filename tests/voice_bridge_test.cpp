// The voice event delegate and the "libgotyeapi" table, each with Lua states of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <unordered_map>
#include <vector>

#include "bridge/voice/GotyeLuaDelegate.h"
#include "bridge/voice/LibGotyeApi.h"
#include "engine/lua/LuaHeaders.h"
#include "kits/voice/VoiceKit.h"
#include "tests/support/TestSupport.h"

using kits::voice::VoiceKit;
using kits::voice::VoiceMessage;
using testsupport::TempDir;

namespace {

// What the scripts' handlers saw: every handler appends "name(args)" to one log.
const char* kLogPrelude = R"(
log = {}
local function recorder(name)
  return function(...)
    local parts = {}
    for i = 1, select('#', ...) do parts[i] = tostring((select(i, ...))) end
    log[#log + 1] = name .. '(' .. table.concat(parts, ',') .. ')'
  end
end
for _, name in ipairs{'h', 'g', 'f'} do _G[name] = recorder(name) end
)";

// Through malloc, so that AddressSanitizer sees a use of a collected coroutine's memory.
void* mallocAllocator(void*, void* block, size_t, size_t size) {
    if (size == 0) {
        std::free(block);
        return nullptr;
    }
    return std::realloc(block, size);
}

// Hands a freed block out again at the next request of its size, as a busy allocator
// would, whatever the build's malloc does (AddressSanitizer holds freed blocks back).
class RecyclingAllocator {
public:
    RecyclingAllocator() = default;
    RecyclingAllocator(const RecyclingAllocator&) = delete;
    RecyclingAllocator& operator=(const RecyclingAllocator&) = delete;
    ~RecyclingAllocator() {
        for (auto& [size, blocks] : free_)
            for (void* block : blocks) std::free(block);
    }
    static void* allocate(void* self, void* block, size_t oldSize, size_t size) {
        auto& free = static_cast<RecyclingAllocator*>(self)->free_;
        if (size == 0) {
            if (block) free[oldSize].push_back(block);
            return nullptr;
        }
        void* fresh;
        if (auto& blocks = free[size]; !blocks.empty()) {
            fresh = blocks.back();
            blocks.pop_back();
        } else if (!(fresh = std::malloc(size))) {
            return nullptr;
        }
        if (block) {
            std::memcpy(fresh, block, std::min(oldSize, size));
            free[oldSize].push_back(block);
        }
        return fresh;
    }

private:
    std::unordered_map<size_t, std::vector<void*>> free_;
};

class LuaState {
public:
    explicit LuaState(lua_Alloc allocate = mallocAllocator, void* allocator = nullptr)
        : L(lua_newstate(allocate, allocator)) {
        luaL_openlibs(L);
        lua_pop(L, luaopen_libgotyeapi(L));
        run(kLogPrelude);
    }
    ~LuaState() { lua_close(L); }

    // Runs the chunk; its first result as a string ("" when none), or "error: ...".
    std::string run(const std::string& code) {
        const int top = lua_gettop(L);
        std::string out;
        if (luaL_dostring(L, code.c_str()) != 0)
            out = std::string("error: ") + lua_tostring(L, -1);
        else if (lua_gettop(L) > top)
            out = lua_isstring(L, top + 1) ? lua_tostring(L, top + 1) : luaL_typename(L, top + 1);
        lua_settop(L, top);
        return out;
    }
    // The handlers' log since the last call, joined with blanks.
    std::string takeLog() { return run("local t = table.concat(log, ' ') log = {} return t"); }

    lua_State* L;
};

VoiceMessage message(int type, std::string url, std::string path, std::string text, int duration) {
    VoiceMessage m;
    m.type = type;
    m.text = std::move(text);
    m.media.url = std::move(url);
    m.media.path = std::move(path);
    m.media.duration = duration;
    return m;
}

// A delegate of its own: the list and the reports are driven directly.
class DelegateTest : public testing::Test {
protected:
    void add(lua_State* L, const std::string& event, const std::string& handler) {
        delegate.addHandler(VoiceHandlerRecord{L, event, handler, {}});
    }
    GotyeLuaDelegate delegate;
    LuaState lua;
};

}  // namespace

TEST_F(DelegateTest, EachReportCallsItsHandlersInOrderWithItsArguments) {
    for (auto event : {"onLogin", "onLogout", "onStartTalk", "onStopTalk", "onSendMessage",
                       "onDownloadMediaInMessage", "onPlayStart", "onPlayStop"}) {
        add(lua.L, event, "h");
        add(lua.L, event, "g");
        add(lua.L, event, "h");  // a duplicate runs twice
    }
    struct Case {
        std::function<void()> report;
        const char* args;
    } cases[] = {
        {[&] { delegate.onLogin(0); }, "0"},
        {[&] { delegate.onLogout(7); }, "7"},
        {[&] { delegate.onStartTalk(-3); }, "-3"},
        {[&] { delegate.onStopTalk(2); }, "2"},
        {[&] { delegate.onSendMessage(5, message(2, "voice://u", "/p", "", 1500)); }, "voice://u,,1500"},
        // a text message still passes three arguments
        {[&] { delegate.onSendMessage(0, message(0, "", "", "hellohello", 0)); }, ",hellohello,0"},
        {[&] { delegate.onDownloadMediaInMessage(7, message(2, "voice://u", "/c/f.voice", "", 0)); }, "voice://u,/c/f.voice"},
        {[&] { delegate.onDownloadMediaInMessage(0, message(0, "voice://u", "/c/f.voice", "", 0)); }, nullptr},
        {[&] { delegate.onPlayStart(); }, ""},
        {[&] { delegate.onPlayStop(); }, ""},
    };
    for (const auto& c : cases) {
        c.report();
        const std::string a = c.args ? c.args : "";
        EXPECT_EQ(lua.takeLog(), c.args ? "h(" + a + ") g(" + a + ") h(" + a + ")" : "");
    }
    EXPECT_EQ(lua_gettop(lua.L), 0);
}

TEST_F(DelegateTest, NamesMatchExactly) {
    for (auto name : {"onlogin", "OnLogin", "onLogin ", "onLog", "onLoginX", " onLogin", ""}) add(lua.L, name, "g");
    add(lua.L, "onLogin", "h");
    add(lua.L, "bogus", "f");
    delegate.onLogin(1);
    EXPECT_EQ(lua.takeLog(), "h(1)");
    EXPECT_EQ(delegate.handlers.size(), 9u);  // unknown names stay, never called
}

TEST_F(DelegateTest, RemovalTakesEveryRecordOfTheStateAndEventOnly) {
    LuaState other;
    add(lua.L, "onLogin", "h");   // A
    add(lua.L, "onLogin", "g");   // B
    add(lua.L, "onLogout", "f");  // C
    add(lua.L, "onLogin", "h");   // D
    add(other.L, "onLogin", "g");
    delegate.removeHandlers(VoiceHandlerRecord{lua.L, "onLogin", "", {}});
    ASSERT_EQ(delegate.handlers.size(), 2u);
    EXPECT_EQ(delegate.handlers[0].handlerName, "f");
    EXPECT_EQ(delegate.handlers[1].state, other.L);
    delegate.removeHandlers(VoiceHandlerRecord{lua.L, "OnLogout", "", {}});  // matches nothing
    EXPECT_EQ(delegate.handlers.size(), 2u);
    delegate.onLogin(4);
    delegate.onLogout(5);
    EXPECT_EQ(lua.takeLog(), "f(5)");
    EXPECT_EQ(other.takeLog(), "g(4)");
}

TEST_F(DelegateTest, ChangesMadeDuringADispatchCountFromTheNextReport) {
    // change(add): removes every onStopTalk record of the state, then adds f when asked
    lua_pushlightuserdata(lua.L, &delegate);
    lua_pushcclosure(
        lua.L,
        [](lua_State* L) {
            auto* d = static_cast<GotyeLuaDelegate*>(lua_touserdata(L, lua_upvalueindex(1)));
            d->removeHandlers(VoiceHandlerRecord{L, "onStopTalk", "", {}});
            if (lua_toboolean(L, 1)) d->addHandler(VoiceHandlerRecord{L, "onStopTalk", "f", {}});
            return 0;
        },
        1);
    lua_setglobal(lua.L, "change");
    lua.run("function removing(...) h(...) change(false) end function replacing(...) h(...) change(true) end");
    for (const char* first : {"removing", "replacing"}) {
        add(lua.L, "onStopTalk", first);
        add(lua.L, "onStopTalk", "g");  // removed by the first, called all the same
        delegate.onStopTalk(0);
        EXPECT_EQ(lua.takeLog(), "h(0) g(0)") << first;
        delegate.onStopTalk(1);
        EXPECT_EQ(lua.takeLog(), std::string(first) == "removing" ? "" : "f(1)") << first;
        delegate.handlers.clear();
    }
}

TEST_F(DelegateTest, TheGlobalIsLookedUpAtEachReport) {
    add(lua.L, "onLogin", "later");
    delegate.onLogin(0);  // not defined yet: one console line, nothing else
    lua.run("function later(c) log[#log + 1] = 'first' .. c end");
    delegate.onLogin(1);
    lua.run("function later(c) log[#log + 1] = 'second' .. c end");
    delegate.onLogin(2);
    EXPECT_EQ(lua.takeLog(), "first1 second2");
}

TEST_F(DelegateTest, AFailingHandlerIsReportedAndTheOthersStillRun) {
    lua.run("function fails() error('handler broke') end  notAFunction = 3");
    add(lua.L, "onLogin", "fails");
    add(lua.L, "onLogin", "notAFunction");
    add(lua.L, "onLogin", "missing");
    add(lua.L, "onLogin", "h");
    lua.run("setmetatable(_G, {__index = function(_, k) if k == 'missing' then error('strict: ' .. k) end end})");
    lua_pushinteger(lua.L, 99);  // whatever the caller had on the stack stays
    testing::internal::CaptureStdout();
    delegate.onLogin(3);
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(lua.takeLog(), "h(3)");
    ASSERT_EQ(lua_gettop(lua.L), 1);
    EXPECT_EQ(lua_tointeger(lua.L, 1), 99);
    EXPECT_NE(console.find("libgotyeapi: the handler 'fails' of onLogin failed: [string"), std::string::npos) << console;
    EXPECT_NE(console.find("handler broke stack traceback:"), std::string::npos) << console;
    EXPECT_NE(console.find("'notAFunction' of onLogin failed: attempt to call a number value"), std::string::npos);
    EXPECT_NE(console.find("'missing' of onLogin failed: [string"), std::string::npos);
    // one line each
    EXPECT_EQ(std::count(console.begin(), console.end(), '\n'), 3) << console;
}

namespace {

// Registers `event` -> `handler` for the calling state (a coroutine's own when called from one).
int registerHere(lua_State* L) {
    auto* d = static_cast<GotyeLuaDelegate*>(lua_touserdata(L, lua_upvalueindex(1)));
    d->addHandler(VoiceHandlerRecord{L, luaL_checkstring(L, 1), luaL_checkstring(L, 2), {}});
    return 0;
}

// Removes the calling state's records of `event`.
int removeHere(lua_State* L) {
    auto* d = static_cast<GotyeLuaDelegate*>(lua_touserdata(L, lua_upvalueindex(1)));
    d->removeHandlers(VoiceHandlerRecord{L, luaL_checkstring(L, 1), "", {}});
    return 0;
}

}  // namespace

TEST_F(DelegateTest, RecordsOfCollectedCoroutinesAreDroppedUnused) {
    lua_pushlightuserdata(lua.L, &delegate);
    lua_pushcclosure(lua.L, registerHere, 1);
    lua_setglobal(lua.L, "registerHere");
    // Many coroutines register and end; the collector frees them before the report, and
    // new ones may take their addresses without registering.
    lua.run("collectgarbage('stop') "
            "for i = 1, 50 do coroutine.wrap(function() registerHere('onLogin', 'h') end)() end "
            "collectgarbage('restart') collectgarbage() collectgarbage() "
            "keep = {} for i = 1, 200 do keep[i] = coroutine.create(function() end) end");
    // gone at the next registration or removal, whatever its event
    add(lua.L, "onLogin", "g");
    EXPECT_EQ(delegate.handlers.size(), 1u);
    lua.run("for i = 1, 50 do coroutine.wrap(function() registerHere('onLogin', 'h') end)() end "
            "collectgarbage() collectgarbage()");
    ASSERT_EQ(delegate.handlers.size(), 51u);
    delegate.removeHandlers(VoiceHandlerRecord{lua.L, "onPlayStart", "", {}});
    EXPECT_EQ(delegate.handlers.size(), 1u);
    delegate.onLogin(8);
    EXPECT_EQ(lua.takeLog(), "g(8)");
    ASSERT_EQ(delegate.handlers.size(), 1u);
    EXPECT_EQ(delegate.handlers[0].state, lua.L);
}

TEST_F(DelegateTest, CoroutinesAreCalledOnlyWhenTheyCanTakeACall) {
    lua_pushlightuserdata(lua.L, &delegate);
    lua_pushcclosure(lua.L, registerHere, 1);
    lua_setglobal(lua.L, "registerHere");
    // finished: kept alive, called in its own state
    // suspended: its handler runs beside it, with its globals; the coroutine goes on unharmed
    // ended by an error: the same
    lua.run(R"(
finished = coroutine.create(function() registerHere('onLogout', 'h') end)
coroutine.resume(finished)
suspended = coroutine.create(function(a)
  registerHere('onLogout', 'g')
  local b = coroutine.yield(a + 1)
  return a + b
end)
first = select(2, coroutine.resume(suspended, 10))
failed = coroutine.create(function() registerHere('onLogout', 'f') error('x') end)
coroutine.resume(failed)
)");
    delegate.onLogout(6);
    EXPECT_EQ(lua.takeLog(), "h(6) g(6) f(6)");
    EXPECT_EQ(lua.run("local ok, sum = coroutine.resume(suspended, 5) return tostring(ok) .. first .. sum"), "true1115");
    EXPECT_EQ(lua.run("return coroutine.status(suspended) .. coroutine.status(failed)"), "deaddead");
    EXPECT_EQ(delegate.handlers.size(), 3u);
}

TEST_F(DelegateTest, AHandlerRegistersAndRemovesForTheStateOfItsRecord) {
    const std::pair<const char*, lua_CFunction> functions[] = {{"registerHere", registerHere}, {"removeHere", removeHere}};
    for (auto [name, function] : functions) {
        lua_pushlightuserdata(lua.L, &delegate);
        lua_pushcclosure(lua.L, function, 1);
        lua_setglobal(lua.L, name);
    }
    // once: runs at one report only; chain: hands onLogin over to g
    lua.run("function once(c) h(c) removeHere('onLogin') end "
            "function chain(c) removeHere('onLogin') registerHere('onLogin', 'g') end");
    const char* coroutines[] = {
        "co = coroutine.create(function(f) registerHere('onLogin', f) end)",                    // finished
        "co = coroutine.create(function(f) registerHere('onLogin', f) coroutine.yield() end)",  // suspended
    };
    for (const char* made : coroutines) {
        for (const char* handler : {"once", "chain"}) {
            lua.run(std::string(made) + " coroutine.resume(co, '" + handler + "')");
            delegate.onLogin(1);
            delegate.onLogin(2);
            delegate.onLogin(3);
            EXPECT_EQ(lua.takeLog(), std::string(handler) == "once" ? "h(1)" : "g(2) g(3)") << made << " " << handler;
            // what is left belongs to the coroutine
            lua_getglobal(lua.L, "co");
            for (const auto& record : delegate.handlers) EXPECT_EQ(record.state, lua_tothread(lua.L, -1));
            lua_pop(lua.L, 1);
            delegate.handlers.clear();
        }
    }
}

TEST_F(DelegateTest, WhatAScriptWritesIntoTheRegistryNeverMakesTheHostTouchAnEndedState) {
    lua_pushlightuserdata(lua.L, &delegate);
    lua_pushcclosure(lua.L, registerHere, 1);
    lua_setglobal(lua.L, "registerHere");
    struct Case {
        const char* name;
        const char* tamper;  // runs while `keep`, a suspended coroutine, registers
        const char* log;
    } cases[] = {
        // the key where the main state used to be kept, pointed at a coroutine that is then collected
        {"old key", "reg['libgotyeapi.main'] = coroutine.create(function() end) register() "
                    "reg['libgotyeapi.main'] = nil", "h(0) g(0)"},
        // what the registry holds is taken out, or changed under the host's feet
        {"threads resumed", "register() for k, v in pairs(reg) do if type(v) == 'thread' then coroutine.resume(v) end end",
         "h(0)"},
        {"threads taken out", "register() for k, v in pairs(reg) do if type(v) == 'thread' then reg[k] = nil end end",
         "h(0)"},
        {"threads replaced", "register() for k, v in pairs(reg) do if type(v) == 'thread' then "
                             "reg[k] = coroutine.create(function() end) end end", "h(0)"},
        {"tables emptied", "register() for k, v in pairs(reg) do if type(v) == 'table' and k ~= '_LOADED' then "
                           "for key in pairs(v) do v[key] = nil end end end", "h(0) g(0)"},
    };
    for (const auto& c : cases) {
        delegate.handlers.clear();
        add(lua.L, "onLogin", "h");
        lua.run(std::string("local reg = debug.getregistry() "
                            "local function register() keep = coroutine.create(function() "
                            "registerHere('onLogin', 'g') coroutine.yield() end) coroutine.resume(keep) end ") +
                "do " + c.tamper + " end collectgarbage() collectgarbage() "
                "junk = {} for i = 1, 20000 do junk[i] = coroutine.create(function() end) end");
        delegate.onLogin(0);
        EXPECT_EQ(lua.takeLog(), c.log) << c.name;
        // a coroutine that registers now is kept and called
        lua.run("junk = nil later = coroutine.create(function() registerHere('onLogout', 'f') end) "
                "coroutine.resume(later)");
        delegate.onLogout(1);
        EXPECT_EQ(lua.takeLog(), "f(1)") << c.name;
    }
}

// The handlers of coroutines can't be kept once a script has taken the watch's entry out of
// the registry: that is said once, and each registration refused names it.
TEST_F(DelegateTest, ARegistryEntryTakenOutIsToldAndNamedInTheRefusals) {
    lua_pushlightuserdata(lua.L, &delegate);
    lua_pushcclosure(lua.L, registerHere, 1);
    lua_setglobal(lua.L, "registerHere");
    const std::string dropped = "libgotyeapi: the handlers registered from coroutines are dropped, because a script "
                                "removed the table's entry from the registry\n";
    const std::string refused = "libgotyeapi: a handler registered from a coroutine can not be kept, because a script "
                                "removed the table's entry from the registry: onLogout f\n";
    struct Case {
        const char* name;
        const char* meanwhile;  // between the removal and the next registration
    } cases[] = {
        {"the entry collected first", "collectgarbage() collectgarbage()"},
        {"the entry not collected yet", ""},
    };
    for (const auto& c : cases) {
        delegate.handlers.clear();
        add(lua.L, "onLogin", "h");
        lua.run("keep = coroutine.create(function() registerHere('onLogin', 'g') coroutine.yield() end) "
                "coroutine.resume(keep)");
        testing::internal::CaptureStdout();
        lua.run(std::string("local reg = debug.getregistry() "
                            "for k, v in pairs(reg) do if type(v) == 'thread' then reg[k] = nil end end ") +
                c.meanwhile +
                " for i = 1, 2 do coroutine.wrap(function() registerHere('onLogout', 'f') end)() end");
        delegate.onLogin(0);
        delegate.onLogout(1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), dropped + refused + refused) << c.name;
        EXPECT_EQ(lua.takeLog(), "h(0)") << c.name;
        // seen from the main state again, the watch starts afresh
        add(lua.L, "onLogout", "g");
        lua.run("coroutine.wrap(function() registerHere('onLogout', 'f') end)()");
        delegate.onLogout(2);
        EXPECT_EQ(lua.takeLog(), "g(2) f(2)") << c.name;
    }
}

TEST_F(DelegateTest, ARecordOfACollectedCoroutineNeverRunsInANewcomerAtItsAddress) {
    RecyclingAllocator allocator;
    LuaState lua(RecyclingAllocator::allocate, &allocator);
    lua_pushlightuserdata(lua.L, &delegate);
    lua_pushcclosure(lua.L, registerHere, 1);
    lua_setglobal(lua.L, "registerHere");
    // spawn, first in the list, lets the collector free 2,000 coroutines that registered and
    // have finished, then makes 20,000 that register in the same dispatch, at their
    // addresses when the memory is reused.
    add(lua.L, "onLogin", "spawn");
    lua.run(R"(
collectgarbage('stop')
oldAddresses = {}
for i = 1, 2000 do
  coroutine.wrap(function()
    registerHere('onLogin', 'old')
    oldAddresses[tostring(coroutine.running())] = true
  end)()
end
oldRuns, newRuns, reused = 0, 0, 0
function old() oldRuns = oldRuns + 1 end
function new() newRuns = newRuns + 1 end
function spawn()
  if newcomers then return end
  collectgarbage('restart') collectgarbage() collectgarbage()
  newcomers = {}
  for i = 1, 20000 do
    local co = coroutine.create(function() registerHere('onLogin', 'new') end)
    if oldAddresses[tostring(co)] then reused = reused + 1 end
    coroutine.resume(co)
    newcomers[i] = co
  end
end
)");
    ASSERT_EQ(delegate.handlers.size(), 2001u);
    delegate.onLogin(0);
    ASSERT_GT(std::stoi(lua.run("return reused")), 0) << "no address was taken over: the case is not made";
    EXPECT_EQ(lua.run("return oldRuns .. ' ' .. newRuns"), "0 0");
    EXPECT_EQ(delegate.handlers.size(), 20001u);
    delegate.onLogin(0);
    EXPECT_EQ(lua.run("return oldRuns .. ' ' .. newRuns"), "0 20000");
}


namespace {

// The table in a state of its own; the shared kit keeps its service in one home for the
// whole process and answers through a queue that the test runs as frames.
std::deque<std::function<void()>>& frames() {
    static std::deque<std::function<void()>> queue;
    return queue;
}

const std::string& kitHome() {
    static TempDir home;
    return home.path();
}

class TableTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        VoiceKit::setHomeDirectory(kitHome());
        VoiceKit::setMainThreadPoster([](std::function<void()> f) { frames().push_back(std::move(f)); });
    }
    void TearDown() override {
        lua.run("libgotyeapi.gotye_logout() libgotyeapi.gotye_stop_play_message()");
        runFrames();
        if (s_voiceDelegate) s_voiceDelegate->handlers.clear();  // this state ends here
    }
    // Runs what was posted, frame by frame, until nothing is left or the limit is reached.
    static void runFrames(int limit = 1000) {
        for (int i = 0; i < limit && !frames().empty(); ++i) {
            auto now = std::move(frames());
            frames().clear();
            for (auto& f : now) f();
        }
    }
    std::string call(const std::string& code) { return lua.run("local v = libgotyeapi " + code); }

    LuaState lua;
};

const char* kEvents[] = {"onLogin", "onLogout", "onStartTalk", "onStopTalk", "onSendMessage",
                         "onDownloadMediaInMessage", "onPlayStart", "onPlayStop"};

}  // namespace

TEST(LibGotyeApiOpen, WritesItsLineAndSetsTheTwelveFunctionsInOrder) {
    struct Case {
        std::function<void(lua_State*)> slot1;
        const char* line;
    } cases[] = {
        {[](lua_State*) {}, "------>> luaopen, (null)\n"},
        {[](lua_State* L) { lua_pushstring(L, "libgotyeapi"); }, "------>> luaopen, libgotyeapi\n"},
        {[](lua_State* L) { lua_pushinteger(L, 12); }, "------>> luaopen, 12\n"},
        {[](lua_State* L) { lua_newtable(L); }, "------>> luaopen, (null)\n"},
    };
    for (const auto& c : cases) {
        lua_State* L = luaL_newstate();
        luaL_openlibs(L);
        c.slot1(L);
        const int top = lua_gettop(L);
        testing::internal::CaptureStdout();
        EXPECT_EQ(luaopen_libgotyeapi(L), 1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
        EXPECT_EQ(lua_gettop(L), top + 1);
        lua_getglobal(L, "libgotyeapi");
        EXPECT_TRUE(lua_rawequal(L, -1, -2));
        lua_getglobal(L, "package");
        lua_getfield(L, -1, "loaded");
        lua_getfield(L, -1, "libgotyeapi");
        EXPECT_TRUE(lua_rawequal(L, -1, -4));
        lua_close(L);
    }
    LuaState lua;
    EXPECT_EQ(lua.run("local names = {} for k, v in pairs(libgotyeapi) do "
                      "if type(v) == 'function' then names[#names + 1] = k end end "
                      "table.sort(names) return table.concat(names, ' ')"),
              "gotye_clear_audios gotye_download_media gotye_init gotye_login gotye_logout gotye_play_message "
              "gotye_register_delegate gotye_remove_delegate gotye_send_text gotye_start_talk gotye_stop_play_message "
              "gotye_stop_talk");
}

TEST_F(TableTest, RegistrationsBeforeInitAreLostAndInitTwiceKeepsOneListener) {
    if (s_voiceDelegate) GTEST_SKIP() << "needs a process of its own, as ctest runs it";
    call("v.gotye_register_delegate('onLogin', 'h') v.gotye_remove_delegate('onLogin')");
    EXPECT_EQ(call("return select('#', v.gotye_init('key', 'pkg'))"), "0");
    ASSERT_NE(s_voiceDelegate, nullptr);
    EXPECT_TRUE(s_voiceDelegate->handlers.empty());
    GotyeLuaDelegate* first = s_voiceDelegate;
    call("v.gotye_init('key', 'pkg') v.gotye_register_delegate('onLogin', 'g') v.gotye_login('twice')");
    EXPECT_EQ(s_voiceDelegate, first);
    runFrames();
    EXPECT_EQ(lua.takeLog(), "g(0)");
}

TEST_F(TableTest, EveryFunctionReturnsNothingWhateverItIsGiven) {
    call("v.gotye_init('key', 'pkg') v.gotye_register_delegate('onLogin', 'h')");
    const char* arguments[] = {"", "nil", "{}", "true, false", "1, 2, 3", "'a', {}, print", "'', ''"};
    testing::internal::CaptureStdout();
    for (const char* name : {"gotye_init", "gotye_login", "gotye_logout", "gotye_start_talk", "gotye_stop_talk",
                             "gotye_send_text", "gotye_clear_audios", "gotye_download_media", "gotye_play_message",
                             "gotye_stop_play_message", "gotye_register_delegate", "gotye_remove_delegate"})
        for (const char* args : arguments)
            EXPECT_EQ(call(std::string("return select('#', v.") + name + "(" + args + "))"), "0") << name << "(" << args << ")";
    runFrames();
    const std::string console = testing::internal::GetCapturedStdout();
    // absent strings change nothing and say so
    EXPECT_NE(console.find("libgotyeapi: gotye_remove_delegate does nothing: argument 1 (the event name) must be a "
                           "string, not table"),
              std::string::npos);
    EXPECT_NE(console.find("gotye_register_delegate does nothing: argument 2 (the function name) must be a string, "
                           "not table"),
              std::string::npos);
    ASSERT_GE(s_voiceDelegate->handlers.size(), 1u);
    EXPECT_EQ(s_voiceDelegate->handlers[0].handlerName, "h");
}

TEST_F(TableTest, PasswordsNilEmptyAndNumbers) {
    call("v.gotye_init('key', 'pkg') v.gotye_register_delegate('onLogin', 'h')");
    // "" is a password; nil, an absent one and a table mean the kit's default credential
    struct Case {
        const char* login;
        int code;
    } cases[] = {
        {"v.gotye_login('pw-empty', '')", 0},  {"v.gotye_login('pw-empty')", 4},
        {"v.gotye_login('pw-empty', nil)", 4}, {"v.gotye_login('pw-empty', '')", 0},
        {"v.gotye_login('pw-none', nil)", 0},  {"v.gotye_login('pw-none')", 0},
        {"v.gotye_login('pw-none', {})", 0},   {"v.gotye_login('pw-none', '')", 4},
        {"v.gotye_login('pw-num', 12)", 0},    {"v.gotye_login('pw-num', '12')", 0},
        {"v.gotye_login('pw-num', 12.5)", 4},  {"v.gotye_login(42, '12')", 0},
        {"v.gotye_login('has blank')", 3},
    };
    for (const auto& c : cases) {
        call(c.login);
        runFrames();
        EXPECT_EQ(lua.takeLog(), "h(" + std::to_string(c.code) + ")") << c.login;
    }
}

TEST_F(TableTest, AWholeSessionThroughTheTable) {
    call("v.gotye_init('key', 'pkg')");
    for (const char* event : kEvents) call(std::string("v.gotye_register_delegate('") + event + "', 'h')");
    lua.run("function onSend(url, text, duration) sentUrl = url end");
    call("v.gotye_register_delegate('onSendMessage', 'onSend') v.gotye_login('talker')");
    runFrames();
    call("v.gotye_start_talk()");
    EXPECT_EQ(lua.takeLog(), "h(0)");  // login, and the start not yet: it comes at a later frame
    runFrames(1);  // the talk lasts until its maximum: a short recording keeps the play below short
    EXPECT_FALSE(s_voiceDelegate->talkFlag);
    call("v.gotye_stop_talk(0)");  // 0 is true
    EXPECT_TRUE(s_voiceDelegate->talkFlag);
    runFrames();
    const std::string url = lua.run("return sentUrl");
    ASSERT_EQ(url.rfind("voice://service/", 0), 0u) << url;
    EXPECT_EQ(lua.takeLog().rfind("h(0) h(0) h(" + url + ",,", 0), 0u);
    // the URL goes into the media URL: the kit downloads it
    call("v.gotye_download_media(sentUrl)");
    runFrames();
    const std::string cached = kitHome() + "/Library/VoiceKit/cache/" + url.substr(16) + ".voice";
    EXPECT_EQ(lua.takeLog(), "h(" + url + "," + cached + ")");
    // the path goes into the media file path: the kit plays it
    call("v.gotye_play_message('" + cached + "')");
    runFrames();
    EXPECT_EQ(lua.takeLog(), "h() h()");
    call("v.gotye_play_message('" + url + "')");  // a URL is no file
    call("v.gotye_download_media('" + cached + "')");  // a path is no URL: failure status 7
    call("v.gotye_send_text('ignored', 1)");
    runFrames();
    EXPECT_EQ(lua.takeLog(), "h(" + cached + ",) h(,hellohello,0)");
    call("v.gotye_stop_talk()");
    runFrames();
    EXPECT_FALSE(s_voiceDelegate->talkFlag);
    EXPECT_EQ(lua.takeLog(), "h(6)");  // no talk
    call("v.gotye_remove_delegate('onStopTalk') v.gotye_start_talk() v.gotye_stop_talk() v.gotye_logout()");
    runFrames();
    // the start, no stop, the message sent, the logout
    const std::string last = lua.takeLog();
    EXPECT_EQ(last.rfind("h(0) h(voice://service/", 0), 0u) << last;
    EXPECT_EQ(last.substr(last.size() - 5), " h(0)") << last;
    EXPECT_EQ(std::count(last.begin(), last.end(), ' '), 2) << last;
}

TEST_F(TableTest, ARecordFromACoroutineSurvivesARemovalFromTheMainState) {
    call("v.gotye_init('key', 'pkg')");
    lua.run("co = coroutine.create(function() libgotyeapi.gotye_register_delegate('onLogin', 'g') "
            "coroutine.yield() libgotyeapi.gotye_remove_delegate('onLogin') end) coroutine.resume(co) "
            "libgotyeapi.gotye_register_delegate('onLogin', 'h') libgotyeapi.gotye_remove_delegate('onLogin') "
            "libgotyeapi.gotye_login('co')");
    runFrames();
    EXPECT_EQ(lua.takeLog(), "g(0)");
    lua.run("coroutine.resume(co) libgotyeapi.gotye_logout() libgotyeapi.gotye_login('co')");
    runFrames();
    EXPECT_EQ(lua.takeLog(), "");
}

TEST_F(TableTest, ClearAudiosWorksBeforeInit) {
    if (s_voiceDelegate) GTEST_SKIP() << "needs a process of its own, as ctest runs it";
    const std::string cache = kitHome() + "/Library/VoiceKit/cache";
    testsupport::writeFile(cache + "/old.voice", "TOLVOVOICE1 10\n");
    EXPECT_EQ(call("return select('#', v.gotye_clear_audios())"), "0");
    EXPECT_FALSE(std::filesystem::exists(cache + "/old.voice"));
    EXPECT_TRUE(std::filesystem::is_directory(cache));
}

// A NUL byte would cut the name short: such a name is refused like a missing one.
TEST_F(TableTest, NamesWithANulByteAreRefused) {
    call("v.gotye_init('key', 'pkg') v.gotye_register_delegate('onLogin', 'h')");
    lua.run("function H(c) log[#log + 1] = 'H(' .. c .. ')' end");
    struct Case {
        const char* call;
        const char* line;
    } cases[] = {
        {"v.gotye_register_delegate('onLogin', 'H\\0other')",
         "libgotyeapi: gotye_register_delegate does nothing: argument 2 (the function name) holds a NUL byte\n"},
        {"v.gotye_register_delegate('onLogin\\0x', 'H')",
         "libgotyeapi: gotye_register_delegate does nothing: argument 1 (the event name) holds a NUL byte\n"},
        {"v.gotye_remove_delegate('onLogin\\0x')",
         "libgotyeapi: gotye_remove_delegate does nothing: argument 1 (the event name) holds a NUL byte\n"},
        {"v.gotye_login('ann\\0x')", "libgotyeapi: gotye_login does nothing: argument 1 (the user name) holds a NUL byte\n"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        call(c.call);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line) << c.call;
        ASSERT_EQ(s_voiceDelegate->handlers.size(), 1u) << c.call;
        EXPECT_EQ(s_voiceDelegate->handlers[0].handlerName, "h") << c.call;
    }
    call("v.gotye_login('nul')");
    runFrames();
    EXPECT_EQ(lua.takeLog(), "h(0)");  // one login, the one without a NUL byte
}
