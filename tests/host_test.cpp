// The real host on small game folders.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/support/TestSupport.h"

using namespace std::chrono_literals;
using testsupport::HostRun;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

class HostTest : public testing::Test {
protected:
    void game(const std::string& mainLua) { writeFile(dir / "game/src/main.lua", mainLua); }

    HostRun host(std::vector<std::string> extra, const std::vector<std::string>& input = {},
                 std::chrono::milliseconds lineDelay = 0ms, bool closeInput = true) {
        std::vector<std::string> argv{TOLVO_BINARY, "--root", dir / "game", "--home", dir / "home"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return testsupport::runProgram(argv, input, lineDelay, std::chrono::seconds(30), closeInput);
    }

    // Starts the host with `input` as its standard input (-1: closed).
    pid_t spawnHost(std::vector<std::string> extra, int input, int* out) {
        std::vector<std::string> argv{TOLVO_BINARY, "--root", dir / "game", "--home", dir / "home"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return testsupport::spawnProgram(argv, input, out);
    }

    TempDir dir;
};

}  // namespace

TEST_F(HostTest, CommandLineAndStartFailuresEndWithAMessageAndAStatus) {
    game("print('started')");
    writeFile(dir / "bare/readme", "no scripts");
    struct Case {
        std::vector<std::string> argv;
        int status;
        std::string message;
    } cases[] = {
        {{TOLVO_BINARY, "--help"}, 0, "usage: tolvo"},
        {{TOLVO_BINARY, "--bogus"}, 2, "tolvo: unknown option '--bogus'"},
        {{TOLVO_BINARY, "--root"}, 2, "tolvo: --root needs a value"},
        {{TOLVO_BINARY, "--root", dir / "game", "--frames", "0"}, 2, "--frames needs a whole number"},
        {{TOLVO_BINARY, "--root", dir / "game", "--frames", "3x"}, 2, "--frames needs a whole number"},
        {{TOLVO_BINARY, "--root", dir / "missing", "--home", dir / "home"}, 2, "does not exist"},
        {{TOLVO_BINARY, "--root", dir / "bare", "--home", dir / "home"}, 2, "has no src/main.lua"},
        {{TOLVO_BINARY, "--root", dir / "game", "--home", dir / "game/src/main.lua/x"}, 2, "can not create"},
        {{TOLVO_BINARY, "--root", dir / "game", "--home", dir / "home", "--frames", "3"}, 0, "started"},
        {{TOLVO_BINARY, "--root", dir / "game", "--screen", "640"}, 2, "--screen needs WIDTHxHEIGHT"},
        {{TOLVO_BINARY, "--root", dir / "game", "--screen", "0x960"}, 2, "--screen needs WIDTHxHEIGHT"},
        {{TOLVO_BINARY, "--root", dir / "game", "--screen", "640x-1"}, 2, "--screen needs WIDTHxHEIGHT"},
        {{TOLVO_BINARY, "--root", dir / "game", "--screen", "640x960x2"}, 2, "--screen needs WIDTHxHEIGHT"},
        {{TOLVO_BINARY, "--root", dir / "game", "--home", dir / "home", "--system-version", "abc", "--screen",
          "750x1334", "--frames", "3"},
         0,
         "started"},
    };
    for (const auto& c : cases) {
        HostRun run = testsupport::runProgram(c.argv);
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    }
    EXPECT_TRUE(std::filesystem::is_directory(dir / "home/Documents"));
}

// The platform services start after the entry script, once, whether it failed or not; a
// host whose entry script failed runs on and ends with status 1.
TEST_F(HostTest, TheEntryScriptRunsBeforeThePlatformStartsAndAFailureShowsInTheStatus) {
    std::string events = dir / "home/Library/Analytics/events.jsonl";
    for (bool fails : {false, true}) {
        std::filesystem::remove_all(dir / "home");
        game("print('platform started: ' .. tostring(io.open('" + events + "') ~= nil))\n" +
             (fails ? "local t = nil\nprint(t.field)\n" : ""));
        HostRun run = host({}, {"background", "foreground", "notifications", "quit"}, 50ms);
        EXPECT_EQ(run.status, fails ? 1 : 0) << run.output;
        EXPECT_NE(run.output.find("platform started: false"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("application icon badge 0"), std::string::npos) << run.output;  // it ran on
        std::string log = testsupport::readFile(events);
        size_t starts = 0;
        for (size_t at = 0; (at = log.find("onStart", at)) != std::string::npos; ++at) ++starts;
        EXPECT_EQ(starts, 1u) << log;
        EXPECT_EQ(run.output.find("attempt to index") != std::string::npos, fails) << run.output;
        EXPECT_EQ(run.output.find("tolvo: the entry script src/main.lua failed") != std::string::npos, fails);
    }
}

TEST_F(HostTest, TheDeviceDrivesTheLifecycleTheScreenAndTheReminder) {
    game("function applicationOnDeactive() print('script: background') end\n"
         "function applicationOnActive() print('script: foreground') end\n");
    HostRun run = host({}, {"notifications", "background", "background", "foreground", "memory-warning",
                            "rotate landscape-left", "rotate portrait-upside-down", "rotate sideways", "rotate",
                            "quit now", "quit"},
                       30ms);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_FALSE(run.timedOut);
    for (const char* expected : {
             // full-width commas (U+FF0C), an ASCII "!"
             "repeat day, body \"主人，你已经一天没有登录游戏了，装备挤满背包啦!\", action \"去看看\", "
             "sound UILocalNotificationDefaultSoundName, badge 1\n",
             "notifications: application icon badge 0\n",
             "background: the application is not in the foreground\n",
             "rotate: the screen turns to landscape-left, 1136x640\n",
             "rotate: the application does not turn to portrait-upside-down\n",
             "rotate: needs one of portrait",
             "quit: takes no arguments\n",
         })
        EXPECT_NE(run.output.find(expected), std::string::npos) << expected << "\n" << run.output;
    auto background = run.output.find("script: background");
    auto foreground = run.output.find("script: foreground");
    ASSERT_NE(foreground, std::string::npos) << run.output;
    EXPECT_LT(background, foreground);
    EXPECT_EQ(run.output.find("script: background", background + 1), std::string::npos);

    // The reminder stays scheduled after the host ends; an old system turns only to landscape.
    std::string store = testsupport::readFile(dir / "home/Library/LocalNotifications.store");
    EXPECT_NE(store.find("\t16\t"), std::string::npos) << store;
    HostRun again = host({"--system-version", "5.1.1", "--screen", "750x1334", "--frames", "1000000"},
                         {"rotate portrait", "rotate landscape-right", "quit"}, 30ms);
    EXPECT_EQ(again.status, 0) << again.output;
    EXPECT_NE(again.output.find("rotate: the screen is already portrait"), std::string::npos) << again.output;
    EXPECT_NE(again.output.find("rotate: the screen turns to landscape-right, 1334x750"), std::string::npos)
        << again.output;
}

TEST_F(HostTest, OsExitEndsTheHostWithItsStatus) {
    game("os.exit(7)");
    EXPECT_EQ(host({}).status, 7);
}

TEST_F(HostTest, ConsoleDrivesTheLifecycleAndKeys) {
    game("function applicationOnDeactive() print('script: background') end\n"
         "function applicationOnActive() print('script: foreground') end\n");
    HostRun run = host({}, {"background", "key-press 20", "foreground", "key-release 20", "key-release", "bogus words",
                            "", "quit"},
                       50ms);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_FALSE(run.timedOut);
    auto background = run.output.find("script: background");
    auto foreground = run.output.find("script: foreground");
    ASSERT_NE(background, std::string::npos) << run.output;
    ASSERT_NE(foreground, std::string::npos) << run.output;
    EXPECT_LT(background, foreground);
    EXPECT_NE(run.output.find("key-release: needs one integer key code"), std::string::npos);
    EXPECT_NE(run.output.find("tolvo: unknown command 'bogus'"), std::string::npos);
}

TEST_F(HostTest, TheEndOfInputIsNotAQuitAndSignalsEndItCleanly) {
    game("print('running')");
    for (int signal : {SIGTERM, SIGINT}) {
        // input closed before the host starts: it reads the end at its first frame
        int in[2], out = -1;
        ASSERT_EQ(::pipe(in), 0);
        ::close(in[1]);
        pid_t pid = spawnHost({}, in[0], &out);
        ::close(in[0]);
        ASSERT_GT(pid, 0);

        // the signal goes only to a host that has launched, so its handler is in place
        std::string output;
        char buffer[4096];
        bool ready = false;
        while (!ready) {
            pollfd fd{out, POLLIN, 0};
            ssize_t n = ::poll(&fd, 1, 30000) > 0 ? ::read(out, buffer, sizeof buffer) : -1;
            if (n <= 0) break;
            output.append(buffer, static_cast<size_t>(n));
            ready = output.find("running") != std::string::npos;
        }
        EXPECT_TRUE(ready) << output;
        int status = 0;
        pid_t ended = 0;
        if (ready) {
            // frames go on after the end of input; a host that took it for a quit has ended by now
            std::this_thread::sleep_for(300ms);
            ended = ::waitpid(pid, &status, WNOHANG);
            EXPECT_EQ(ended, 0) << "the host ended at the end of its input";
        }
        if (ended == 0) ::kill(pid, ready ? signal : SIGKILL);
        for (ssize_t n; (n = ::read(out, buffer, sizeof buffer)) > 0;) output.append(buffer, static_cast<size_t>(n));
        ::close(out);
        if (ended == 0) ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status)) << "signal " << signal << ": " << output;
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << output;
    }

    // while in the background (no frames) the console still brings it back
    game("function applicationOnActive() print('back') os.exit(3) end");
    HostRun run = host({"--frames", "1000000"}, {"background", "", "foreground"}, 100ms, false);
    EXPECT_EQ(run.status, 3) << run.output;
}

TEST_F(HostTest, AClosedStandardInputIsNotTakenOverByAFileTheScriptsOpen) {
    writeFile(dir / "game/words", "bogus\n");
    game("held = io.open('" + dir / "game/words" + "') print('opened')");
    int out = -1;
    pid_t pid = spawnHost({"--frames", "5"}, -1, &out);
    ASSERT_GT(pid, 0);
    std::string output;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out, buffer, sizeof buffer)) > 0;) output.append(buffer, static_cast<size_t>(n));
    ::close(out);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    EXPECT_NE(output.find("opened"), std::string::npos) << output;
    EXPECT_EQ(output.find("unknown command"), std::string::npos) << output;
}

TEST_F(HostTest, SearchPathsInFrontOverrideTheGamesOwnScripts) {
    writeFile(dir / "game/src/mod.lua", "return 'game'");
    writeFile(dir / "game/src/sub/deep.lua", "return 'deep'");
    writeFile(dir / "over/mod.lua", "return 'override'");
    game("addSearchPath('src/', false)\n"
         "print('first: ' .. require('mod'))\n"
         "print('dotted: ' .. require('sub.deep'))\n"
         "package.loaded.mod = nil\n"
         "addSearchPath('" + dir / "over" + "', true)\n"
         "print('second: ' .. require('mod'))\n"
         "print('missing: ' .. tostring(pcall(require, 'nothing')))\n");
    HostRun run = host({"--frames", "1"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("first: game"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("dotted: deep"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("second: override"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("missing: false"), std::string::npos) << run.output;
}

TEST_F(HostTest, DeprecatedScriptsRunWhenTheGameHasThem) {
    writeFile(dir / "game/DeprecatedClass.lua", "deprecatedLoaded = true");
    game("print('deprecated: ' .. tostring(deprecatedLoaded))");
    HostRun run = host({"--frames", "1"});
    EXPECT_NE(run.output.find("deprecated: true"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("DeprecatedEnum.lua not found, skipped"), std::string::npos);
    EXPECT_EQ(run.output.find("DeprecatedClass.lua not found"), std::string::npos);
}

// What the entry script autoreleased, when no frame came after it to release it (the
// script failed, or a quit came before the first frame), is released as the host ends:
// under LeakSanitizer it was reported as leaked and the host ended with its status.
TEST_F(HostTest, WhatIsAutoreleasedAfterTheLastFrameIsReleasedAtTheEnd) {
    const std::string make = "local m = cc.AssetsManager:new('http://127.0.0.1:1/p.zip', 'http://127.0.0.1:1/v', '" +
                             dir / "storage" + "')\n";
    // long enough for the quit to wait in the console before the first frame is due
    const std::string wait = "local t = os.clock() while os.clock() - t < 0.2 do end\n";
    struct {
        std::string script;
        int status;
    } cases[] = {
        {make + "error('the entry script fails')\n", 1},
        {make + wait + "print('made')\n", 0},
    };
    for (const auto& c : cases) {
        game(c.script);
        HostRun run = host({}, {"quit"});
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_EQ(run.output.find("LeakSanitizer"), std::string::npos) << run.output;
    }
}

// A line over the console's limit is dropped up to its line end: its tail must not run as
// a command of its own. Echoed input shows control bytes escaped, never raw.
TEST_F(HostTest, ConsoleDropsALineTooLongWholeAndEchoesNoControlBytes) {
    game("function applicationOnDeactive() print('script: background') end\n");
    HostRun run = host({}, {std::string(70000, ' ') + "background", std::string(1000000, 'x'), "bo\x1b[2Jgus\x07",
                            "quit"},
                       50ms);
    EXPECT_EQ(run.status, 0) << run.output;
    // once a dropped line, however long
    size_t dropped = 0;
    for (size_t at = 0; (at = run.output.find("console line longer than 65536 bytes, dropped whole", at)) !=
                        std::string::npos;
         ++at)
        ++dropped;
    EXPECT_EQ(dropped, 2u) << run.output.substr(0, 2000);
    EXPECT_EQ(run.output.find("script: background"), std::string::npos) << "the tail of a dropped line ran";
    EXPECT_NE(run.output.find("unknown command 'bo\\x1b[2Jgus\\x07'"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find('\x1b'), std::string::npos);
}

// The first SIGINT or SIGTERM interrupts a script that runs now, as the standalone
// interpreter does, and the host ends; a loop compiled to machine code doesn't look, and
// a second signal ends the host at once.
TEST_F(HostTest, StopSignalsInterruptARunningScriptAndASecondEndsTheHostAtOnce) {
    const auto readUntil = [](int out, const std::string& text, std::string* output) {
        char buffer[4096];
        while (output->find(text) == std::string::npos) {
            pollfd fd{out, POLLIN, 0};
            ssize_t n = ::poll(&fd, 1, 30000) > 0 ? ::read(out, buffer, sizeof buffer) : -1;
            if (n <= 0) return false;
            output->append(buffer, static_cast<size_t>(n));
        }
        return true;
    };
    struct Case {
        const char* loop;
        int signals;
        int status;
        const char* message;
    } cases[] = {
        // a new closure each turn keeps the loop in the interpreter, where the hook runs
        {"while true do local f = function() end end", 1, 1, "interrupted!"},
        {"while true do end", 2, 128 + SIGTERM, "looping"},
    };
    for (const auto& c : cases) {
#if defined(__SANITIZE_THREAD__)
        // ThreadSanitizer hands a signal over only at the thread's next call into the C
        // library, which a compiled loop never makes.
        if (c.signals == 2) continue;
#endif
        game(std::string("print('looping') ") + c.loop);
        int in[2], out = -1;
        ASSERT_EQ(::pipe(in), 0);
        pid_t pid = spawnHost({}, in[0], &out);
        ::close(in[0]);
        ASSERT_GT(pid, 0);
        std::string output;
        bool looping = readUntil(out, "looping", &output);
        EXPECT_TRUE(looping) << output;
        for (int i = 0; looping && i < c.signals; ++i) {
            std::this_thread::sleep_for(200ms);
            ::kill(pid, i == 0 && c.signals == 1 ? SIGINT : SIGTERM);
        }
        int status = 0;
        for (int waited = 0; looping && waited < 100 && ::waitpid(pid, &status, WNOHANG) == 0; ++waited)
            std::this_thread::sleep_for(100ms);
        if (::waitpid(pid, &status, WNOHANG) == 0) {
            ADD_FAILURE() << c.loop << ": the host did not end";
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
        readUntil(out, "\x01", &output);  // the rest, up to the end
        ::close(out);
        ::close(in[1]);
        EXPECT_TRUE(WIFEXITED(status)) << output;
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, c.status) << c.loop << "\n" << output;
        EXPECT_NE(output.find(c.message), std::string::npos) << output;
    }
}
