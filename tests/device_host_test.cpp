// The device services in the real host: the console and the options set the device up,
// the scripts reach it through the class-method bridge.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

using namespace std::chrono_literals;
using testsupport::HostRun;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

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
    HostRun run = host(dir, {"--network", "none"},
                       {"clipboard   two  words ", "clipboard", "network", "network cellular now", "background",
                        "foreground", "clipboard-clear", "clipboard-clear x", "network none", "background",
                        "foreground"});
    ASSERT_FALSE(run.timedOut) << run.output;
    EXPECT_EQ(run.status, 7) << run.output;
    const std::string& out = run.output;
    EXPECT_NE(out.find("net\ttrue\t0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("device: opening http://example.com/a%20b?q=%C3%A9\nopen\ttrue\tnil\n"), std::string::npos) << out;
    EXPECT_NE(out.find("delete\ttrue\tnil\ntmpdir gone\ttrue\n"), std::string::npos) << out;
    EXPECT_EQ(testsupport::readFile(dir / "outside/kept.txt"), "kept");
    EXPECT_NE(out.find("clip 1\ttrue\t  two  words \n"), std::string::npos) << out;
    EXPECT_NE(out.find("clip 2\ttrue\tnil\n"), std::string::npos) << out;
    EXPECT_NE(out.find("clipboard: needs the text"), std::string::npos) << out;
    EXPECT_NE(out.find("clipboard-clear: takes no arguments"), std::string::npos) << out;
    size_t network = out.find("network: needs one of none, wifi, cellular");
    ASSERT_NE(network, std::string::npos) << out;
    EXPECT_NE(out.find("network: needs one of none, wifi, cellular", network + 1), std::string::npos) << out;
}

TEST(DeviceHostTest, AnUnknownNetworkFailsTheStart) {
    TempDir dir;
    writeFile(dir / "game/src/main.lua", "print('ran')\n");
    HostRun run = host(dir, {"--network", "lte"}, {});
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_NE(run.output.find("--network needs none, wifi or cellular, not 'lte'"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("ran"), std::string::npos) << run.output;
}
