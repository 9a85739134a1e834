// The script classes "cc.Node" and "cc.AssetsManager" in one engine Lua state, as the host
// makes it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/UserDefault.h"
#include "engine/lua/LuaEngine.h"
#include "engine/lua/ScriptHandlerMgr.h"
#include "tests/support/TestSupport.h"
#include "update/AssetsManager.h"
#include "update/AssetsManagerBinding.h"
#include "update/AssetsManagerDelegateBinding.h"
#include "update/AssetsManagerLog.h"
#include "update/LuaAssetsManagerDelegateProtocol.h"

using namespace cocos2d;
using cocos2d::extension::AssetsManager;
using cocos2d::extension::LuaAssetsManagerDelegateProtocol;
using Values = std::vector<std::string>;

namespace {

// The package URL "abc" names these records.
const char kVersionKey[] = "current-version-code324500635";

// What run gives back: ok is false with the Lua error text when the chunk fails to load or run;
// otherwise values holds one text per result, in order.
struct Outcome {
    bool ok = false;
    std::string error;
    Values values;
};

// All tests share the engine's one Lua state. The suite records the global names the host put
// there, and each test's own globals are removed after it, so every test starts from the globals
// the host made.
class BindingTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // L is static and set only here, so a second call keeps the existing state and does not
        // repeat the setup.
        if (L) return;
        // A function-local static, so the folder lives as long as the process and the engine
        // singletons that point into it.
        static testsupport::TempDir home;
        FileUtils::getInstance()->setDefaultResourceRootPath(home.path());
        FileUtils::getInstance()->setWritablePath(home.path() + "/");
        UserDefault::setFilePath(home / "UserDefault.store");
        // The registration hook adds the cc.AssetsManager binding and the manual hook adds its
        // delegate binding; both are in place before the engine is first fetched below.
        LuaStack::setExtensionRegistrationHook([](lua_State* state) { registerAssetsManagerBinding(state); });
        LuaStack::setExtensionManualHook(registerAssetsManagerDelegateBinding);
        LuaEngine* engine = LuaEngine::getInstance();
        ScriptEngineManager::getInstance()->setScriptEngine(engine);
        L = engine->getLuaStack()->getLuaState();
        // Takes a snapshot of the host's global names. lua_next pushes a key and a value, and
        // popping the value keeps the key for the next step. lua_tostring runs only on string
        // keys, since on a number key it would turn the key into a string in place and confuse
        // lua_next.
        lua_pushnil(L);
        while (lua_next(L, LUA_GLOBALSINDEX)) {
            lua_pop(L, 1);
            if (lua_type(L, -1) == LUA_TSTRING) s_globals.insert(lua_tostring(L, -1));
        }
    }

    // Globals that a test made go; the frame that follows frees what they held.
    void TearDown() override {
        // Gathers the names missing from the snapshot, then sets each one to nil once the
        // traversal is over.
        std::vector<std::string> added;
        lua_pushnil(L);
        while (lua_next(L, LUA_GLOBALSINDEX)) {
            lua_pop(L, 1);
            if (lua_type(L, -1) == LUA_TSTRING && !s_globals.count(lua_tostring(L, -1))) added.push_back(lua_tostring(L, -1));
        }
        for (const auto& name : added) {
            lua_pushnil(L);
            lua_setglobal(L, name.c_str());
        }
        // The full collection comes first, so the script values are gone before the frame runs.
        lua_gc(L, LUA_GCCOLLECT, 0);
        frame();
        // The search paths are emptied, since FileUtils is shared by every test.
        FileUtils::getInstance()->setSearchPaths({});
        // Each test must leave the stack empty; a value left here means a run or a handler call
        // left something behind.
        EXPECT_EQ(lua_gettop(L), 0);
    }

    // One pass of the director's main loop. It delivers posted callbacks and ends autoreleased
    // objects that nobody retained, and the tests rely on both.
    static void frame() { Director::getInstance()->mainLoop(); }

    // Runs a chunk; its results as text: strings as they are, numbers in %.14g, nil and
    // booleans by name, engine objects as "<type>".
    static Outcome run(const std::string& code) {
        Outcome outcome;
        int top = lua_gettop(L);
        if (luaL_loadbuffer(L, code.data(), code.size(), "=test") != 0 || lua_pcall(L, 0, LUA_MULTRET, 0) != 0) {
            outcome.error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
            lua_settop(L, top);
            return outcome;
        }
        outcome.ok = true;
        for (int i = top + 1; i <= lua_gettop(L); ++i) {
            switch (lua_type(L, i)) {
                case LUA_TNIL: outcome.values.push_back("nil"); break;
                case LUA_TBOOLEAN: outcome.values.push_back(lua_toboolean(L, i) ? "true" : "false"); break;
                case LUA_TNUMBER: {
                    char text[64];
                    std::snprintf(text, sizeof text, "%.14g", lua_tonumber(L, i));
                    outcome.values.push_back(text);
                    break;
                }
                case LUA_TSTRING: outcome.values.emplace_back(lua_tostring(L, i), lua_objlen(L, i)); break;
                default:
                    // tolua_typename pushes the type name as it returns it, and the pop takes that
                    // name back off so the next index still points at a result.
                    outcome.values.push_back(std::string("<") + tolua_typename(L, i) + ">");
                    lua_pop(L, 1);
            }
        }
        // Drops results and error message alike, so every call leaves the stack at its starting
        // height.
        lua_settop(L, top);
        return outcome;
    }

    // Expects success but still returns the values, which are empty on failure, so a failed chunk
    // shows up as one failure instead of stopping the test.
    static Values values(const std::string& code) {
        Outcome outcome = run(code);
        EXPECT_TRUE(outcome.ok) << code << ": " << outcome.error;
        return outcome.values;
    }

    // Reads the engine pointer held in the first word of a userdata value; any other value gives
    // null. The tests also read null once an object's engine side has ended, e.g. after its last
    // release.
    static Ref* object(const char* global) {
        lua_getglobal(L, global);
        void* ptr = lua_type(L, -1) == LUA_TUSERDATA ? *static_cast<void**>(lua_touserdata(L, -1)) : nullptr;
        lua_pop(L, 1);
        return static_cast<Ref*>(ptr);
    }

    // The cast is unchecked, so callers must name a global that holds a manager.
    static AssetsManager* manager(const char* global = "m") { return static_cast<AssetsManager*>(object(global)); }

    // Shared by the whole suite; s_globals is the host's set of global names taken in
    // SetUpTestSuite.
    static lua_State* L;
    static std::set<std::string> s_globals;
};

lua_State* BindingTest::L = nullptr;
std::set<std::string> BindingTest::s_globals;

}  // namespace

// Each case starts from the same state: version "7" stored under the package's key, a fresh m with
// package URL abc, storage /st and timeout 9, and a log of "line one". A call with the wrong
// number of arguments returns nothing and changes nothing. Storage paths get a trailing slash
// ('/tmp/s' becomes '/tmp/s/'), but nil empties them. The timeout truncates (2.9 gives 2), stops
// at 0 and at 4294967295, and ignores non-numeric text. A URL is cut at its first NUL.
TEST_F(BindingTest, MethodsTakeExactCountsAndConvertTheirArguments) {
    struct Case {
        const char* call;
        Values results;
        const char* check = nullptr;  // read after the call
        Values checked = {};
    } cases[] = {
        {"return m:setStoragePath('/tmp/s')", {}, "return m:getStoragePath()", {"/tmp/s/"}},
        {"return m:setStoragePath(7)", {}, "return m:getStoragePath()", {"7/"}},
        {"return m:setStoragePath(nil)", {}, "return m:getStoragePath()", {""}},
        {"return m:setStoragePath(true)", {}, "return m:getStoragePath()", {"/st/"}},
        {"return m:setStoragePath()", {}, "return m:getStoragePath()", {"/st/"}},
        {"return m:setStoragePath('a', 'b')", {}, "return m:getStoragePath()", {"/st/"}},
        {"return m:setPackageUrl(12)", {}, "return m:getPackageUrl()", {"12"}},
        {"return m:setPackageUrl(nil)", {}, "return m:getPackageUrl()", {""}},
        {"return m:setPackageUrl(true)", {}, "return m:getPackageUrl()", {"abc"}},
        {"return m:setPackageUrl('x\\0y')", {}, "return m:getPackageUrl()", {"x"}},
        {"return m:setPackageUrl(print)", {}, "return m:getPackageUrl()", {"abc"}},
        {"return m:setVersionFileUrl('v2')", {}, "return m:getVersionFileUrl()", {"v2"}},
        {"return m:setVersionFileUrl({})", {}, "return m:getVersionFileUrl()", {""}},
        {"return m:setConnectionTimeout(-5)", {}, "return m:getConnectionTimeout()", {"0"}},
        {"return m:setConnectionTimeout(2.9)", {}, "return m:getConnectionTimeout()", {"2"}},
        {"return m:setConnectionTimeout('30')", {}, "return m:getConnectionTimeout()", {"30"}},
        {"return m:setConnectionTimeout(2^40)", {}, "return m:getConnectionTimeout()", {"4294967295"}},
        {"return m:setConnectionTimeout('x')", {}, "return m:getConnectionTimeout()", {"9"}},
        {"return m:setConnectionTimeout(nil)", {}, "return m:getConnectionTimeout()", {"9"}},
        {"return m:setConnectionTimeout(1, 2)", {}, "return m:getConnectionTimeout()", {"9"}},
        {"return m:getConnectionTimeout(1)", {}},
        {"return m:keyOfVersion()", {kVersionKey}},
        {"return m:keyOfVersion(nil)", {}},
        {"return m:keyOfDownloadedVersion()", {"downloaded-version-code324500635"}},
        {"return m:keyOfDownloadedVersion(1)", {}},
        {"return m:getVersion()", {"7"}},
        {"return m:getVersion(nil)", {}},
        {"return m:deleteVersion()", {}, "return m:getVersion()", {""}},
        {"return m:deleteVersion(1)", {}, "return m:getVersion()", {"7"}},
        {"return m:getStoragePath()", {"/st/"}},
        {"return m:getStoragePath(1)", {}},
        {"return m:getPackageUrl()", {"abc"}},
        {"return m:getPackageUrl('x')", {}},
        {"return m:getVersionFileUrl()", {""}},
        {"return m:getVersionFileUrl(1)", {}},
        {"return m:getAssetsManagerLog()", {"line one"}},
        {"return m:getAssetsManagerLog(1)", {}},
        {"return cc.AssetsManager:getAssetsManagerLog()", {"line one"}},
        {"return cc.AssetsManager.getAssetsManagerLog(nil)", {"line one"}},
        {"return cc.AssetsManager.getAssetsManagerLog(42)", {"line one"}},
        {"return m:checkUpdate()", {"false"}},
        {"return m:checkUpdate(1)", {}},
        {"return m:update(1)", {}, "return m:getAssetsManagerLog()", {"line one"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        UserDefault::getInstance()->setStringForKey(kVersionKey, "7");
        // Remade in every case, since a setter in the previous case changed the old manager.
        values("m = cc.AssetsManager:new('abc', '', '/st') m:setConnectionTimeout(9)");
        extension::appendAssetsManagerLog("line one");
        Outcome outcome = run(c.call);
        ASSERT_TRUE(outcome.ok) << outcome.error;
        EXPECT_EQ(outcome.values, c.results);
        if (c.check) {
            EXPECT_EQ(values(c.check), c.checked);
        }
    }
}

// A log of 20,000 CRLF lines reaches the script byte for byte through both the method and the
// class form. Reading it twice gives the same text, so a read does not empty it.
TEST_F(BindingTest, TheLogReachesTheScriptWholeAndStaysAsItWas) {
    values("m = cc.AssetsManager:new()");
    std::string log;
    for (int i = 0; i < 20000; ++i) log += "line " + std::to_string(i) + "\r\n";
    extension::appendAssetsManagerLog(log.c_str());
    EXPECT_EQ(values("return m:getAssetsManagerLog()"), Values{log});
    EXPECT_EQ(values("return cc.AssetsManager:getAssetsManagerLog()"), Values{log});
}

// new accepts up to three arguments, each a string, a number or nil. Numbers become text (5
// becomes '5') and nil leaves a field empty, while a boolean, a table or a fourth argument makes
// nothing. A storage path that already ends in a slash gets no second one. Each manager made
// starts with one reference and an empty log.
TEST_F(BindingTest, NewTakesUpToThreeStringsAndMakesNoManagerOtherwise) {
    struct Case {
        const char* arguments;
        bool made;
        Values fields = {};  // package URL, version-file URL, storage path
    } cases[] = {
        {"", true, {"", "", ""}},
        {"'p'", true, {"p", "", ""}},
        {"'p', 'v'", true, {"p", "v", ""}},
        {"'p', 'v', 's'", true, {"p", "v", "s/"}},
        {"nil, 5, 's/'", true, {"", "5", "s/"}},
        {"'p', 'v', 's', 'x'", false},
        {"'p', true", false},
        {"{}", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        extension::appendAssetsManagerLog("marker");
        Values made = values(std::string("n = cc.AssetsManager:new(") + c.arguments + ") return n");
        if (!c.made) {
            EXPECT_EQ(made, Values{"nil"});
            // a manager made would have emptied the log
            EXPECT_EQ(extension::copyAssetsManagerLog().find("marker"), 0u);
            continue;
        }
        EXPECT_EQ(made, Values{"<cc.AssetsManager>"});
        EXPECT_EQ(values("return n:getPackageUrl(), n:getVersionFileUrl(), n:getStoragePath()"), c.fields);
        EXPECT_EQ(values("return n:getReferenceCount()"), Values{"1"});
        EXPECT_EQ(extension::copyAssetsManagerLog(), "");
    }
    // Called with a dot there is no self, and nothing is made or returned.
    EXPECT_EQ(values("return cc.AssetsManager.new()"), Values{});
}

// The first three calls have five arguments, seven arguments and a table argument, and each
// returns nothing.
TEST_F(BindingTest, CreateTakesExactlySixArgumentsAndIgnoresTheLastThree) {
    EXPECT_EQ(values("return cc.AssetsManager:create('p', 'v', 's', 1, 2)"), Values{});
    EXPECT_EQ(values("return cc.AssetsManager:create('p', 'v', 's', 1, 2, 3, 4)"), Values{});
    EXPECT_EQ(values("return cc.AssetsManager:create('p', {}, 's', 1, 2, 3)"), Values{});

    // The URL's port comes from closedPort; the check below fails and posts an error.
    std::string url = "http://127.0.0.1:" + std::to_string(testsupport::closedPort()) + "/version";
    // The retain keeps m alive across the frames below, and the release at the end gives it back.
    values("calls = {}\n"
           "local function note(name) return function(...) calls[#calls + 1] = name end end\n"
           "m = cc.AssetsManager:create('p', '" + url + "', '/st', note('a'), note('b'), note('c'))\n"
           "m:retain()");
    EXPECT_EQ(values("return tolua.type(m), m:getVersionFileUrl(), m:getStoragePath()"),
              (Values{"cc.AssetsManager", url, "/st/"}));
    EXPECT_EQ(values("return m:checkUpdate()"), Values{"false"});
    frame();  // the posted network error reaches the factory's empty callbacks only
    EXPECT_EQ(values("return #calls"), Values{"0"});

    // Replacing the factory's handlers with a script handler for kind 2 makes the same failure
    // reach the script, with code 1.
    values("m:setDelegate(function(code) calls[#calls + 1] = 'error ' .. code end, 2)");
    values("m:checkUpdate()");
    frame();
    EXPECT_EQ(values("return unpack(calls)"), Values{"error 1"});
    values("m:release()");
}

// The kind is converted to a whole number: 0 is progress, 1.7 becomes 1 for success, '2' becomes 2
// for errors, and the handlers for 3 and -1 are never called. A second function for kind 0
// replaces the first. Traced: progress gets one argument, 42, a whole number; success gets none;
// each error gets its code as a number.
TEST_F(BindingTest, HandlersReceiveTheirEventsByKind) {
    values("m = cc.AssetsManager:new('p') m:retain() got = {}\n"
           "local function note(text) got[#got + 1] = text end\n"
           "m:setDelegate(function() note('replaced progress') end, 0)\n"
           "m:setDelegate(function(...) local p = ... note('progress ' .. select('#', ...) .. ' ' .. p .. ' ' .. tostring(p == math.floor(p))) end, 0)\n"
           "m:setDelegate(function(...) note('success ' .. select('#', ...)) end, 1.7)\n"
           "m:setDelegate(function(...) note('error ' .. select('#', ...) .. ' ' .. (...)) end, '2')\n"
           "m:setDelegate(function() note('kind 3') end, 3)\n"
           "m:setDelegate(function() note('kind -1') end, -1)\n");
    auto* delegate = manager()->getDelegate();
    ASSERT_NE(dynamic_cast<LuaAssetsManagerDelegateProtocol*>(delegate), nullptr);
    int top = lua_gettop(L);
    delegate->onProgress(42);
    delegate->onSuccess();
    delegate->onError(AssetsManager::ErrorCode::HTTP_ERROR);
    delegate->onError(AssetsManager::ErrorCode::CREATE_FILE);
    // Calling the delegate from C leaves the Lua stack as it was.
    EXPECT_EQ(lua_gettop(L), top);
    EXPECT_EQ(values("return unpack(got)"), (Values{"progress 1 42 true", "success 0", "error 1 4", "error 1 0"}));

    // one script delegate per manager, whatever the number of registrations
    EXPECT_EQ(values("return tolua.type(m:getUserObject()), m:getUserObject():getReferenceCount()"),
              (Values{"cc.Ref", "1"}));
    values("m:release()");
}

// One argument or three arguments register nothing: there is no user object and no delegate.
TEST_F(BindingTest, SetDelegateNeedsTwoArgumentsAndKeepsOnlyFunctions) {
    values("m = cc.AssetsManager:new('p') m:retain() got = 0");
    EXPECT_EQ(values("m:setDelegate(function() got = got + 1 end) return m:setDelegate(function() got = got + 1 end, 0, 1)"),
              Values{});
    EXPECT_EQ(values("return m:getUserObject()"), Values{"nil"});
    EXPECT_EQ(manager()->getDelegate(), nullptr);

    // the delegate is made even when the handler is not a function
    EXPECT_EQ(values("return m:setDelegate('not a function', 0)"), Values{});
    ASSERT_NE(manager()->getDelegate(), nullptr);
    // A delegate holding a string handler does nothing on progress.
    manager()->getDelegate()->onProgress(5);
    values("m:setDelegate(function() got = got + 1 end, 0)");
    manager()->getDelegate()->onProgress(5);
    values("m:setDelegate(nil, 0)");  // clears it again
    manager()->getDelegate()->onProgress(5);
    // Only the call made while the function was set counted, so got is 1.
    EXPECT_EQ(values("return got"), Values{"1"});
    values("m:release()");
}

// Replacing m's user object with a Node ends the delegate stored there, and the manager stops
// pointing at it.
TEST_F(BindingTest, ADelegateEndedByAnotherUserObjectIsNeverCalledAgain) {
    values("m = cc.AssetsManager:new('p') m:retain() got = 0\n"
           "m:setDelegate(function() got = got + 1 end, 1)\n"
           "m:setUserObject(cc.Node:create())");
    EXPECT_EQ(manager()->getDelegate(), nullptr);
    // a new registration makes a new delegate
    values("m:setDelegate(function() got = got + 10 end, 1)");
    ASSERT_NE(manager()->getDelegate(), nullptr);
    // Only the new handler runs, so got becomes 10, not 11.
    manager()->getDelegate()->onSuccess();
    EXPECT_EQ(values("return got"), Values{"10"});
    values("m:release()");
}

TEST_F(BindingTest, DelegatesAndManagersEndInAnyOrderWithoutFaults) {
    // a manager made by create whose factory delegate was replaced
    values("c = cc.AssetsManager:create('p', 'v', 's', 1, 2, 3) c:setDelegate(function() end, 0)");
    frame();
    // After the frame c is gone, and its method returns nothing.
    EXPECT_EQ(values("return c:getPackageUrl()"), Values{});

    // the script keeps the delegate beyond its manager
    values("m = cc.AssetsManager:new('p') m:setDelegate(function() end, 0) d = m:getUserObject() d:retain()");
    // The raw pointer is kept so the handler table can be queried after the delegate has ended.
    void* delegate = object("d");
    frame();
    // The frame ended m, which the script never retained. d, which the script did retain, lives on
    // with a count of 1 and its progress handler still registered.
    EXPECT_EQ(values("return d:getReferenceCount(), m:getPackageUrl()"), Values{"1"});
    EXPECT_NE(ScriptHandlerMgr::getInstance()->getObjectHandler(delegate, ScriptHandlerMgr::HandlerType::ASSETSMANAGER_PROGRESS), 0);
    values("d:release()");
    // Releasing the last reference ends d, and its handlers are removed with it.
    EXPECT_EQ(values("return d:getReferenceCount()"), Values{});
    EXPECT_EQ(ScriptHandlerMgr::getInstance()->getObjectHandler(delegate, ScriptHandlerMgr::HandlerType::ASSETSMANAGER_PROGRESS), 0);

    // a handler that ends the manager, and with it the delegate that called it
    values("m = cc.AssetsManager:new('p') m:retain() m:setDelegate(function() m:release() done = true end, 1)");
    frame();
    manager()->getDelegate()->onSuccess();
    EXPECT_EQ(values("return done, m:getPackageUrl()"), Values{"true"});
}

// 18 methods, 7 first arguments and 13 argument lists make 1638 calls under pcall, and each one
// must succeed. The first arguments include a freed manager, a Node, a number and text.
TEST_F(BindingTest, EveryMethodTakesAnyArgumentsWithoutFaultOrError) {
    const char* methods[] = {"new", "setStoragePath", "getAssetsManagerLog", "keyOfVersion", "setPackageUrl",
                             "checkUpdate", "keyOfDownloadedVersion", "getStoragePath", "update",
                             "setConnectionTimeout", "setVersionFileUrl", "getPackageUrl", "getConnectionTimeout",
                             "getVersion", "getVersionFileUrl", "deleteVersion", "create", "setDelegate"};
    const char* firsts[] = {"m", "cc.AssetsManager", "5", "nil", "dead", "cc.Node:create()", "'text'"};
    const char* argumentLists[] = {"", "nil", "1", "-1.5", "'s'", "true", "{}", "print", "m", "1, 2",
                                   "'a', 'b', 'c'", "'a', 'b', 'c', 1, 2, 3", "nil, nil, nil, nil, nil, nil, nil"};
    values("m = cc.AssetsManager:new() m:retain() dead = cc.AssetsManager:new('gone')");
    frame();
    // dead was never retained, so the frame ended it, and its value now reads null.
    ASSERT_EQ(object("dead"), nullptr);
    for (const char* method : methods) {
        for (const char* first : firsts) {
            for (const char* arguments : argumentLists) {
                // For example "return pcall(cc.AssetsManager.getVersion, 5, 1, 2)"; with an empty
                // list no comma follows the first argument.
                std::string call = std::string("return pcall(cc.AssetsManager.") + method + ", " + first +
                                   (*arguments ? ", " : "") + arguments + ")";
                SCOPED_TRACE(call);
                Values results = values(call);
                ASSERT_FALSE(results.empty());
                EXPECT_EQ(results[0], "true") << (results.size() > 1 ? results[1] : "");
                std::string name = method;
                // new, create and getAssetsManagerLog do not work on the first argument. Every
                // other method, given anything but the live m, returns nothing, so pcall's true is
                // the only result.
                bool readsObject = name != "new" && name != "create" && name != "getAssetsManagerLog";
                if (readsObject && std::string(first) != "m") {
                    EXPECT_EQ(results.size(), 1u);
                }
            }
        }
    }
    values("m:release()");
}

// a holds m as its user object, so m has two references, its own and a's. The value from
// getUserObject is the same value as m and is typed by the object's run-time class, not by Ref.
TEST_F(BindingTest, AnObjectHasOneScriptValueTypedByItsRunTimeClass) {
    EXPECT_EQ(values("a = cc.Node:create() m = cc.AssetsManager:new() a:setUserObject(m)\n"
                     "return rawequal(a:getUserObject(), m), rawequal(a:getUserObject(), a:getUserObject()), "
                     "tolua.type(a:getUserObject()), m:getReferenceCount()"),
              (Values{"true", "true", "cc.AssetsManager", "2"}));
    // a value that the script dropped is made again for the living object
    values("a:setUserObject(cc.Node:create())");
    // Once the Node's script value is dropped and collected, a new value is made for the
    // still-living object, again typed cc.Node.
    run("collectgarbage() collectgarbage()");
    EXPECT_EQ(values("return tolua.type(a:getUserObject()), a:getUserObject():getReferenceCount()"),
              (Values{"cc.Node", "2"}));
    // cc.Node carries retain, getReferenceCount and getUserObject.
    EXPECT_EQ(values("return cc.Node.retain ~= nil, cc.Node.getReferenceCount ~= nil, cc.Node.getUserObject ~= nil"),
              (Values{"true", "true", "true"}));
}

// Once n is freed, its methods return nothing and tolua.cast gives nil. Only passing n as an
// argument raises an error, one that names setUserObject.
TEST_F(BindingTest, AFreedObjectsValueDoesNothing) {
    values("n = cc.Node:create() n:retain()");
    frame();
    // After the frame, only the script's retain is left.
    EXPECT_EQ(values("return n:getReferenceCount()"), Values{"1"});
    EXPECT_EQ(values("return n:release()"), Values{});
    EXPECT_EQ(object("n"), nullptr);
    EXPECT_EQ(values("return n:release()"), Values{});
    EXPECT_EQ(values("return n:retain()"), Values{});
    EXPECT_EQ(values("return n:getReferenceCount()"), Values{});
    EXPECT_EQ(values("return n:getUserObject()"), Values{});
    EXPECT_EQ(values("return n:setUserObject(cc.Node:create())"), Values{});
    EXPECT_EQ(values("return tolua.cast(n, 'cc.Node')"), Values{"nil"});
    Outcome asUserObject = run("cc.Node:create():setUserObject(n)");
    EXPECT_FALSE(asUserObject.ok);
    EXPECT_NE(asUserObject.error.find("setUserObject"), std::string::npos) << asUserObject.error;

    // an object made later at the same address gets a value of its own
    for (int i = 0; i < 200; ++i) {
        values("n = cc.Node:create() n:retain()");
        frame();
        values("n:release()");
        EXPECT_EQ(values("x = cc.Node:create() return x:getReferenceCount(), rawequal(x, n)"), (Values{"1", "false"}));
        frame();
    }
}

// Only a reference that the script took with retain can be given back: any other one
// belongs to the pool or to an owner, which would be left a freed object.
TEST_F(BindingTest, ReleasingAReferenceTheScriptDidNotRetainIsAScriptError) {
    // The references here were not taken by this script: the pool's, a holder's, the manager's on
    // its delegate, and one whose retain was already given back.
    struct Case {
        const char* setup;
        const char* count;  // of x, unchanged by the failed release
    } cases[] = {
        {"x = cc.Node:create()", "1"},
        {"a = cc.Node:create() x = cc.Node:create() a:setUserObject(x)", "2"},
        {"m = cc.AssetsManager:new('p') m:setDelegate(function() end, 0) x = m:getUserObject()", "1"},
        {"x = cc.Node:create() x:retain() x:release()", "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setup);
        values(c.setup);
        Outcome outcome = run("x:release()");
        EXPECT_FALSE(outcome.ok);
        // The failed release names the autorelease pool in its error and leaves the count
        // unchanged.
        EXPECT_NE(outcome.error.find("autorelease pool"), std::string::npos) << outcome.error;
        EXPECT_EQ(values("return x:getReferenceCount()"), Values{c.count});
        frame();  // the owners end and release what they hold
        EXPECT_EQ(object("x"), nullptr);
    }
    // what the script retained it gives back, once
    values("y = cc.Node:create() y:retain() y:retain()");
    frame();
    EXPECT_EQ(values("y:release() return y:getReferenceCount()"), Values{"1"});
    values("y:release()");
    EXPECT_EQ(object("y"), nullptr);
}

// Lua's collector would free() the object while its reference count still keeps it.
TEST_F(BindingTest, LuaNeverTakesOwnershipOfAnEngineObject) {
    // takeownership refuses engine objects and other values alike, giving false each time.
    EXPECT_EQ(values("n = cc.Node:create() n:retain() m = cc.AssetsManager:new('p')\n"
                     "return tolua.takeownership(n), tolua.takeownership(m), tolua.takeownership({})"),
              (Values{"false", "false", "false"}));
    // With m's value collected and a frame run, n, which the script retained, still has its one
    // reference.
    run("m = nil collectgarbage() collectgarbage()");
    frame();
    EXPECT_EQ(values("return n:getReferenceCount()"), Values{"1"});
    values("n:release()");
}

// Casting to a short class name the object belongs to ('Node' for a manager) returns the same
// value, still typed by its run-time class. Casting to a class it does not belong to, to an
// unknown class, or casting a non-object gives nil. Casting to Ref keeps the Node type.
TEST_F(BindingTest, CastChecksTheObjectsClass) {
    values("m = cc.AssetsManager:new('p') n = cc.Node:create()");
    EXPECT_EQ(values("local c = tolua.cast(m, 'Node') return rawequal(c, m), tolua.type(c), c:getPackageUrl()"),
              (Values{"true", "cc.AssetsManager", "p"}));
    EXPECT_EQ(values("return rawequal(tolua.cast(m, 'cc.AssetsManager'), m)"), Values{"true"});
    EXPECT_EQ(values("return tolua.cast(n, 'AssetsManager'), tolua.cast(n, 'cc.AssetsManager')"),
              (Values{"nil", "nil"}));
    EXPECT_EQ(values("return tolua.cast(n, 'NoSuchClass'), tolua.cast(5, 'Node'), tolua.type(tolua.cast(n, 'Ref'))"),
              (Values{"nil", "nil", "cc.Node"}));
}
