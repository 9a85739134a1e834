// Logging in through the class-method bridge in the real host: scripts call MyPlatform,
// the console plays the player on the account kit's screens.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/DemoEvents.h"
#include "tests/support/TestSupport.h"

using testsupport::HostRun;
using testsupport::lines;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

const char* kPrelude = R"(
local B = LuaObjcBridge
function call(method, ...) return B.callStaticMethod("MyPlatform", method, ...) end
)";

class BridgeHostTest : public testing::Test {
protected:
    void game(const std::string& mainLua) { writeFile(dir / "game/src/main.lua", kPrelude + mainLua); }

    // --frames bounds a run whose script never ends it.
    HostRun host(const std::vector<std::string>& input) {
        return testsupport::runProgram(
            {TOLVO_BINARY, "--root", dir / "game", "--home", dir / "home", "--frames", "300"}, input);
    }

    TempDir dir;
};

// Index of the first line starting with `prefix` at or after `from`; -1 when none.
int find(const std::vector<std::string>& all, const std::string& prefix, int from = 0) {
    for (int i = from; i < static_cast<int>(all.size()); ++i)
        if (all[i].rfind(prefix, 0) == 0) return i;
    return -1;
}

const std::regex kLoginLine("login sessionId=[0-9a-f]{32}");

}  // namespace

// One whole session: the first-run request that finds no platform, a failed call with
// two values, the login screen, a login, a logout, and a quick login after it.
TEST_F(BridgeHostTest, LoginLogoutAndQuickLoginReachTheScriptHandlers) {
    game(R"(
print("first run", call("doLogin", nil))
print("name", call("getPlatformName", nil))
print("name", call("getPlatformName", nil))
local logins = 0
local function onLogin(t)
  logins = logins + 1
  local fields = {}
  for k, v in pairs(t) do fields[#fields + 1] = k .. "=" .. tostring(v) end
  print("login " .. table.concat(fields, ","))
  if logins == 1 then print("doLogout", call("doLogout", nil)) else os.exit(3) end
end
local function onLogout()
  print("logout handler")
  call("doLogin", nil)
end
print("initSDK", call("initSDK", {login = onLogin, logout = onLogout}))
print("positional", pcall(B.callStaticMethod, "MyPlatform", "initSDK", {print, print}))
function applicationOnActive()
  print("two values", call("doLogin"))
  print("then nil")
  print("doLogin", call("doLogin", nil))
end
)");
    HostRun run = host({"background", "foreground", "account login alice"});
    ASSERT_FALSE(run.timedOut) << run.output;
    EXPECT_EQ(run.status, 3) << run.output;
    auto out = lines(run.output);

    EXPECT_GE(find(out, "first run\ttrue\tnil"), 0) << run.output;
    EXPECT_EQ(std::count(out.begin(), out.end(), "name\ttrue\tkuaiyong"), 2) << run.output;
    EXPECT_GE(find(out, "initSDK\ttrue\tnil"), 0);
    EXPECT_GE(find(out, "positional\tfalse\tinvalid key to 'next'"), 0) << run.output;

    // Nothing reached the kit before the call with nil.
    int twoValues = find(out, "two values\tfalse\t-1");
    int thenNil = find(out, "then nil");
    ASSERT_GE(twoValues, 0) << run.output;
    EXPECT_EQ(find(out, "account:"), find(out, "account: login screen", thenNil)) << run.output;
    EXPECT_GT(find(out, "account:"), thenNil);
    EXPECT_GE(find(out, "doLogin\ttrue\tnil"), 0);

    int firstLogin = find(out, "login sessionId=");
    ASSERT_GE(firstLogin, 0) << run.output;
    EXPECT_TRUE(std::regex_match(out[firstLogin], kLoginLine)) << out[firstLogin];
    EXPECT_GT(firstLogin, find(out, "account: logged in as alice"));

    // doLogout: the kit's logout, then its user view; the handler at a later frame.
    int loggedOut = find(out, "account: logged out alice", firstLogin);
    int userView = find(out, "account: login screen", firstLogin);
    int handler = find(out, "logout handler");
    EXPECT_GE(loggedOut, 0) << run.output;
    EXPECT_GT(userView, loggedOut) << run.output;
    EXPECT_GT(handler, userView) << run.output;
    EXPECT_GE(find(out, "doLogout\ttrue\tnil"), 0);

    // The quick login reaches the handler as the login did, with a new token.
    int quick = find(out, "account: quick login as alice", handler);
    int secondLogin = find(out, "login sessionId=", firstLogin + 1);
    ASSERT_GT(secondLogin, quick) << run.output;
    EXPECT_TRUE(std::regex_match(out[secondLogin], kLoginLine)) << out[secondLogin];
    EXPECT_NE(out[secondLogin], out[firstLogin]);
}

TEST_F(BridgeHostTest, TheLastUserLogsInQuicklyAfterARestart) {
    game(R"(
call("initSDK", {login = function(t) print("login " .. #t.sessionId) os.exit(4) end})
function applicationOnActive() call("doLogin", nil) end
)");
    HostRun first = host({"background", "foreground", "account login bob"});
    ASSERT_EQ(first.status, 4) << first.output;
    HostRun second = host({"background", "foreground"});
    EXPECT_EQ(second.status, 4) << second.output;
    EXPECT_NE(second.output.find("account: quick login as bob\nlogin 32\n"), std::string::npos) << second.output;
}

// With only "login" given, the logout report is dropped: the next report the script
// sees is the quick login that was asked for after the logout.
TEST_F(BridgeHostTest, WithOnlyALoginHandlerLogoutsAreDropped) {
    game(R"(
local n = 0
call("initSDK", {login = function(t)
  n = n + 1
  print("login " .. n .. " " .. type(t) .. " " .. #t.sessionId)
  if n == 1 then
    call("doLogout", nil)
    call("doLogin", nil)
  else
    os.exit(5)
  end
end})
function applicationOnDeactive() end
function applicationOnActive() call("doLogin", nil) end
)");
    HostRun run = host({"background", "foreground", "account login carol"});
    EXPECT_EQ(run.status, 5) << run.output;
    EXPECT_NE(run.output.find("login 1 table 32\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("account: logged out carol\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("login 2 table 32\n"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("LUA ERROR"), std::string::npos) << run.output;
}

// Whatever the player types, and whatever the store holds, the host answers and goes on.
TEST_F(BridgeHostTest, BadAccountCommandsAndADamagedStoreAreAnsweredNotFatal) {
    writeFile(dir / "home/Library/AccountKit/accounts.sqlite3", std::string(3000, '\x5a'));
    game(R"(
call("initSDK", {login = function(t) print("login " .. #t.sessionId) os.exit(6) end})
function applicationOnActive() call("doLogin", nil) end
)");
    HostRun run = host({"account", "account fly", "account login dave", "account logout", "account login",
                        std::string("account login \xc3\xa9\x01"), "background", "foreground", "account login dave x",
                        "account login dave"});
    EXPECT_EQ(run.status, 6) << run.output;
    auto out = lines(run.output);
    // Each command got its line from the kit before the login went through.
    int answered = 0;
    for (const auto& line : out) answered += line.rfind("account: ", 0) == 0;
    EXPECT_GE(answered, 9) << run.output;
    EXPECT_GE(find(out, "login 32"), 0) << run.output;
}

// The demo game's events land in the home's analytics file, after the kit's start.
TEST_F(BridgeHostTest, TheDemoReportsItsEventsToTheAnalyticsKit) {
    ::unsetenv("TOLVO_DEMO_UPDATE_URL");  // no update run
    // The demo asks for the network state: with none, no name is looked up outside.
    HostRun run = testsupport::runProgram(
        {TOLVO_BINARY, "--root", TOLVO_DEMO_GAME, "--home", dir / "home", "--frames", "300", "--network", "none"},
        {"background", "foreground", "quit"});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("LUA ERROR"), std::string::npos) << run.output;
    EXPECT_EQ(testsupport::analyticsEvents(dir / "home"), testsupport::kDemoEvents) << run.output;
}
