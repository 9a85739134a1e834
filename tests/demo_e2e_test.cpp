// The demo game as scripts/demo.sh runs it: the same game folder and the same update
// server program serving examples/demo-update, with a player at the console.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/DemoEvents.h"
#include "tests/support/TestSupport.h"

using testsupport::HostRun;
using testsupport::TempDir;

namespace {

// tolvo-update-server from its start, once it has told its port, until destruction.
class UpdateServerProgram {
public:
    UpdateServerProgram() {
        _pid = testsupport::spawnProgram({TOLVO_UPDATE_SERVER, "--version", "1.0.1", "--package-dir",
                                          TOLVO_SOURCE_DIR "/examples/demo-update"},
                                         -1, &_output);
        if (_pid < 0) return;
        std::string said;
        char buffer[256];
        std::smatch port;
        const std::regex portLine("^port ([0-9]+)\n");
        while (!std::regex_search(said, port, portLine)) {
            pollfd fd{_output, POLLIN, 0};
            ssize_t n = ::poll(&fd, 1, 30000) > 0 ? ::read(_output, buffer, sizeof buffer) : -1;
            if (n <= 0) return;
            said.append(buffer, static_cast<size_t>(n));
        }
        _port = std::stoi(port[1]);
    }
    ~UpdateServerProgram() {
        if (_pid > 0) {
            ::kill(_pid, SIGTERM);
            ::waitpid(_pid, nullptr, 0);
        }
        if (_output >= 0) ::close(_output);
    }
    UpdateServerProgram(const UpdateServerProgram&) = delete;
    UpdateServerProgram& operator=(const UpdateServerProgram&) = delete;

    int port() const { return _port; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(_port); }

private:
    pid_t _pid = -1;
    int _output = -1;
    int _port = 0;
};

}  // namespace

// One success line of every part of the demo. The device has no network, so that no name
// is looked up outside this machine; the update's transfers use the machine's network all
// the same. Each console line waits for the moment a player would type it.
TEST(DemoTest, EveryPartOfTheDemoWorksInOneRun) {
    UpdateServerProgram server;
    ASSERT_GT(server.port(), 0);
    TempDir home;
    ::setenv("TOLVO_DEMO_UPDATE_URL", server.url().c_str(), 1);
    HostRun run = testsupport::runTranscript(
        {TOLVO_BINARY, "--root", TOLVO_SOURCE_DIR "/examples/demo", "--home", home.path(), "--network", "none"},
        {{"demo: voice session over", ""},
         {"demo: (updated to version|update failed|no new version)", "clipboard from the test"},
         {"", "background"},
         {"demo: the application went to the background", "foreground"},
         {"account: login screen", "account login bob"},
         {"demo: logged in, sessionId", "quit"}},
        std::chrono::seconds(120));
    ::unsetenv("TOLVO_DEMO_UPDATE_URL");
    ASSERT_FALSE(run.timedOut) << run.output;
    EXPECT_EQ(run.status, 0) << run.output;
    const std::string& out = run.output;
    auto has = [&out](const std::string& text) { return out.find(text) != std::string::npos; };
    EXPECT_FALSE(has("LUA ERROR")) << out;

    // the update: the package's news after the whole progress bar
    EXPECT_TRUE(has("demo: installed version '', checking " + server.url() + "/version\n")) << out;
    const size_t bar = out.find("demo: downloading [" + std::string(30, '#') + "] 100%");
    const size_t news = out.find("demo: updated to version '1.0.1'\ndemo: news from the update package\n");
    ASSERT_NE(bar, std::string::npos) << out;
    ASSERT_NE(news, std::string::npos) << out;
    EXPECT_LT(bar, news) << out;

    // the voice session
    EXPECT_TRUE(has("demo: voice onLogin(0)\n")) << out;
    EXPECT_TRUE(has("demo: voice onSendMessage(")) << out;
    EXPECT_TRUE(has("demo: voice onLogout(0)\n")) << out;

    // the device's answers, the console's clipboard after the return to the foreground
    EXPECT_TRUE(has("demo: network state 0 (no network)\n")) << out;
    EXPECT_TRUE(has("demo: the update package on the server is 0 bytes\n")) << out;
    EXPECT_TRUE(has("device: opening https://example.com/tolvo%20news?lang=%E4%B8%AD%E6%96%87\n")) << out;
    EXPECT_TRUE(has("demo: the clipboard holds no text\n")) << out;
    EXPECT_TRUE(has("demo: the clipboard holds 'from the test'\n")) << out;

    // the login's session
    EXPECT_TRUE(has("account: logged in as bob")) << out;
    EXPECT_TRUE(std::regex_search(out, std::regex("demo: logged in, sessionId [0-9a-f]{32}\n"))) << out;

    // the analytics kit's lines
    EXPECT_EQ(testsupport::analyticsEvents(home.path()), testsupport::kDemoEvents) << out;
}
