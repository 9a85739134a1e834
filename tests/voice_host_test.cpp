// A whole voice chat session in the real host: the demo's script drives the table, the
// console looks at what the service received.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

using namespace std::chrono_literals;
using testsupport::HostRun;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

// Expects the texts in `output` in the order given; each one missing or out of order, and
// each after it, is a failure.
void expectInOrder(const std::string& output, const std::vector<std::string>& texts) {
    size_t from = 0;
    for (size_t i = 0; i < texts.size(); ++i) {
        const size_t at = from == std::string::npos ? std::string::npos : output.find(texts[i], from);
        EXPECT_NE(at, std::string::npos) << "text " << i << ":\n" << output;
        from = at == std::string::npos ? at : at + texts[i].size();
    }
}

// The host on DIR/game with its home in DIR/home, for a bounded number of frames.
HostRun runFrames(const TempDir& dir, const char* frames) {
    return testsupport::runProgram({TOLVO_BINARY, "--root", dir / "game", "--home", dir / "home", "--frames", frames});
}

}  // namespace

TEST(VoiceHostTest, TheDemoSessionRunsThroughEveryEvent) {
    TempDir dir;
    writeFile(dir / "game/src/main.lua",
              "print('table at the first line: ' .. type(libgotyeapi) .. ' ' .. type(package.loaded.libgotyeapi))\n"
              "-- a coroutine that registers and is gone before the first report\n"
              "coroutine.wrap(function() libgotyeapi.gotye_register_delegate('onLogin', 'print') end)()\n"
              "collectgarbage() collectgarbage()\n"
              "addSearchPath('src/', false)\n"
              "require 'demo_voice'\n");
    writeFile(dir / "game/src/demo_voice.lua", testsupport::readFile(TOLVO_SOURCE_DIR "/examples/demo/src/demo_voice.lua"));

    HostRun run = testsupport::runProgram(
        {TOLVO_BINARY, "--root", dir / "game", "--home", dir / "home", "--frames", "600"},
        {"voice inbox someone", "voice inbox demo", "voice", "voice inbox", "quit"}, 1000ms);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_FALSE(run.timedOut);
    const std::string cache = dir / "home/Library/VoiceKit/cache/";
    expectInOrder(run.output, {
        "------>> luaopen, (null)\n",
        "table at the first line: table table\n",
        "demo: voice onLogin(0)\n",
        "demo: voice onStartTalk(0)\n",
        "demo: voice onStopTalk(0)\n",
        "demo: voice onSendMessage(voice://service/",
        "demo: voice onDownloadMediaInMessage(voice://service/",
        ", " + cache,
        "demo: voice onPlayStart()\n",
        "demo: voice onPlayStop()\n",
        "demo: voice onSendMessage(, hellohello, 0)\n",
        "demo: voice onLogout(0)\n",
        "voice: someone has 1 message(s)\nvoice: text message from demo: hellohello\n",
        "voice: demo has 1 message(s)\nvoice: voice message from demo, ",
        "voice: commands: voice inbox NAME\n",
        "voice: a name is 1 to 64",
    });
    // the coroutine's record was never used
    EXPECT_EQ(run.output.find("libgotyeapi:"), std::string::npos) << run.output;
}

// The service answers at a later frame: a talk asked for in the chunk that logs in finds
// nobody logged in, and a logout during a talk ends the talk first.
TEST(VoiceHostTest, ALoginCountsFromItsAnswer) {
    TempDir dir;
    writeFile(dir / "game/src/main.lua",
              "local v = libgotyeapi\n"
              "v.gotye_init('k', 'p')\n"
              "for _, e in ipairs({'onLogin', 'onLogout', 'onStartTalk', 'onStopTalk', 'onSendMessage'}) do\n"
              "  _G[e] = function(...) print('event ' .. e .. '(' .. table.concat({...}, ', ') .. ')')\n"
              "    if e == 'onLogin' then v.gotye_start_talk() end\n"
              "    if e == 'onStartTalk' and ... == 0 then v.gotye_logout() end\n"
              "  end\n"
              "  v.gotye_register_delegate(e, e)\n"
              "end\n"
              "v.gotye_login('lou') v.gotye_start_talk()\n");
    HostRun run = runFrames(dir, "30");
    EXPECT_EQ(run.status, 0) << run.output;
    expectInOrder(run.output, {"event onLogin(0)\n", "event onStartTalk(2)\n", "event onStartTalk(0)\n",
                               "event onStopTalk(0)\n", "event onSendMessage(voice://service/",
                               "event onLogout(0)\n"});
}

TEST(VoiceHostTest, AGlobalInTheTablesPlaceDoesNotEndTheLaunch) {
    TempDir dir;
    // the engine runs this before the table is opened
    writeFile(dir / "game/Deprecated.lua", "libgotyeapi = 1\n");
    writeFile(dir / "game/src/main.lua", "print('main runs: ' .. type(libgotyeapi) .. ' ' .. type(createDownloadDir))\n");
    HostRun run = runFrames(dir, "3");
    EXPECT_EQ(run.status, 0) << run.output;
    expectInOrder(run.output, {"------>> luaopen, (null)\n",
                               "libgotyeapi: the table can not be opened: name conflict for module 'libgotyeapi'\n",
                               "main runs: number function\n"});
}

TEST(VoiceHostTest, AScriptThatRewritesTheRegistryDoesNotMakeTheHostTouchAnEndedState) {
    TempDir dir;
    // keep's handler was once registered while a collected coroutine stood in the main
    // state's place; it still runs beside keep.
    writeFile(dir / "game/src/main.lua",
              "local v = libgotyeapi; v.gotye_init(\"k\", \"p\"); function H() end\n"
              "local reg = debug.getregistry()\n"
              "do local C = coroutine.create(function() end); reg[\"libgotyeapi.main\"] = C\n"
              "   keep = coroutine.create(function() v.gotye_register_delegate(\"onLogin\", \"H\"); coroutine.yield() end)\n"
              "   coroutine.resume(keep); reg[\"libgotyeapi.main\"] = nil end\n"
              "collectgarbage(); collectgarbage()\n"
              "junk = {} for i = 1, 20000 do junk[i] = coroutine.create(function() end) end\n"
              "v.gotye_login(\"x\")\n"
              "function H(code) print('H ran beside keep: ' .. code .. ' ' .. coroutine.status(keep)) end\n");
    HostRun run = runFrames(dir, "10");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("H ran beside keep: 0 suspended\n"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("libgotyeapi:"), std::string::npos) << run.output;
}

// Whatever lies in the place of the voice service's files, the host reads none of it, waits
// on none of it, writes nothing outside its home, and ends on `quit`.
TEST(VoiceHostTest, NoStoreInTheWayHoldsTheHost) {
    struct Damage {
        const char* what;
        std::function<void(const std::string& path, const std::string& outside)> make;
    } damages[] = {
        {"a FIFO", [](auto& path, auto&) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); }},
        {"a 64 GB file",
         [](auto& path, auto&) {
             writeFile(path, "");
             ASSERT_EQ(::truncate(path.c_str(), 64LL << 30), 0);
         }},
        {"a link to /dev/zero", [](auto& path, auto&) { std::filesystem::create_symlink("/dev/zero", path); }},
        {"a link outside the home", [](auto& path, auto& outside) { std::filesystem::create_symlink(outside, path); }},
    };
    TempDir dir;
    const std::string outside = dir / "outside";
    writeFile(dir / "game/src/main.lua",
              "local v = libgotyeapi\n"
              "v.gotye_init('k', 'p')\n"
              "function onLogin(code) print('event onLogin(' .. code .. ')') v.gotye_send_text() end\n"
              "function onSendMessage(url, text) print('event onSendMessage(' .. text .. ')') end\n"
              "v.gotye_register_delegate('onLogin', 'onLogin')\n"
              "v.gotye_register_delegate('onSendMessage', 'onSendMessage')\n"
              "v.gotye_login('lou')\n");
    for (const char* store : {"users", "credential", "messages"}) {
        for (const auto& damage : damages) {
            SCOPED_TRACE(std::string(store) + ", " + damage.what);
            std::filesystem::remove_all(dir / "home");
            writeFile(outside, "someone else's file\n");
            const std::string path = dir / ("home/Library/VoiceKit/" + std::string(store));
            std::filesystem::create_directories(dir / "home/Library/VoiceKit");
            damage.make(path, outside);

            HostRun run = testsupport::runTranscript(
                {TOLVO_BINARY, "--root", dir / "game", "--home", dir / "home"},
                {{"event onSendMessage", "voice inbox someone"}, {"someone has", "quit"}}, 30s);
            EXPECT_FALSE(run.timedOut) << run.output;
            EXPECT_EQ(run.status, 0) << run.output;
            expectInOrder(run.output, {"event onLogin(0)\n", "event onSendMessage(hellohello)\n",
                                       "voice: someone has 1 message(s)\nvoice: text message from lou: hellohello\n"});
            // a huge messages file is only appended to; everything else is set aside
            const bool kept = std::string(store) == "messages" && std::string(damage.what) == "a 64 GB file";
            EXPECT_EQ(run.output.find("; kept it as " + path + ".damaged\n") != std::string::npos, !kept) << run.output;
            EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(path + ".damaged")), !kept);
            EXPECT_EQ(testsupport::readFile(outside), "someone else's file\n");
            rusage usage{};
            ::getrusage(RUSAGE_CHILDREN, &usage);
            EXPECT_LT(usage.ru_maxrss, 256 * 1024) << "KiB at most, of every run so far";
        }
    }
}
