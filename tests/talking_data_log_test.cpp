// TalkingDataLog driven by scripts through the class-method bridge; what reaches the
// analytics kit is read back from the kit's event lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/platform/PlatformBridgeMethods.h"
#include "engine/lua/LuaEngine.h"
#include "kits/analytics/AnalyticsKit.h"
#include "tests/support/TestSupport.h"

using namespace cocos2d;

namespace {

// td("setLevel", 12.7) calls setLevel with {["1"] = 12.7}; a nil leaves its key out.
const char* kHelpers = R"(
function args(...)
  local t = {}
  for i = 1, select('#', ...) do t[tostring(i)] = (select(i, ...)) end
  return t
end
function td(method, ...) return LuaObjcBridge.callStaticMethod("TalkingDataLog", method, args(...)) end
)";

class TalkingDataLogTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        home = new testsupport::TempDir();
        kits::analytics::AnalyticsKit::setHomeDirectory(home->path());
        L = LuaEngine::getInstance()->getLuaStack()->getLuaState();
        registerPlatformBridgeMethods();
        ASSERT_EQ(luaL_dostring(L, kHelpers), 0);
    }

    static void TearDownTestSuite() { delete home; }

    void SetUp() override { seen = allEvents().size(); }

    // What the bridge gave the script for td(call): "true nil" on success.
    static std::string call(const std::string& call) {
        const std::string code = "local ok, result = td(" + call + ") return tostring(ok) .. ' ' .. tostring(result)";
        std::string text = luaL_dostring(L, code.c_str()) == 0 ? "" : "error: ";
        text += lua_tostring(L, -1);
        lua_pop(L, 1);
        return text;
    }

    // Every event line, from "event" on (the time before it differs each run).
    static std::vector<std::string> allEvents() {
        std::vector<std::string> events;
        const std::string text = testsupport::readFile(*home / "Library/Analytics/events.jsonl");
        size_t start = 0;
        for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
            const std::string line = text.substr(start, end - start);
            const size_t event = line.find("\"event\"");
            events.push_back(event == std::string::npos ? line : line.substr(event));
        }
        return events;
    }

    // The events written since the last call (or the test's start).
    std::vector<std::string> newEvents() {
        std::vector<std::string> events = allEvents();
        events.erase(events.begin(), events.begin() + static_cast<long>(std::min(seen, events.size())));
        seen += events.size();
        return events;
    }

    // Calls the method with the script's values and returns the one event it wrote.
    std::string report(const std::string& call) {
        EXPECT_EQ(TalkingDataLogTest::call(call), "true nil") << call;
        std::vector<std::string> events = newEvents();
        EXPECT_EQ(events.size(), 1u) << call;
        return events.empty() ? "" : events.back();
    }

    static lua_State* L;
    static testsupport::TempDir* home;
    size_t seen = 0;
};

lua_State* TalkingDataLogTest::L = nullptr;
testsupport::TempDir* TalkingDataLogTest::home = nullptr;

}  // namespace

// First in the file: ctest runs each test in a process of its own, and so does this
// one when the whole file runs at once.
TEST_F(TalkingDataLogTest, GameServerAndLevelBeforeAnyAccountReportNothing) {
    EXPECT_EQ(call("'setLevel', 5"), "true nil");
    EXPECT_EQ(call("'setGameServer', 's1'"), "true nil");
    EXPECT_TRUE(newEvents().empty());

    EXPECT_EQ(report("'setAccount', 'acct-1'"), R"("event":"setAccount","accountId":"acct-1"})");
    EXPECT_EQ(report("'setLevel', 5"), R"("event":"setLevel","accountId":"acct-1","level":5})");
}

TEST_F(TalkingDataLogTest, EachMethodMakesOneKitCallWithItsKeysInTheKitsOrder) {
    const struct {
        const char* call;
        const char* event;
    } cases[] = {
        {"'setAccount', 'acct-1'", R"("event":"setAccount","accountId":"acct-1"})"},
        {"'setGameServer', 's1'", R"("event":"setGameServer","accountId":"acct-1","gameServer":"s1"})"},
        {"'setLevel', 12.7", R"("event":"setLevel","accountId":"acct-1","level":12})"},
        {"'setLevel'", R"("event":"setLevel","accountId":"acct-1","level":0})"},
        {"'doChargeRequest', 'o-1', 'gems_60', 9.99, 600, 'alipay'",
         R"("event":"onChargeRequest","orderId":"o-1","iapId":"gems_60","currencyAmount":9.989999771118164,)"
         R"("currencyType":"CNY","virtualCurrencyAmount":600,"paymentType":"alipay"})"},
        // The table can't change the currency.
        {"'doChargeRequest', 'o-2', 'gems_60', '9.99', '600.5', 'alipay', 'USD'",
         R"("event":"onChargeRequest","orderId":"o-2","iapId":"gems_60","currencyAmount":9.99,)"
         R"("currencyType":"CNY","virtualCurrencyAmount":600.5,"paymentType":"alipay"})"},
        {"'doChargeRequest'",
         R"("event":"onChargeRequest","orderId":null,"iapId":null,"currencyAmount":0,)"
         R"("currencyType":"CNY","virtualCurrencyAmount":0,"paymentType":null})"},
        {"'onChargeSuccess', 'o-1'", R"("event":"onChargeSuccess","orderId":"o-1"})"},
        {"'onReward', 50, 'daily'", R"("event":"onReward","virtualCurrencyAmount":50,"reason":"daily"})"},
        {"'onPurchase', 'sword', 3, 9.99",
         R"("event":"onPurchase","item":"sword","number":3,"price":9.989999771118164})"},
        {"'onUse', 'potion', 2", R"("event":"onUse","item":"potion","number":2})"},
        {"'onMissionBegin', '1-1'", R"("event":"onMissionBegin","mission":"1-1"})"},
        {"'onMissionComplete', '1-1'", R"("event":"onMissionCompleted","mission":"1-1"})"},
        {"'onMissionFailed', '1-2', 'timeout'", R"("event":"onMissionFailed","mission":"1-2","cause":"timeout"})"},
        {"'onMissionFailed', '1-2'", R"("event":"onMissionFailed","mission":"1-2","cause":null})"},
    };
    for (const auto& c : cases) EXPECT_EQ(report(c.call), c.event) << c.call;
}

TEST_F(TalkingDataLogTest, ALaterAccountTakesTheLaterSetters) {
    report("'setAccount', 'first'");
    report("'setAccount', 'second'");
    EXPECT_EQ(report("'setGameServer', 's2'"), R"("event":"setGameServer","accountId":"second","gameServer":"s2"})");
    EXPECT_EQ(report("'setLevel', 9"), R"("event":"setLevel","accountId":"second","level":9})");
    report("'setAccount', 'first'");
    EXPECT_EQ(report("'setLevel', 3"), R"("event":"setLevel","accountId":"first","level":3})");
}

// The integer (key "2") and decimal (key "3") readings of whatever a script passes.
TEST_F(TalkingDataLogTest, IntegersAndDecimalsFromNumbersAndStrings) {
    const struct {
        const char* value;
        const char* number;
        const char* price;
    } cases[] = {
        {"'  -42abc'", "-42", "-42"},
        {"'+7'", "7", "7"},
        {"'abc'", "0", "0"},
        {"'1e3'", "1", "1000"},
        {"''", "0", "0"},
        {"'9.99'", "9", "9.99"},
        {"12.7", "12", "12.699999809265137"},
        {"-12.7", "-12", "-12.699999809265137"},
        {"nil", "0", "0"},
        {"true", "1", "1"},
        {"false", "0", "0"},
        // Beyond the 32-bit range the integer saturates; NaN gives 0.
        {"3e10", "2147483647", "30000001024"},
        {"-3e10", "-2147483648", "-30000001024"},
        {"1e39", "2147483647", "null"},
        {"-1e39", "-2147483648", "null"},
        {"0/0", "0", "null"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(report(std::string("'onPurchase', 'gem', ") + c.value + ", " + c.value),
                  std::string(R"("event":"onPurchase","item":"gem","number":)") + c.number + ",\"price\":" +
                      c.price + "}")
            << c.value;
    }
}

// The kit takes text: a number reaches it as its text, a table (which the bridge
// leaves out) as no object.
TEST_F(TalkingDataLogTest, ObjectsOfAnyScriptTypeReachTheKitAsText) {
    const struct {
        const char* value;
        const char* mission;
    } cases[] = {
        {"12345", R"("12345")"},
        {"9.99", R"("9.99")"},
        {"-0.5", R"("-0.5")"},
        {"123456789", R"("123456792")"},  // as the bridge's float holds it
        {"true", R"("1")"},
        {"1e39", R"("inf")"},
        {"{}", "null"},
        {"'caf\\195\\169'", "\"caf\xc3\xa9\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(report(std::string("'onMissionFailed', ") + c.value + ", " + c.value),
                  std::string(R"("event":"onMissionFailed","mission":)") + c.mission + ",\"cause\":" + c.mission +
                      "}")
            << c.value;
    }
    // A function arrives as its handler reference.
    const std::string event = report("'onMissionBegin', print");
    EXPECT_TRUE(event.starts_with(R"("event":"onMissionBegin","mission":")")) << event;
    EXPECT_NE(event.find_first_of("123456789"), std::string::npos) << event;
}
