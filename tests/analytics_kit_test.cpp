/*
 * Tests that drive AnalyticsKit's shared instance and read back the JSON-lines file it appends
 * under a fresh temporary home directory. The fixture points the kit at that directory before each
 * test and deletes it afterwards, so each test starts with no events file. onlyNewEvent is the
 * main check: it expects exactly one new line per call, validates and strips the leading time
 * field, and returns the rest for exact comparison. It counts consumed lines in seen_, so events
 * must be checked in the order they were made.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "kits/analytics/AnalyticsKit.h"

namespace fs = std::filesystem;
using kits::analytics::AnalyticsKit;

namespace {

class AnalyticsKitTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X's in place and creates the directory, so the pattern must be
        // a writable array, not a string literal.
        char pattern[] = "/tmp/tolvo-analytics-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        home_ = pattern;
        // The kit is a process-wide singleton, so redirecting its home here, before any call in
        // the test, is what keeps each test's file separate.
        AnalyticsKit::setHomeDirectory(home_.string());
    }

    // remove_all also clears anything a test put there, such as the file that blocks the Analytics
    // folder.
    void TearDown() override { fs::remove_all(home_); }

    fs::path eventsPath() const { return home_ / "Library" / "Analytics" / "events.jsonl"; }

    // Rereads the whole file on each call; a missing file gives an empty vector because getline
    // fails on an unopened stream.
    std::vector<std::string> lines() const {
        std::ifstream in(eventsPath(), std::ios::binary);
        std::vector<std::string> result;
        for (std::string line; std::getline(in, line);) result.push_back(line);
        return result;
    }

    // What follows the time in the only line written since the last call; checks the
    // time is this moment's unix time with milliseconds.
    std::string onlyNewEvent() {
        const auto now = [] {
            return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        };
        const std::vector<std::string> all = lines();
        // seen_ + 1 means exactly one line was appended since the previous check; seen_ advances
        // only when that holds.
        EXPECT_EQ(all.size(), seen_ + 1) << "one line per call";
        // Returning empty makes the caller's comparison fail instead of indexing past the end.
        if (all.size() != seen_ + 1) return {};
        const std::string line = all[seen_++];
        const std::string prefix = "{\"time\":";
        EXPECT_EQ(line.compare(0, prefix.size(), prefix), 0) << line;
        const char* start = line.c_str() + prefix.size();
        char* end = nullptr;
        // strtod leaves end on the first character after the number, which must be the comma
        // before "event".
        const double time = std::strtod(start, &end);
        EXPECT_EQ(*end, ',') << line;
        // The dot at index 10 requires a ten-digit seconds part, e.g. "1000000000.123"; only the
        // dot's position is checked, not the count of fraction digits.
        EXPECT_EQ(std::string(start, static_cast<const char*>(end)).find('.'), 10u) << "milliseconds: " << line;
        // Allows ten minutes between the kit's clock reading and this one.
        EXPECT_LE(std::abs(time - now()), 600.0) << line;
        // The result starts at that comma, which is why every expected string begins with ",".
        return std::string(end);
    }

    fs::path home_;
    std::size_t seen_ = 0;
};

TEST_F(AnalyticsKitTest, EachOperationWritesOneLineWithItsValues) {
    AnalyticsKit& kit = AnalyticsKit::sharedInstance();
    // Set by the setAccount case and dereferenced by the two cases after it, so the cases must run
    // in array order.
    kits::analytics::AnalyticsAccount* account = nullptr;
    // Each case pairs a call with its expected tail: nullopt arguments become null, 6.0 prints as
    // 6, and the minimum int is spelled -2147483647 - 1 because 2147483648 alone does not fit in
    // an int.
    const struct {
        const char* name;
        std::function<void()> call;
        std::string expected;
    } cases[] = {
        {"onStart", [&] { kit.onStart("app-1", "channel-7"); },
         R"(,"event":"onStart","appId":"app-1","channelId":"channel-7"})"},
        {"setAccount", [&] { account = kit.setAccount("acct-42"); }, R"(,"event":"setAccount","accountId":"acct-42"})"},
        {"setGameServer", [&] { account->setGameServer("s3"); },
         R"(,"event":"setGameServer","accountId":"acct-42","gameServer":"s3"})"},
        {"setLevel", [&] { account->setLevel(-2147483647 - 1); },
         R"(,"event":"setLevel","accountId":"acct-42","level":-2147483648})"},
        {"onChargeRequest", [&] { kit.onChargeRequest("o-1", "gems_60", 6.0, "CNY", 60.5, "alipay"); },
         R"(,"event":"onChargeRequest","orderId":"o-1","iapId":"gems_60","currencyAmount":6,)"
         R"("currencyType":"CNY","virtualCurrencyAmount":60.5,"paymentType":"alipay"})"},
        {"onChargeRequest absent", [&] { kit.onChargeRequest("o-2", std::nullopt, 0.99, std::nullopt, 0, std::nullopt); },
         R"(,"event":"onChargeRequest","orderId":"o-2","iapId":null,"currencyAmount":0.99,)"
         R"("currencyType":null,"virtualCurrencyAmount":0,"paymentType":null})"},
        {"onChargeSuccess", [&] { kit.onChargeSuccess("o-1"); }, R"(,"event":"onChargeSuccess","orderId":"o-1"})"},
        {"onReward", [&] { kit.onReward(100, "daily"); },
         R"(,"event":"onReward","virtualCurrencyAmount":100,"reason":"daily"})"},
        {"onReward absent", [&] { kit.onReward(-1.5, std::nullopt); },
         R"(,"event":"onReward","virtualCurrencyAmount":-1.5,"reason":null})"},
        {"onPurchase", [&] { kit.onPurchase("sword", 3, 9.989999771118164); },
         R"(,"event":"onPurchase","item":"sword","number":3,"price":9.989999771118164})"},
        {"onUse", [&] { kit.onUse("potion", 2147483647); },
         R"(,"event":"onUse","item":"potion","number":2147483647})"},
        {"onMissionBegin", [&] { kit.onMissionBegin("1-1"); }, R"(,"event":"onMissionBegin","mission":"1-1"})"},
        {"onMissionCompleted", [&] { kit.onMissionCompleted("1-1"); },
         R"(,"event":"onMissionCompleted","mission":"1-1"})"},
        {"onMissionFailed", [&] { kit.onMissionFailed("1-2", "timeout"); },
         R"(,"event":"onMissionFailed","mission":"1-2","cause":"timeout"})"},
        {"onMissionFailed absent", [&] { kit.onMissionFailed(std::nullopt, std::nullopt); },
         R"(,"event":"onMissionFailed","mission":null,"cause":null})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Runs the call and then checks it alone, so a case that writes zero or two lines is
        // reported under its own trace name.
        c.call();
        EXPECT_EQ(onlyNewEvent(), c.expected);
    }
}

TEST_F(AnalyticsKitTest, AccountsAreKeptPerIdForTheProcess) {
    AnalyticsKit& kit = AnalyticsKit::sharedInstance();
    // Three different ids, including an absent one, must give three accounts; asking for "a" again
    // must return the same pointer.
    auto* first = kit.setAccount("a");
    auto* other = kit.setAccount("b");
    auto* absent = kit.setAccount(std::nullopt);
    EXPECT_NE(first, other);
    EXPECT_EQ(kit.setAccount("a"), first);
    absent->setLevel(7);
    const std::vector<std::string> all = lines();
    // Four setAccount calls, the repeated "a" included, plus one setLevel make five lines; index 2
    // is the absent id and index 4 the level.
    ASSERT_EQ(all.size(), 5u);
    EXPECT_NE(all[2].find(R"("event":"setAccount","accountId":null})"), std::string::npos) << all[2];
    EXPECT_NE(all[4].find(R"("event":"setLevel","accountId":null,"level":7})"), std::string::npos) << all[4];
}

TEST_F(AnalyticsKitTest, StringsAreEscapedForJson) {
    const struct {
        const char* name;
        std::string in;
        std::string out;
    } cases[] = {
        {"quote and backslash", R"(say "hi" \o/)", R"("say \"hi\" \\o/")"},
        {"short escapes", "a\nb\rc\td\be\ff", R"("a\nb\rc\td\be\ff")"},
        {"other controls", std::string("nul\0one\x01us\x1f", 11), R"("nul\u0000one\u0001us\u001f")"},
        {"DEL passes", "x\x7fy", "\"x\x7fy\""},
        {"UTF-8 passes", "caf\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x8e\xae", "\"caf\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x8e\xae\""},
        {"stray bytes replaced", "a\xff" "b\x80", R"("a\ufffdb\ufffd")"},
        {"cut sequence replaced", "end\xe2\x9c", R"("end\ufffd\ufffd")"},
        {"overlong replaced", "\xc0\xaf", R"("\ufffd\ufffd")"},
        {"surrogate replaced", "\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
        {"empty", "", R"("")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AnalyticsKit::sharedInstance().onMissionBegin(c.in);
        EXPECT_EQ(onlyNewEvent(), R"(,"event":"onMissionBegin","mission":)" + c.out + "}");
    }
}

TEST_F(AnalyticsKitTest, DoublesReadBackExactly) {
    // Each value must parse back to the identical double, so the kit must print enough digits for
    // short decimals, repeating fractions, denormals and the largest finite value.
    const double values[] = {9.989999771118164,
                             0.1,
                             1.0 / 3.0,
                             -2.5e-8,
                             1e300,
                             std::numeric_limits<double>::denorm_min(),
                             std::numeric_limits<double>::max(),
                             123456789012345680.0};
    for (double value : values) {
        SCOPED_TRACE(value);
        AnalyticsKit::sharedInstance().onReward(value, "r");
        const std::string tail = onlyNewEvent();
        const std::string key = R"("virtualCurrencyAmount":)";
        const std::size_t at = tail.find(key);
        ASSERT_NE(at, std::string::npos) << tail;
        const char* text = tail.c_str() + at + key.size();
        char* end = nullptr;
        // Exact equality, not a tolerance, so any rounding in the written text fails here.
        EXPECT_EQ(std::strtod(text, &end), value) << tail;
        // The number must end right before the comma of the next field.
        EXPECT_EQ(*end, ',') << tail;
    }
    // JSON has no NaN or infinity.
    AnalyticsKit::sharedInstance().onPurchase("x", 1, std::nan(""));
    EXPECT_EQ(onlyNewEvent(), R"(,"event":"onPurchase","item":"x","number":1,"price":null})");
    AnalyticsKit::sharedInstance().onReward(-std::numeric_limits<double>::infinity(), "r");
    EXPECT_EQ(onlyNewEvent(), R"(,"event":"onReward","virtualCurrencyAmount":null,"reason":"r"})");
}

TEST_F(AnalyticsKitTest, AppendsToWhatIsAlreadyThere) {
    fs::create_directories(eventsPath().parent_path());
    // A prior line with its newline must survive untouched ahead of the new events.
    std::ofstream(eventsPath()) << "{\"earlier\":true}\n";
    AnalyticsKit::sharedInstance().onChargeSuccess("o-9");
    AnalyticsKit::sharedInstance().onChargeSuccess("o-10");
    const std::vector<std::string> all = lines();
    // One earlier line plus two events; the last one must carry o-10.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0], "{\"earlier\":true}");
    EXPECT_NE(all[2].find("\"o-10\""), std::string::npos);
}

// A last line cut by a kill or a full disk once swallowed the next event into itself.
TEST_F(AnalyticsKitTest, AnEventAfterACutLineStartsOnALineOfItsOwn) {
    fs::create_directories(eventsPath().parent_path());
    // No trailing newline: the file ends partway through a record.
    const std::string cut = R"({"time":1.000,"event":"onStart","appId":"a","channelId":"kuaiyo)";
    std::ofstream(eventsPath()) << "{\"earlier\":true}\n" << cut;
    ::testing::internal::CaptureStdout();
    AnalyticsKit::sharedInstance().onStart("app-1", "kuaiyong");
    AnalyticsKit::sharedInstance().onChargeSuccess("o-9");
    const std::string printed = ::testing::internal::GetCapturedStdout();
    // Two events are written, yet the notice is printed once, for the cut line found before the
    // first.
    EXPECT_EQ(printed, "analytics: " + eventsPath().string() +
                           " ends in a cut line; it stays, and the next record starts on a line of its own\n");
    const std::vector<std::string> all = lines();
    ASSERT_EQ(all.size(), 4u);
    // The cut text is kept as its own line, not repaired or removed.
    EXPECT_EQ(all[1], cut);
    // The new record begins a line of its own rather than continuing the cut one.
    EXPECT_EQ(all[2].rfind("{\"time\":", 0), 0u) << all[2];
    EXPECT_TRUE(all[2].ends_with(R"(,"event":"onStart","appId":"app-1","channelId":"kuaiyong"})")) << all[2];
    EXPECT_TRUE(all[3].ends_with(R"(,"event":"onChargeSuccess","orderId":"o-9"})")) << all[3];
}

TEST_F(AnalyticsKitTest, FileThatCannotBeOpenedDropsTheEventWithOneLine) {
    // A file where the folder should be.
    fs::create_directories(home_ / "Library");
    // A regular file named Analytics means the folder for events.jsonl cannot be made.
    std::ofstream(home_ / "Library" / "Analytics") << "in the way";

    ::testing::internal::CaptureStdout();
    AnalyticsKit::sharedInstance().onMissionBegin("1-1");
    const std::string printed = ::testing::internal::GetCapturedStdout();
    // The message names the path and then opens a parenthesis for the failure detail.
    EXPECT_EQ(printed.rfind("analytics: cannot open " + eventsPath().string() + " (", 0), 0u) << printed;
    // One line per dropped event, not repeated warnings.
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;

    // Once the way is clear, events are written again.
    fs::remove(home_ / "Library" / "Analytics");
    AnalyticsKit::sharedInstance().onMissionBegin("1-2");
    // The dropped event left no line, so with seen_ still zero the first line read is the 1-2
    // event.
    EXPECT_EQ(onlyNewEvent(), R"(,"event":"onMissionBegin","mission":"1-2"})");
}

}  // namespace
