// Whole updates: the real host runs a game whose scripts update it from a server on
// 127.0.0.1, and ends itself from the update's handlers with a status that names the event.
#include <gtest/gtest.h>
#include <httplib.h>

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "libs/handle/UniqueDescriptor.h"
#include "tests/support/MemoryZip.h"
#include "tests/support/TestSupport.h"

using testsupport::HostRun;
using testsupport::TempDir;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

class Server {
public:
    Server() {
        _server.Get("/version", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard<std::mutex> lock(_mutex);
            res.status = _versionStatus;
            res.set_content(_version, "text/plain");
        });
        // One byte every half second, for ever: fast enough for the low-speed rule.
        _server.Get("/trickle", [this](const httplib::Request&, httplib::Response& res) {
            ++trickleRequests;
            res.set_chunked_content_provider("text/plain", [this](size_t, httplib::DataSink& sink) {
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                return !_stopping && sink.write("v", 1);
            });
        });
        // The same version and package, the package in chunks: no length.
        _server.Get("/chunked/version", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard<std::mutex> lock(_mutex);
            res.set_content(_version, "text/plain");
        });
        _server.Get("/chunked/package.zip", [this](const httplib::Request&, httplib::Response& res) {
            std::string body;
            {
                std::lock_guard<std::mutex> lock(_mutex);
                body = _package;
            }
            res.set_chunked_content_provider("application/zip", [body](size_t offset, httplib::DataSink& sink) {
                if (offset < body.size()) {
                    sink.write(body.data() + offset, std::min<size_t>(4096, body.size() - offset));
                } else {
                    sink.done();
                }
                return true;
            });
        });
        _server.Get("/package.zip", [this](const httplib::Request&, httplib::Response& res) {
            ++packageRequests;
            std::lock_guard<std::mutex> lock(_mutex);
            res.status = _packageStatus;
            res.set_content(_package, "application/zip");
        });
        _port = _server.bind_to_any_port("127.0.0.1");
        _thread = std::thread([this] { _server.listen_after_bind(); });
    }
    ~Server() {
        while (!_server.is_running()) std::this_thread::yield();
        _stopping = true;
        _server.stop();
        _thread.join();
    }

    void serve(const std::string& version, const std::string& package, int versionStatus = 200,
               int packageStatus = 200) {
        std::lock_guard<std::mutex> lock(_mutex);
        _version = version;
        _package = package;
        _versionStatus = versionStatus;
        _packageStatus = packageStatus;
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(_port); }

    std::atomic<int> packageRequests{0};
    std::atomic<int> trickleRequests{0};

private:
    std::atomic<bool> _stopping{false};
    httplib::Server _server;
    std::thread _thread;
    int _port = 0;
    std::mutex _mutex;
    std::string _version, _package;
    int _versionStatus = 200, _packageStatus = 200;
};

// Exit statuses: 3 after success, 10 + the error code after an error.
const char kMainLua[] = R"(
addSearchPath("src/", false)
local base = "@URL@"
local m = cc.AssetsManager:new(base .. "/package.zip", base .. "/version", createDownloadDir())
m:retain()
print("recorded version '" .. m:getVersion() .. "'")
local percents = {}
local function report()
    print("progress " .. table.concat(percents, " "))
    print("version '" .. m:getVersion() .. "'")
    print("greeting " .. require("greeting").text)
end
m:setDelegate(function(p) percents[#percents + 1] = p end, 0)
m:setDelegate(function(...)
    print("success with " .. select("#", ...) .. " arguments")
    report()
    os.exit(3)
end, 1)
m:setDelegate(function(code)
    print("error " .. code)
    report()
    os.exit(10 + code)
end, 2)
m:update()
)";

class UpdateEndToEndTest : public testing::Test {
protected:
    void SetUp() override {
        std::string main = kMainLua;
        main.replace(main.find("@URL@"), 5, server.url());
        writeFile(dir / "game/src/main.lua", main);
        writeFile(dir / "game/src/greeting.lua", "return { text = 'from the game' }\n");
    }

    HostRun host() {
        return testsupport::runProgram(
            {TOLVO_BINARY, "--root", dir / "game", "--home", dir / "home", "--frames", "900"});
    }

    static std::string package() {
        // incompressible bytes, so that the download reports more than one step
        std::mt19937 random(7);
        std::string noise(512 * 1024, '\0');
        for (char& c : noise) c = static_cast<char>(random());
        return memoryzip::build({{"greeting.lua", "return { text = 'from the package' }\n"},
                                 {"data/", ""},
                                 {"data/level.txt", "level 2"},
                                 {"data/noise.bin", noise}});
    }

    static bool contains(const HostRun& run, const std::string& text) {
        return run.output.find(text) != std::string::npos;
    }

    static std::vector<int> percents(const HostRun& run) {
        std::vector<int> values;
        size_t at = run.output.find("progress ");
        if (at == std::string::npos) return values;
        std::istringstream line(run.output.substr(at + 9, run.output.find('\n', at) - at - 9));
        for (int p; line >> p;) values.push_back(p);
        return values;
    }

    Server server;
    TempDir dir;
};

}  // namespace

TEST_F(UpdateEndToEndTest, AWholeUpdateIsFoundAgainByTheNextLaunch) {
    server.serve("2", package());
    HostRun first = host();
    ASSERT_EQ(first.status, 3) << first.output;
    EXPECT_TRUE(contains(first, "recorded version ''")) << first.output;
    EXPECT_TRUE(contains(first, "success with 0 arguments")) << first.output;
    EXPECT_TRUE(contains(first, "version '2'")) << first.output;
    EXPECT_TRUE(contains(first, "greeting from the package")) << first.output;
    std::vector<int> progress = percents(first);
    ASSERT_FALSE(progress.empty()) << first.output;
    EXPECT_EQ(progress.back(), 100) << first.output;
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end())) << first.output;

    std::string storage = dir / "home/Documents/tmpdir/";
    EXPECT_EQ(readFile(storage + "data/level.txt"), "level 2");
    EXPECT_FALSE(std::filesystem::exists(storage + "cocos2dx-update-temp-package.zip"));

    // the records and the unpacked scripts outlast the process; the same version is no
    // new version, and the check puts the storage path in front again
    HostRun second = host();
    EXPECT_EQ(second.status, 12) << second.output;
    EXPECT_TRUE(contains(second, "recorded version '2'")) << second.output;
    EXPECT_TRUE(contains(second, "greeting from the package")) << second.output;
    EXPECT_EQ(server.packageRequests, 1);
}

TEST_F(UpdateEndToEndTest, AFailedUpdateChangesNothing) {
    struct Case {
        const char* name;
        int versionStatus, packageStatus;
        bool corrupt;
        int exitStatus;
    } cases[] = {
        {"package not found", 200, 404, false, 14},
        {"version file not found", 404, 200, false, 14},
        {"corrupt package", 200, 200, true, 13},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir / "home");
        server.serve("2", c.corrupt ? std::string("this is not a zip file") : package(), c.versionStatus,
                     c.packageStatus);
        HostRun run = host();
        EXPECT_EQ(run.status, c.exitStatus) << run.output;
        EXPECT_TRUE(contains(run, "version ''")) << run.output;
        EXPECT_TRUE(contains(run, "greeting from the game")) << run.output;
        EXPECT_FALSE(std::filesystem::exists(dir / "home/Documents/tmpdir/greeting.lua"));
    }
}

// The version check blocks the main thread; a stop request ends its transfer, so the host
// stops at once instead of waiting for a server that never finishes.
TEST_F(UpdateEndToEndTest, AStopRequestEndsABlockedVersionCheck) {
    writeFile(dir / "game/src/main.lua",
              "cc.AssetsManager:new('" + server.url() + "/package.zip', '" + server.url() +
                  "/trickle', createDownloadDir()):update()\nprint('check ended')\n");
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal));
        const int requestsBefore = server.trickleRequests;
        int input = -1, output = -1;  // the input is kept open: the console waits, it does not end
        const pid_t pid =
            testsupport::startProgram({TOLVO_BINARY, "--root", dir / "game", "--home", dir / "home"}, &input, &output);
        ASSERT_GT(pid, 0);

        using Clock = std::chrono::steady_clock;
        auto deadline = Clock::now() + std::chrono::seconds(10);
        while (server.trickleRequests == requestsBefore && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(700));  // a byte or two has arrived
        HostRun run;
        testsupport::stopProgram(pid, input, output, signal, std::chrono::seconds(10), &run);
        EXPECT_GT(server.trickleRequests, requestsBefore);
        EXPECT_FALSE(run.timedOut) << run.output;
        EXPECT_FALSE(run.signalled) << run.output;  // ended by itself, not by a signal
    }
}

// SIGTERM while version 2 unpacks over version 1 leaves files of both and no version
// recorded; when the server then rolls back to version 1, the next launch installs it whole.
TEST_F(UpdateEndToEndTest, AStopDuringUnpackingIsRepairedByTheNextLaunch) {
    const memoryzip::Entries first = {{"greeting.lua", "return { text = 'from version 1' }\n"},
                                      {"data/", ""},
                                      {"data/level.txt", "level 1"}};
    server.serve("1", memoryzip::build(first));
    HostRun installed = host();
    ASSERT_EQ(installed.status, 3) << installed.output;

    // A read lease on the file in an entry's place holds the unpacking there, as a long entry
    // would: the host's open for writing waits until the lease is let go (or for the
    // kernel's lease break time). The break is told by SIGIO, ignored here.
    const std::string storage = dir / "home/Documents/tmpdir/";
    writeFile(storage + "data/held", "held");
    const auto oldSigio = std::signal(SIGIO, SIG_IGN);
    const handle::UniqueDescriptor held(::open((storage + "data/held").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(held);
    if (::fcntl(held.get(), F_SETLEASE, F_RDLCK) != 0) {
        std::signal(SIGIO, oldSigio);
        if (errno == EINVAL) GTEST_SKIP() << "no leases on this file system";
        FAIL() << std::strerror(errno);
    }
    server.serve("2", memoryzip::build({{"greeting.lua", "return { text = 'from version 2' }\n"},
                                        {"data/level.txt", "level 2"},
                                        {"data/held", std::string(100000, 'h')},
                                        {"data/after.txt", "after"}}));
    int input = -1, output = -1;  // the input is kept open: the console waits, it does not end
    const pid_t pid =
        testsupport::startProgram({TOLVO_BINARY, "--root", dir / "game", "--home", dir / "home"}, &input, &output);
    ASSERT_GT(pid, 0);
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (readFile(storage + "data/level.txt") != "level 2" && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    HostRun stopped;
    testsupport::stopProgram(pid, input, output, SIGTERM, std::chrono::seconds(10), &stopped);
    ASSERT_FALSE(stopped.timedOut) << stopped.output;
    EXPECT_EQ(readFile(storage + "greeting.lua"), "return { text = 'from version 2' }\n");
    EXPECT_FALSE(std::filesystem::exists(storage + "data/after.txt"));
    ::fcntl(held.get(), F_SETLEASE, F_UNLCK);
    std::signal(SIGIO, oldSigio);

    server.serve("1", memoryzip::build(first));
    HostRun repaired = host();
    EXPECT_EQ(repaired.status, 3) << repaired.output;
    EXPECT_TRUE(contains(repaired, "recorded version ''")) << repaired.output;
    EXPECT_TRUE(contains(repaired, "version '1'")) << repaired.output;
    EXPECT_TRUE(contains(repaired, "greeting from version 1")) << repaired.output;
    EXPECT_EQ(readFile(storage + "greeting.lua"), "return { text = 'from version 1' }\n");
    EXPECT_EQ(readFile(storage + "data/level.txt"), "level 1");
    EXPECT_EQ(server.packageRequests, 3);
}

// The demo's progress line, told by a server that sends no length: a plain line, no bar.
TEST_F(UpdateEndToEndTest, DemoShowsNoBarWithoutALength) {
    server.serve("2", memoryzip::build({{"demo_news.lua", "return { text = 'news from the package' }\n"}}));
    writeFile(dir / "game/src/main.lua", "addSearchPath('" TOLVO_DEMO_SOURCES "/', false)\nrequire 'demo_update'\n");
    ::setenv("TOLVO_DEMO_UPDATE_URL", (server.url() + "/chunked").c_str(), 1);
    HostRun run = testsupport::runProgram(
        {TOLVO_BINARY, "--root", dir / "game", "--home", dir / "home", "--frames", "60"});
    ::unsetenv("TOLVO_DEMO_UPDATE_URL");
    EXPECT_FALSE(run.timedOut);
    EXPECT_TRUE(contains(run, "demo: downloading...")) << run.output.substr(0, 2000);
    EXPECT_FALSE(contains(run, "#")) << run.output.substr(0, 2000);
    EXPECT_TRUE(contains(run, "demo: news from the package")) << run.output.substr(0, 2000);
    EXPECT_LT(run.output.size(), 4096u);
}
