// The real host with something other than its store in a store's place: a link, a FIFO,
// a link to a device, a 64 GB file. It never writes through the link, never waits on the
// FIFO, never reads the huge file, and ends on "quit".
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <regex>

#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using testsupport::HostRun;
using testsupport::lines;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

const char kOutside[] = "someone else's file\n";

struct Place {
    const char* name;
    const char* path;  // in the home
};

const Place kPlaces[] = {
    {"the UserDefault store", "Library/Preferences/UserDefault.store"},
    {"the notification store", "Library/LocalNotifications.store"},
    {"the notification store's temporary file", "Library/LocalNotifications.store.tmp"},
    {"the analytics events", "Library/Analytics/events.jsonl"},
    {"the account store", "Library/AccountKit/accounts.sqlite3"},
};

enum class Kind { linkOutside, fifo, deviceLink, huge };

struct Damage {
    Kind kind;
    const char* name;
    fs::file_type type;
};

const Damage kDamages[] = {
    {Kind::linkOutside, "a link to a file outside the home", fs::file_type::symlink},
    {Kind::fifo, "a FIFO", fs::file_type::fifo},
    {Kind::deviceLink, "a link to /dev/zero", fs::file_type::symlink},
    {Kind::huge, "a 64 GB file", fs::file_type::regular},
};

void make(const Damage& damage, const std::string& path, const std::string& outside) {
    fs::create_directories(fs::path(path).parent_path());
    switch (damage.kind) {
        case Kind::linkOutside: fs::create_symlink(outside, path); break;
        case Kind::fifo: ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); break;
        case Kind::deviceLink: fs::create_symlink("/dev/zero", path); break;
        case Kind::huge: {
            int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::ftruncate(fd, 64LL << 30), 0);  // sparse: no disk space taken
            ::close(fd);
            break;
        }
    }
}

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) ++n;
    return n;
}

class StoresHostTest : public testing::Test {
protected:
    void SetUp() override {
        outside = outsideDir / "precious";
        writeFile(outside, kOutside);
        // The version records are read from the UserDefault store.
        writeFile(dir / "game/src/main.lua",
                  "local m = cc.AssetsManager:new('http://127.0.0.1:1/p.zip', 'http://127.0.0.1:1/v', '" +
                      dir / "storage" + "')\nprint('version [' .. m:getVersion() .. ']')\n");
    }

    HostRun host(const std::string& home) {
        return testsupport::runProgram({TOLVO_BINARY, "--root", dir / "game", "--home", home}, {"quit"},
                                       std::chrono::milliseconds(0), std::chrono::seconds(20));
    }

    TempDir dir;
    TempDir outsideDir;
    std::string outside;
};

}  // namespace

TEST_F(StoresHostTest, WhatLiesInAStoresPlaceIsSetAsideAndNothingBlocksOrGrows) {
    int n = 0;
    for (const Place& place : kPlaces) {
        for (const Damage& damage : kDamages) {
            SCOPED_TRACE(std::string(damage.name) + " at " + place.name);
            const std::string home = dir / ("home" + std::to_string(++n));
            const std::string path = home + "/" + place.path;
            make(damage, path, outside);

            HostRun run = host(home);
            EXPECT_FALSE(run.timedOut) << run.output;
            EXPECT_EQ(run.status, 0) << run.output;
            EXPECT_NE(run.output.find("version []"), std::string::npos) << run.output;
            EXPECT_EQ(readFile(outside), kOutside) << "written through a link";

            // Each is named once, in one line, and kept aside as it was; a 64 GB file is
            // not read. Where a store holds a huge file of its own kind, it says what it
            // is: an interrupted temporary file, a cut line, a file that is not a database.
            const std::string kind = damage.kind == Kind::linkOutside ? "a link to " + outside
                                     : damage.kind == Kind::fifo      ? "a FIFO"
                                     : damage.kind == Kind::deviceLink ? "a link to /dev/zero"
                                                                       : "larger than 16 MiB";
            std::string line = path + " is " + kind + "; kept it as " + path + ".damaged";
            bool keptAside = true;
            if (damage.kind == Kind::huge) {
                const std::string store = place.path;
                if (store.ends_with(".tmp")) {
                    line = "";
                    keptAside = false;
                } else if (store.ends_with(".jsonl")) {
                    line = path + " ends in a cut line; it stays, and the next record starts on a line of its own";
                    keptAside = false;
                } else if (store.ends_with(".sqlite3")) {
                    line = path + " is damaged (file is not a database); moved it to " + path + ".damaged";
                }
            }
            if (!line.empty()) {
                EXPECT_EQ(count(run.output, line), 1u) << line << "\n" << run.output;
            }
            EXPECT_EQ(count(run.output, path + " "), line.empty() ? 0u : 1u) << run.output;
            if (keptAside) {
                EXPECT_EQ(fs::symlink_status(path + ".damaged").type(), damage.type);
                if (damage.kind == Kind::huge) {
                    EXPECT_EQ(fs::file_size(path + ".damaged"), 64ULL << 30);
                }
            }
            // In its place: nothing, or a regular file of the host's own.
            const fs::file_type now = fs::symlink_status(path).type();
            EXPECT_TRUE(now == fs::file_type::not_found || now == fs::file_type::regular) << static_cast<int>(now);
            if (now == fs::file_type::regular && !(damage.kind == Kind::huge && !keptAside)) {
                EXPECT_LT(fs::file_size(path), 1u << 20);
            }
            fs::remove_all(home);
        }
    }
}

namespace {

// The file size limit of the programs the test starts meanwhile, as `ulimit -f` sets it.
// The test writes no file while it holds.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &saved_); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
};

const char kLoginGame[] = R"(
local function call(method, ...) return LuaObjcBridge.callStaticMethod("MyPlatform", method, ...) end
call("initSDK", {login = function(t) print("login handled") end})
function applicationOnDeactive() end
function applicationOnActive() call("doLogin", nil) end
)";

}  // namespace

// Past the file size limit the host was killed (SIGXFSZ, status 153): at start, while SQLite
// made the account store, or at the analytics event after the one that crossed it, which
// had left a torn record. Now each write past it fails and is said, the host runs on, and
// events.jsonl holds whole events only.
TEST_F(StoresHostTest, PastTheFileSizeLimitWritesFailAndTheHostRunsOn) {
    writeFile(dir / "game/src/main.lua", R"(
for i = 1, 60 do LuaObjcBridge.callStaticMethod("TalkingDataLog", "onMissionBegin", {["1"] = "mission " .. i}) end
print("events sent")
)");
    const std::string home = dir / "home";
    const std::string events = home + "/Library/Analytics/events.jsonl";
    const std::string store = home + "/Library/AccountKit/accounts.sqlite3";
    HostRun run;
    {
        // far below the account store's first size, the events pass it
        FileSizeLimit limit(2000);
        run = testsupport::runTranscript({TOLVO_BINARY, "--root", dir / "game", "--home", home},
                                         {{"events sent", ""}, {"account: ", "quit"}}, std::chrono::seconds(20));
    }
    EXPECT_FALSE(run.timedOut) << run.output;
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("account: cannot open store " + store + " ("), std::string::npos) << run.output;
    const std::string written = readFile(events);
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.back(), '\n');
    const std::regex event(R"re(\{"time":[0-9]+\.[0-9]{3},"event":"(onMissionBegin","mission":"mission [0-9]+|onStart",.*)"\})re");
    size_t kept = 0;
    for (const std::string& line : lines(written)) {
        EXPECT_TRUE(std::regex_match(line, event)) << line;
        ++kept;
    }
    // 60 events and onStart: each one lost is said in one line
    EXPECT_GT(kept, 0u);
    EXPECT_EQ(count(run.output, "analytics: cannot write to " + events + " (File too large); event lost\n"), 61 - kept)
        << run.output;

    // Without the limit the store is made, and nothing is left damaged.
    run = host(home);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("account: "), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(store + ".damaged"));
}

// SQLite opens the account store's journal to see whether it is hot: a FIFO there hung the
// host for good at start ("quit" and SIGTERM did nothing) and, made while it ran, at the
// next login. A link there made every run keep its logins in memory only. Each is set aside
// in one line, and the login of the run is kept.
TEST_F(StoresHostTest, WhatLiesInTheAccountJournalsPlaceIsSetAside) {
    writeFile(dir / "game/src/main.lua", kLoginGame);
    const struct {
        const char* name;
        bool whileRunning;
        std::function<void(const std::string& path)> make;
        std::string kind;
    } cases[] = {
        {"a FIFO at start", false, [](const std::string& path) { ::mkfifo(path.c_str(), 0644); }, "a FIFO"},
        {"a FIFO made while the host runs", true, [](const std::string& path) { ::mkfifo(path.c_str(), 0644); },
         "a FIFO"},
        {"a link at start", false, [&](const std::string& path) { fs::create_symlink(outside, path); },
         "a link to " + outside},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string home = dir / ("home" + std::to_string(++n));
        const std::string journal = home + "/Library/AccountKit/accounts.sqlite3-journal";
        const std::vector<std::string> argv = {TOLVO_BINARY, "--root", dir / "game", "--home", home};
        ASSERT_EQ(host(home).status, 0);  // the store, made with its tables
        if (!c.whileRunning) c.make(journal);
        HostRun run = testsupport::runTranscript(
            argv,
            {{"luaopen", "background"},
             {"luaopen", "foreground"},
             {"login screen", "account login alice", [&] {
                  if (c.whileRunning) c.make(journal);
              }},
             {"login handled", "quit"}},
            std::chrono::seconds(20));
        EXPECT_FALSE(run.timedOut) << run.output;
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(count(run.output, "account: " + journal + " is " + c.kind + "; kept it as " + journal + ".damaged\n"),
                  1u)
            << run.output;
        EXPECT_NE(run.output.find("account: logged in as alice (new account)\n"), std::string::npos) << run.output;
        EXPECT_EQ(readFile(outside), kOutside);

        run = testsupport::runTranscript(argv, {{"luaopen", "background"}, {"luaopen", "foreground"}, {"login handled", "quit"}},
                                         std::chrono::seconds(20));
        EXPECT_NE(run.output.find("account: quick login as alice\n"), std::string::npos) << run.output;
    }
}

// A folder in a store's place can't be moved aside and stays for the run: it was named at
// every write, a line per event and per message. Once a run now, for each store.
TEST_F(StoresHostTest, AFolderInAStoresPlaceIsSaidOnce) {
    writeFile(dir / "game/src/main.lua", R"(
for i = 1, 20 do LuaObjcBridge.callStaticMethod("TalkingDataLog", "onMissionBegin", {["1"] = "mission " .. i}) end
libgotyeapi.gotye_init("key", "pkg")
function onVoiceLogin(code)
  for i = 1, 20 do libgotyeapi.gotye_send_text() end
  print("messages sent")
end
libgotyeapi.gotye_register_delegate("onLogin", "onVoiceLogin")
libgotyeapi.gotye_login("ann")
local turns = 0
function applicationOnDeactive() turns = turns + 1 print("to background " .. turns) end
function applicationOnActive() print("to foreground " .. turns) end
)");
    const std::string home = dir / "home";
    const std::string events = home + "/Library/Analytics/events.jsonl";
    const std::string messages = home + "/Library/VoiceKit/messages";
    const std::string notifications = home + "/Library/LocalNotifications.store";
    fs::create_directories(events);
    fs::create_directories(messages);
    fs::create_directories(notifications);
    // each activation writes the notification store
    HostRun run = testsupport::runTranscript({TOLVO_BINARY, "--root", dir / "game", "--home", home},
                                             {{"messages sent", "background"},
                                              {"to background 1", "foreground"},
                                              {"to foreground 1", "background"},
                                              {"to background 2", "foreground"},
                                              {"to foreground 2", "quit"}},
                                             std::chrono::seconds(20));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(count(run.output, "notifications: can not write " + notifications + " (Is a directory)\n"), 1u)
        << run.output;
    EXPECT_EQ(count(run.output, events), 1u) << run.output;
    EXPECT_EQ(count(run.output, "analytics: " + events + " is a directory; can not move it aside ("), 1u) << run.output;
    EXPECT_EQ(count(run.output, "voice: " + messages + " is a directory; can not move it aside ("), 1u) << run.output;
    EXPECT_EQ(count(run.output, "voice: can not write " + messages + "\n"), 1u) << run.output;
    EXPECT_EQ(count(run.output, messages), 2u) << run.output;
}
