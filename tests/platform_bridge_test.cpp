// MyPlatform and the channel adapter, driven from this process: the adapter's kit
// callbacks are called directly, as the kit would, so any token can be tried.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "bridge/platform/Kuaiyong.h"
#include "bridge/platform/MyPlatform.h"
#include "bridge/platform/PlatformBridgeMethods.h"
#include "engine/lua/BridgeClassRegistry.h"
#include "engine/lua/LuaEngine.h"
#include "kits/account/AccountKit.h"
#include "kits/analytics/AnalyticsKit.h"
#include "tests/support/TestSupport.h"

using namespace cocos2d;
using kits::account::AccountKit;

namespace {

// Handlers that record each call in globals the test reads back.
const char* kHandlers = R"(
calls = {}
function record(kind) return function(t)
  calls[#calls + 1] = kind .. (t == nil and "" or ":" .. tostring(t.sessionId))
end end
function initSDK(t) return LuaObjcBridge.callStaticMethod("MyPlatform", "initSDK", t) end
)";

// The state is shared by the whole suite: the engine's single Lua state, accounts held in memory,
// and analytics written under a temporary directory.
class PlatformBridgeTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        home = new testsupport::TempDir();
        AccountKit::setHomeDirectory("");  // accounts in memory
        kits::analytics::AnalyticsKit::setHomeDirectory(home->path());
        L = LuaEngine::getInstance()->getLuaStack()->getLuaState();
        // Bridge methods are registered before initPlatform. The Probe method lets a Lua handler
        // read the kit's current loginOption.
        registerPlatformBridgeMethods();
        BridgeClassRegistry::getInstance().addClassMethod(
            "Probe", "loginOption",
            BridgeClassRegistry::Method([] { return BridgeResult::intValue(AccountKit::sharedInstance().loginOption()); }));
        MyPlatform::initPlatform();
        adapter = Kuaiyong::create();  // a second adapter, now the kit's delegate, for the test to drive
    }

    static void TearDownTestSuite() {
        // The delegate is cleared so the kit holds no pointer to the adapter once the suite ends.
        AccountKit::sharedInstance().setDelegate(nullptr);
        delete home;
    }

    // Reloading the handlers for each test resets calls and redefines record and initSDK.
    void SetUp() override { ASSERT_EQ(luaL_dostring(L, kHandlers), 0); }

    // Being a helper, a failed ASSERT here returns from script only, and the test goes on. The Lua
    // error text is printed with the failure.
    static void script(const char* code) { ASSERT_EQ(luaL_dostring(L, code), 0) << lua_tostring(L, -1); }

    // Pops the joined text so the stack ends as it began;
    // WithoutAHandlerAReportRunsNothingAndLeavesTheStack checks the height afterwards.
    static std::string calls() {
        script("return table.concat(calls, ' ')");
        std::string text = lua_tostring(L, -1);
        lua_pop(L, 1);
        return text;
    }

    static lua_State* L;
    static Kuaiyong* adapter;
    static testsupport::TempDir* home;
};

lua_State* PlatformBridgeTest::L = nullptr;
Kuaiyong* PlatformBridgeTest::adapter = nullptr;
testsupport::TempDir* PlatformBridgeTest::home = nullptr;

}  // namespace

TEST_F(PlatformBridgeTest, TheTokenReachesTheLoginHandlerOnlyWhenPlainAscii) {
    script("initSDK({login = record('login'), logout = record('logout')})");
    struct Case {
        std::string token;
        std::string session;
    } cases[] = {
        {"0a1b2c3d", "0a1b2c3d"},
        {"t\xc3\xb6ken", ""},
        {"\xff", ""},
        {"\x7f~ !", "\x7f~ !"},
        {"", ""},
    };
    // Each token goes through both login callbacks. Tokens with a byte of 0x80 or above reach the
    // handler as an empty session, while 0x7f, spaces and punctuation pass unchanged.
    for (const auto& c : cases) {
        script("calls = {}");
        adapter->loginCallBack(c.token);
        adapter->quickLogCallBack(c.token);
        EXPECT_EQ(calls(), "login:" + c.session + " login:" + c.session) << c.token;
    }
    script("calls = {}");
    // "login:" with nothing after it means sessionId arrived as an empty string; a nil would have
    // recorded "login:nil".
    MyPlatform::onPlatformLogin(0, "", std::nullopt);
    EXPECT_EQ(calls(), "login:");
}

TEST_F(PlatformBridgeTest, WithoutAHandlerAReportRunsNothingAndLeavesTheStack) {
    script("initSDK({})");
    // A marker below the callbacks' work shows that they neither pop nor leave values behind.
    lua_pushstring(L, "below");
    adapter->loginCallBack("abc");
    adapter->logOutCallBack("");
    adapter->userLoginOut("");
    ASSERT_EQ(lua_gettop(L), 1);
    EXPECT_STREQ(lua_tostring(L, 1), "below");
    lua_settop(L, 0);

    // Only "login": logouts are dropped, logins still arrive.
    script("initSDK({login = record('login')})");
    adapter->logOutCallBack("");
    adapter->loginCallBack("abc");
    EXPECT_EQ(calls(), "login:abc");
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(PlatformBridgeTest, ALaterInitSdkReplacesBothHandlers) {
    script("initSDK({login = record('first'), logout = record('first-out')})");
    // The second call gives no logout handler, yet the first one's is gone too, so only "second:t"
    // is recorded.
    script("initSDK({login = record('second')})");
    adapter->loginCallBack("t");
    adapter->logOutCallBack("");
    EXPECT_EQ(calls(), "second:t");
}

TEST_F(PlatformBridgeTest, TheLoginOptionIsSetBeforeTheLogoutHandlerRuns) {
    script(R"(initSDK({logout = function()
        local ok, option = LuaObjcBridge.callStaticMethod("Probe", "loginOption", nil)
        calls[#calls + 1] = "option " .. tostring(option)
    end}))");
    // Starting from 0 makes the recorded "option 1" show that the logout path changed the option
    // before calling the handler.
    AccountKit::sharedInstance().setLoginOption(0);
    adapter->logOutCallBack("");
    EXPECT_EQ(calls(), "option 1");
}

TEST_F(PlatformBridgeTest, DoLogoutLogsOutThenShowsTheUserViewWithTheLoginOptionSet) {
    AccountKit& kit = AccountKit::sharedInstance();
    testing::internal::CaptureStdout();
    kit.loginWithLastUser();  // no last user yet: the login screen
    kit.handleConsoleCommand({"login", "alice"});
    kit.setLoginOption(0);
    script("LuaObjcBridge.callStaticMethod('MyPlatform', 'doLogout', nil)");
    std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(kit.loginOption(), 1);
    auto loggedOut = console.find("account: logged out alice");
    // Searching from the logout's position requires the login screen to appear after it. If the
    // logout is missing, searching from npos also gives npos.
    auto view = console.find("account: login screen", loggedOut);
    EXPECT_NE(loggedOut, std::string::npos) << console;
    EXPECT_NE(view, std::string::npos) << console;
}
