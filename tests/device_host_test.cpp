// The device services in the real host: the console and the options set the device up,
// the scripts reach it through the class-method bridge.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TestSupport.h"

using namespace std::chrono_literals;
using testsupport::HostRun;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

// Runs the built host on a fresh game root and home under dir, with --frames 300 placed before the
// test's own options; the strings in input are the console lines the host is given.
HostRun host(const TempDir& dir, const std::vector<std::string>& options, const std::vector<std::string>& input) {
    std::vector<std::string> argv = {TOLVO_BINARY, "--root", dir / "game", "--home", dir / "home", "--frames", "300"};
    argv.insert(argv.end(), options.begin(), options.end());
    return testsupport::runProgram(argv, input, 50ms);
}

}  // namespace

// The network stays "none" throughout, so that no name is looked up outside this machine.
TEST(DeviceHostTest, ConsoleAndOptionsReachTheScriptsThroughTheDevice) {
    TempDir dir;
    writeFile(dir / "outside/kept.txt", "kept");
    // The ../../../outside link leads from the download directory back to dir/outside when that
    // directory is home/Documents/tmpdir, as the services tests have it, so deleteTmpDir must
    // remove the link without emptying its target. applicationOnActive runs on each return to the
    // foreground: the first prints the clipboard, the second prints it again and ends the host
    // with status 7.
    writeFile(dir / "game/src/main.lua", R"(
local B = LuaObjcBridge
local tmp = createDownloadDir()
local f = io.open(tmp .. "/part.zip", "w") f:write("x") f:close()
os.execute("ln -s '" .. tmp .. "/../../../outside' '" .. tmp .. "/outside'")
print("net", B.callStaticMethod("MyPlatformBase", "getNetState", nil))
print("open", B.callStaticMethod("MyPlatformBase", "openUrl", {url = "http://example.com/a b?q=\u{e9}"}))
print("delete", B.callStaticMethod("MyPlatform", "deleteTmpDir", nil))
print("tmpdir gone", io.open(tmp .. "/part.zip") == nil)
local actives = 0
function applicationOnActive()
  actives = actives + 1
  print("clip " .. actives, B.callStaticMethod("MyPlatform", "getClipText", nil))
  if actives == 2 then os.exit(7) end
end
)");
    // Each console line is one command. "clipboard" keeps everything after its first space, so
    // clip 1 reads "  two  words ". The bare "clipboard", "network" with no name, "network
    // cellular now" with one word too many and "clipboard-clear x" are each refused with a
    // message. clipboard-clear empties the clipboard, so clip 2 reads nil.
    HostRun run = host(dir, {"--network", "none"},
                       {"clipboard   two  words ", "clipboard", "network", "network cellular now", "background",
                        "foreground", "clipboard-clear", "clipboard-clear x", "network none", "background",
                        "foreground"});
    ASSERT_FALSE(run.timedOut) << run.output;
    // Status 7 shows that the second foreground reached the script's os.exit.
    EXPECT_EQ(run.status, 7) << run.output;
    const std::string& out = run.output;
    EXPECT_NE(out.find("net\ttrue\t0\n"), std::string::npos) << out;
    // The device prints the escaped address before the bridge call returns: the space becomes %20
    // and the two UTF-8 bytes of é become %C3%A9.
    EXPECT_NE(out.find("device: opening http://example.com/a%20b?q=%C3%A9\nopen\ttrue\tnil\n"), std::string::npos) << out;
    EXPECT_NE(out.find("delete\ttrue\tnil\ntmpdir gone\ttrue\n"), std::string::npos) << out;
    EXPECT_EQ(testsupport::readFile(dir / "outside/kept.txt"), "kept");
    EXPECT_NE(out.find("clip 1\ttrue\t  two  words \n"), std::string::npos) << out;
    EXPECT_NE(out.find("clip 2\ttrue\tnil\n"), std::string::npos) << out;
    EXPECT_NE(out.find("clipboard: needs the text"), std::string::npos) << out;
    EXPECT_NE(out.find("clipboard-clear: takes no arguments"), std::string::npos) << out;
    // The same message must appear twice, once for the bare "network" and once for "network
    // cellular now", so the second search starts just past the first hit.
    size_t network = out.find("network: needs one of none, wifi, cellular");
    ASSERT_NE(network, std::string::npos) << out;
    EXPECT_NE(out.find("network: needs one of none, wifi, cellular", network + 1), std::string::npos) << out;
}

TEST(DeviceHostTest, AnUnknownNetworkFailsTheStart) {
    TempDir dir;
    writeFile(dir / "game/src/main.lua", "print('ran')\n");
    HostRun run = host(dir, {"--network", "lte"}, {});
    // An unknown --network name ends the start with status 2 before main.lua runs, so "ran" never
    // appears.
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_NE(run.output.find("--network needs none, wifi or cellular, not 'lte'"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("ran"), std::string::npos) << run.output;
}

// A size query blocks the frames while it waits; a stop request ends it, so the host stops
// at once rather than after the request's 60-second time-out.
TEST(DeviceHostTest, AStopRequestEndsASizeQueryThatWaitsOnASilentServer) {
    // Connections complete in the backlog and never get an answer.
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    // The zeroed port asks the kernel for any free loopback port; getsockname reads the chosen
    // port back into address. Nothing ever accepts, so a request to it stays unanswered.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);

    TempDir dir;
    writeFile(dir / "game/src/main.lua",
              "print('asking')\nLuaObjcBridge.callStaticMethod('MyPlatformBase', 'getRemoteFileSize', {url = "
              "'http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/package.zip'})\n");
    int input = -1, output = -1;  // the input is kept open: the console waits, it does not end
    pid_t pid = testsupport::startProgram({TOLVO_BINARY, "--root", dir / "game", "--home", dir / "home"}, &input, &output);
    ASSERT_GT(pid, 0);
    HostRun run;
    // Waits at most 30 s for "asking", which the script prints just before the blocking size
    // query.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (run.output.find("asking") == std::string::npos && std::chrono::steady_clock::now() < deadline)
        if (!testsupport::readOutput(output, &run, deadline)) break;
    std::this_thread::sleep_for(300ms);  // the request waits for its answer by now
    // SIGINT arrives with the input still open. stopProgram waits up to 10 s, well under the
    // request's 60 s time-out, so timedOut shows whether the stop cut the request short. signalled
    // stays false only if the host exits by itself rather than dying of the signal.
    testsupport::stopProgram(pid, input, output, SIGINT, 10s, &run);
    ::close(listener);
    EXPECT_FALSE(run.timedOut) << "the host waited for the request's time-out\n" << run.output;
    EXPECT_FALSE(run.signalled) << run.output;
}
