// The device services as the scripts reach them: MyPlatform and MyPlatformBase through
// the class-method bridge, with the device set up as the host sets it up.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "bridge/platform/MyPlatformBase.h"
#include "bridge/platform/PlatformBridgeMethods.h"
#include "device/NSPathUtilities.h"
#include "device/Reachability.h"
#include "device/UIPasteboard.h"
#include "engine/lua/LuaEngine.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using namespace cocos2d;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

// Answers HEAD requests (and GETs) with the heads the size query can meet; counts the
// requests for /length, and those of any other method.
class HeadServer {
public:
    std::string url(const std::string& path) const { return _server.url(path); }

    // Counted in the /length handler, so the count is already up to date when the size query
    // returns.
    std::atomic<int> lengthRequests{0};
    // Counted by the logger. A size query that sends only HEAD leaves it at 0.
    std::atomic<int> otherMethods{0};

private:
    testsupport::LocalHttpServer _server{[this](httplib::Server& server) {
        server.Get("/length", [this](const httplib::Request&, httplib::Response& res) {
            ++lengthRequests;  // here, not in the logger: that runs after the answer has gone
            res.set_content(std::string(1234, 'x'), "application/octet-stream");
        });
        server.Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.set_content("", "text/plain"); });
        // No Content-Length, only a chunked body: the size query reports -1.
        server.Get("/chunked", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
                sink.done();
                return true;
            });
        });
        // The 12-byte error body is still announced, and the query gives 12: the status does not
        // change the result.
        server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("no such file", "text/plain");
        });
        // The redirect is followed to /length, giving 1234.
        server.Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/length"); });
        // The announced length comes from the path. The cases show the result is cut to 32 bits:
        // 2147483648 (2^31) becomes -2147483648 and 4294967301 (2^32 + 5) becomes 5.
        server.Get(R"(/size/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            // Announced only: a HEAD request never asks for the bytes.
            res.set_content_provider(std::stoull(req.matches[1]), "application/octet-stream",
                                     [](size_t, size_t, httplib::DataSink&) { return false; });
        });
        server.set_logger([this](const httplib::Request& req, const httplib::Response&) {
            if (req.method != "HEAD") ++otherMethods;
        });
    }};
};

class DeviceServicesTest : public testing::Test {
protected:
    // Runs once for the suite. It takes the engine singleton's Lua state, registers the bridge
    // methods and defines call(), which joins the bridge's two results into one string such as
    // "true 1234", so each case compares a single value.
    static void SetUpTestSuite() {
        L = LuaEngine::getInstance()->getLuaStack()->getLuaState();
        registerPlatformBridgeMethods();
        ASSERT_EQ(luaL_dostring(L, R"(
function call(class, method, ...)
  local ok, result = LuaObjcBridge.callStaticMethod(class, method, ...)
  return tostring(ok) .. " " .. tostring(result)
end)"), 0);
    }

    // The home, the network and the clipboard are process-wide, so each test starts with a fresh
    // home, wifi and an empty clipboard.
    void SetUp() override {
        NSSetHomeDirectory(home.path());
        Reachability::setNetwork(Reachability::Network::wifi);
        UIPasteboard::generalPasteboard().setString(std::nullopt);
    }

    // The two results of a script expression, as "true 12".
    static std::string script(const std::string& expression) {
        // Evaluates "return <expression>". On a Lua error the message comes back prefixed with
        // "error: ", so a failed call shows up in the comparison. Either way lua_settop(L, 0)
        // empties the stack so the next call starts clean.
        if (luaL_dostring(L, ("return " + expression).c_str()) != 0) {
            std::string error = lua_tostring(L, -1);
            lua_settop(L, 0);
            return "error: " + error;
        }
        std::string text = lua_tostring(L, -1);
        lua_settop(L, 0);
        return text;
    }

    // A Lua string literal holding `text` byte for byte.
    static std::string quoted(const std::string& text) {
        std::string out = "\"";
        for (unsigned char c : text) out += "\\" + std::to_string(c);
        return out + "\"";
    }

    static std::string sizeOf(const std::string& url) {
        return script("call('MyPlatformBase', 'getRemoteFileSize', {url = " + quoted(url) + "})");
    }

    static lua_State* L;
    TempDir home;
};

lua_State* DeviceServicesTest::L = nullptr;

}  // namespace

// No text gives nil, while an empty text gives the empty string, printed as "true ". Leading and
// trailing spaces and UTF-8 bytes come back exactly as set.
TEST_F(DeviceServicesTest, GetClipTextGivesTheClipboardsTextOrNil) {
    EXPECT_EQ(script("call('MyPlatform', 'getClipText', nil)"), "true nil");
    UIPasteboard::generalPasteboard().setString("  copied caf\xc3\xa9 text ");
    EXPECT_EQ(script("call('MyPlatform', 'getClipText', nil)"), "true   copied caf\xc3\xa9 text ");
    UIPasteboard::generalPasteboard().setString("");
    EXPECT_EQ(script("call('MyPlatform', 'getClipText', nil)"), "true ");
    UIPasteboard::generalPasteboard().setString(std::nullopt);
    EXPECT_EQ(script("call('MyPlatform', 'getClipText', nil)"), "true nil");
}

TEST_F(DeviceServicesTest, DeleteTmpDirRemovesTheDownloadDirectoryOnly) {
    writeFile(home / "Documents/keep.txt", "kept");
    // There is no download directory yet. The call still succeeds with nil and touches nothing
    // else in Documents.
    EXPECT_EQ(script("call('MyPlatform', 'deleteTmpDir', nil)"), "true nil");  // none there yet
    EXPECT_TRUE(fs::exists(home / "Documents/keep.txt"));

    TempDir outside;
    writeFile(outside / "folder/saved.txt", "saved");
    writeFile(home / "Documents/tmpdir/package.zip", "zip");
    writeFile(home / "Documents/tmpdir/src/game/main.lua", "--");
    fs::create_directories(home / "Documents/tmpdir/empty");
    // A link inside the download directory points at a folder outside it; removal must take the
    // link, not the folder's contents.
    fs::create_directory_symlink(outside / "folder", home / "Documents/tmpdir/src/outside");
    EXPECT_EQ(script("call('MyPlatform', 'deleteTmpDir', nil)"), "true nil");
    EXPECT_FALSE(fs::exists(fs::symlink_status(home / "Documents/tmpdir")));
    EXPECT_TRUE(fs::exists(home / "Documents/keep.txt"));
    EXPECT_EQ(testsupport::readFile(outside / "folder/saved.txt"), "saved");

    // A download directory that is a link: the link goes, its target stays.
    fs::create_directory_symlink(outside / "folder", home / "Documents/tmpdir");
    EXPECT_EQ(script("call('MyPlatform', 'deleteTmpDir', nil)"), "true nil");
    EXPECT_FALSE(fs::exists(fs::symlink_status(home / "Documents/tmpdir")));
    EXPECT_TRUE(fs::exists(outside / "folder/saved.txt"));
}

TEST_F(DeviceServicesTest, GetNetStateFollowsTheDevicesNetwork) {
    struct Case {
        Reachability::Network network;
        std::string host;
        int state;
    } cases[] = {
        {Reachability::Network::none, "localhost", 0},
        {Reachability::Network::wifi, "localhost", 1},
        {Reachability::Network::cellular, "localhost", 2},
        {Reachability::Network::wifi, "no-such-host.invalid", 0},
        {Reachability::Network::cellular, "", 0},
    };
    // The state is 0 with no network or with an unresolvable or empty host, 1 over wifi and 2 over
    // cellular.
    for (const auto& c : cases) {
        Reachability::setNetwork(c.network);
        EXPECT_EQ(MyPlatformBase::getNetState(c.host), c.state) << c.host;
    }
    // Without a network the fixed host is not even looked up.
    Reachability::setNetwork(Reachability::Network::none);
    // A nil argument makes getNetState use its fixed host; with the network set to none the answer
    // is 0.
    EXPECT_EQ(script("call('MyPlatformBase', 'getNetState', nil)"), "true 0");
}

TEST_F(DeviceServicesTest, GetRemoteFileSizeGivesTheAnnouncedLength) {
    HeadServer server;
    struct Case {
        std::string url, result;
    } cases[] = {
        {server.url("/length"), "true 1234"},
        {server.url("/chunked"), "true -1"},
        {server.url("/missing"), "true 12"},
        {server.url("/moved"), "true 1234"},
        {server.url("/size/2147483647"), "true 2147483647"},
        {server.url("/size/2147483648"), "true -2147483648"},
        {server.url("/size/4294967301"), "true 5"},  // 2^32 + 5
        {server.url("/empty"), "true 0"},
        {"http://127.0.0.1:" + std::to_string(testsupport::closedPort()) + "/length", "true 0"},
        {server.url("/a file"), "true 0"},
        {server.url("/100%"), "true 0"},
        {"127.0.0.1/length", "true 0"},
        {"", "true 0"},
    };
    // Every case gives true. A malformed address (a space, a lone %, no scheme, empty) or a closed
    // port answers 0 rather than an error.
    for (const auto& c : cases) EXPECT_EQ(sizeOf(c.url), c.result) << c.url;
    EXPECT_EQ(server.otherMethods, 0);

    // A table without a url, or with a number or function as the url, also gives 0. Only a nil
    // argument fails in the bridge itself, with false and -5.
    EXPECT_EQ(script("call('MyPlatformBase', 'getRemoteFileSize', {})"), "true 0");
    EXPECT_EQ(script("call('MyPlatformBase', 'getRemoteFileSize', {url = 7})"), "true 0");
    EXPECT_EQ(script("call('MyPlatformBase', 'getRemoteFileSize', {url = print})"), "true 0");
    EXPECT_EQ(script("call('MyPlatformBase', 'getRemoteFileSize', nil)"), "false -5");
}

// The device's own connections give no answer while it has no network, whatever the
// machine's network: the server, which would answer, is not even reached.
TEST_F(DeviceServicesTest, GetRemoteFileSizeGivesNothingWithoutANetwork) {
    HeadServer server;
    struct Case {
        Reachability::Network network;
        std::string result;
        int requests;
    } cases[] = {
        {Reachability::Network::none, "true 0", 0},
        {Reachability::Network::wifi, "true 1234", 1},
        {Reachability::Network::cellular, "true 1234", 1},
        {Reachability::Network::none, "true 0", 0},
    };
    for (const auto& c : cases) {
        Reachability::setNetwork(c.network);
        // The server is shared by all four cases, so the count is compared before and after each
        // query; with no network no request reaches it.
        const int before = server.lengthRequests;
        EXPECT_EQ(sizeOf(server.url("/length")), c.result) << static_cast<int>(c.network);
        EXPECT_EQ(server.lengthRequests - before, c.requests) << static_cast<int>(c.network);
    }
}

TEST_F(DeviceServicesTest, OpenUrlOpensTheEscapedAddress) {
    struct Case {
        std::string url, console;
    } cases[] = {
        {"http://example.com/a b", "device: opening http://example.com/a%20b\n"},
        {"http://example.com/caf\xc3\xa9?q=\xe6\x97\xa5", "device: opening http://example.com/caf%C3%A9?q=%E6%97%A5\n"},
        {"http://example.com/a%20b#part", "device: opening http://example.com/a%20b#part\n"},
        {"http://example.com/100%", "device: opening http://example.com/100%25\n"},
        {"http://example.com/50%off?x=%41", "device: opening http://example.com/50%25off?x=%41\n"},
        {"http://example.com/a#b#c", "device: openURL: no URL, nothing opened\n"},
        {"", "device: openURL: no URL, nothing opened\n"},
    };
    // Each case captures what the device prints. An existing escape such as %20 or %41 is kept, a
    // lone % becomes %25, and two '#' make no URL, so nothing is opened.
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(script("call('MyPlatformBase', 'openUrl', {url = " + quoted(c.url) + "})"), "true nil");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.console) << c.url;
    }
    // One capture spans both calls and holds a single message, from the table without url. The nil
    // argument fails with -5 before the device prints anything.
    testing::internal::CaptureStdout();
    EXPECT_EQ(script("call('MyPlatformBase', 'openUrl', {link = 'http://example.com/'})"), "true nil");
    EXPECT_EQ(script("call('MyPlatformBase', 'openUrl', nil)"), "false -5");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "device: openURL: no URL, nothing opened\n");
}
