// The simulated device's services on their own: file removal, URL text, reachability,
// the synchronous request's time-out and the notification store.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "device/DeviceConsole.h"
#include "device/LocalNotificationStore.h"
#include "device/NSFileManager.h"
#include "device/NSMutableURLRequest.h"
#include "device/NSString.h"
#include "device/NSURL.h"
#include "device/NSURLConnection.h"
#include "device/Reachability.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::writeFile;

// The tree holds a directory link pointing outside, a file link and a dangling link.
// removeItemAtPath must delete the links themselves and leave dir/outside as it was.
TEST(NSFileManagerTest, RemovesATreeAndItsLinksWithoutFollowingThem) {
    TempDir dir;
    writeFile(dir / "outside/keep.txt", "kept");
    writeFile(dir / "tree/a.txt", "a");
    writeFile(dir / "tree/sub/deeper/b.txt", "b");
    fs::create_directories(dir / "tree/empty");
    fs::create_directory_symlink(dir / "outside", dir / "tree/sub/to-outside");
    fs::create_symlink(dir / "outside/keep.txt", dir / "tree/to-file");
    fs::create_symlink(dir / "nowhere", dir / "tree/dangling");

    EXPECT_TRUE(NSFileManager::defaultManager().removeItemAtPath(dir / "tree"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "tree")));
    EXPECT_EQ(testsupport::readFile(dir / "outside/keep.txt"), "kept");

    // A link given as the item itself goes; what it points at stays.
    for (const char* name : {"link", "link/", "link//"}) {
        fs::create_directory_symlink(dir / "outside", dir / "link");
        EXPECT_TRUE(NSFileManager::defaultManager().removeItemAtPath(dir / name)) << name;
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "link"))) << name;
        EXPECT_TRUE(fs::exists(dir / "outside/keep.txt")) << name;
    }

    EXPECT_FALSE(NSFileManager::defaultManager().removeItemAtPath(dir / "missing"));
    EXPECT_FALSE(NSFileManager::defaultManager().removeItemAtPath(""));
    EXPECT_FALSE(NSFileManager::defaultManager().removeItemAtPath("//"));
}

TEST(NSURLTest, OnlyTextThatFormsAUrlMakesOne) {
    struct Case {
        std::string text;
        bool url;
    } cases[] = {
        {"http://127.0.0.1:8080/a/b?x=1&y=2#top", true},
        {"https://[::1]/file", true},
        {"http://host/a%20b%C3%A9", true},
        {"relative/path", true},
        {"", false},
        {"http://host/a b", false},
        {"http://host/caf\xc3\xa9", false},
        {"http://host/100%", false},
        {"http://host/%zz", false},
        {"http://host/a#b#c", false},
        {"http://host/\"q\"", false},
        {"http://host/<a>", false},
        {std::string("http://host/\0x", 14), false},
    };
    // Text makes a URL only without spaces, raw non-ASCII bytes, quotes, angle brackets or NUL,
    // with at most one '#', and with every % followed by two hex digits. Text without a scheme
    // still makes a relative URL.
    for (const auto& c : cases) EXPECT_EQ(NSURL::URLWithString(c.text).has_value(), c.url) << c.text;

    // The scheme is lowercased. None is found when a '/' comes before the ':' or when the text
    // starts with a digit.
    EXPECT_EQ(NSURL::URLWithString("HTTPS://host/")->scheme(), "https");
    EXPECT_EQ(NSURL::URLWithString("host/a:b")->scheme(), "");
    EXPECT_EQ(NSURL::URLWithString("1http://host")->scheme(), "");
}

TEST(NSStringTest, PercentEscapesWhatMayNotStandInAUrl) {
    struct Case {
        std::string text, escaped;
    } cases[] = {
        {"http://host/a b", "http://host/a%20b"},
        {"http://host/caf\xc3\xa9", "http://host/caf%C3%A9"},
        // a "%" stays only where it starts an escape: escapes are not escaped twice
        {"http://host/100%", "http://host/100%25"},
        {"http://host/a%20b%c3%A9", "http://host/a%20b%c3%A9"},
        {"%zz%2%2g%%41", "%25zz%252%252g%25%41"},
        {"http://host/a%2", "http://host/a%252"},
        {"%", "%25"},
        {"http://host/p?q=1&r=2#frag", "http://host/p?q=1&r=2#frag"},
        {"-_.!~*'();/?:@&=+$,", "-_.!~*'();/?:@&=+$,"},
        {"\"<>[]{}|\\^`", "%22%3C%3E%5B%5D%7B%7D%7C%5C%5E%60"},
        {std::string("a\0\n\x7f", 4), "a%00%0A%7F"},
        {"", ""},
    };
    // A % is kept only before two hex digits. Tracing "%zz%2%2g%%41": %zz gives %25zz, %2 and %2g
    // give %252 and %252g, the lone % before %41 gives %25, and %41 stays. Reserved and unreserved
    // URL characters pass; every other byte comes out as uppercase hex, so NUL, newline and 0x7F
    // become %00, %0A and %7F.
    for (const auto& c : cases)
        EXPECT_EQ(NSString(c.text).stringByAddingPercentEscapesUsingEncoding(NSUTF8StringEncoding).UTF8String(), c.escaped)
            << c.text;
}

TEST(ReachabilityTest, AHostIsReachableOverTheDevicesNetworkWhenItsNameResolves) {
    struct Case {
        Reachability::Network network;
        std::string host;
        Reachability::NetworkStatus status;
    } cases[] = {
        {Reachability::Network::none, "localhost", Reachability::NotReachable},
        {Reachability::Network::wifi, "localhost", Reachability::ReachableViaWiFi},
        {Reachability::Network::cellular, "localhost", Reachability::ReachableViaWWAN},
        {Reachability::Network::wifi, "127.0.0.1", Reachability::ReachableViaWiFi},
        {Reachability::Network::wifi, "no-such-host.invalid", Reachability::NotReachable},
        {Reachability::Network::cellular, "no-such-host.invalid", Reachability::NotReachable},
    };
    // A host is reachable only when the device has a network and the name resolves. The status
    // names the device's network, not the machine's.
    for (const auto& c : cases) {
        Reachability::setNetwork(c.network);
        EXPECT_EQ(Reachability::reachabilityWithHostName(c.host)->currentReachabilityStatus(), c.status) << c.host;
    }
    Reachability::setNetwork(Reachability::Network::wifi);
    // An empty name, or one with an embedded NUL, gives no Reachability object at all.
    EXPECT_EQ(Reachability::reachabilityWithHostName(""), nullptr);
    EXPECT_EQ(Reachability::reachabilityWithHostName(std::string("localhost\0x", 11)), nullptr);

    EXPECT_EQ(Reachability::networkNamed("cellular"), Reachability::Network::cellular);
    EXPECT_EQ(Reachability::networkNamed("none"), Reachability::Network::none);
    // Names are compared case by case: "WiFi" matches none.
    EXPECT_EQ(Reachability::networkNamed("WiFi"), std::nullopt);
}

// A server that holds its answer until it stops: only the time-out ends the request.
TEST(NSURLConnectionTest, TheTimeOutEndsARequestWithoutAResponse) {
    std::mutex mutex;
    std::condition_variable stopped;
    bool stopping = false;
    testsupport::LocalHttpServer server([&](httplib::Server& routes) {
        // The handler holds its answer until stopping is set or 30 s pass.
        routes.Get("/held", [&](const httplib::Request&, httplib::Response& res) {
            std::unique_lock<std::mutex> lock(mutex);
            stopped.wait_for(lock, std::chrono::seconds(30), [&] { return stopping; });
            res.set_content("late", "text/plain");
        });
    });

    auto request = NSMutableURLRequest::requestWithURL(*NSURL::URLWithString(server.url("/held")));
    EXPECT_EQ(request.timeoutInterval(), 60.0);
    request.setHTTPMethod("HEAD");
    // A 0.3 s time-out, down from the 60 s default, ends the request long before the held answer
    // comes.
    request.setTimeoutInterval(0.3);
    std::optional<NSHTTPURLResponse> response;
    EXPECT_FALSE(NSURLConnection::sendSynchronousRequest(request, &response));
    EXPECT_FALSE(response);  // the server's late answer would have filled it in

    {
        // Setting the flag and notifying lets the held handler return now, instead of after up to
        // 30 s, before the server leaves scope.
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    stopped.notify_all();
}

TEST(NSURLConnectionTest, OnlyHttpAndHttpsAreRequested) {
    TempDir dir;
    writeFile(dir / "file.txt", "local");
    // A file URL, a relative URL and an ftp URL all parse, but each is refused without a response.
    for (const std::string& text : {"file://" + dir / "file.txt", std::string("relative/path"), std::string("ftp://127.0.0.1/x")}) {
        std::optional<NSHTTPURLResponse> response;
        EXPECT_FALSE(NSURLConnection::sendSynchronousRequest(NSURLRequest::requestWithURL(*NSURL::URLWithString(text)), &response)) << text;
        EXPECT_FALSE(response) << text;
    }
}

// A store that could not be read (its owner is someone else) once read as none and was
// then written over at the next scheduling.
TEST(LocalNotificationStoreTest, AStoreThatCanNotBeReadIsNeverWrittenOver) {
    TempDir dir;
    const std::string path = dir / "Library/LocalNotifications.store";
    const std::string stored = "tolvo-local-notifications 1\n-\t\t0\tbody\t\t\t0\n";
    writeFile(path, stored);
    // Everyone may enter the directories, so only the file's own mode keeps the other user out.
    fs::permissions(dir.path(), fs::perms::all);
    fs::permissions(dir / "Library", fs::perms::all);
    // Mode 0600 already shuts out other users. When the test is not run as root, mode 0 shuts out
    // the owner too.
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    if (::geteuid() != 0) {
        ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    }
    // In the child, load must give nothing and save must fail, then both reasons must be printed.
    // The codes 11 and 12 tell the two failures apart.
    const int exitCode = testsupport::exitCodeAsOtherUser([&] {
        testing::internal::CaptureStdout();
        LocalNotificationStore store(path);
        if (!store.load().empty() || store.save({})) return 11;
        const std::string console = testing::internal::GetCapturedStdout();
        if (console != "notifications: can not read " + path + " (Permission denied), none scheduled\n"
                       "notifications: can not write " + path +
                           " (it could not be read: Permission denied), so it is left as it is\n")
            return 12;
        return 0;
    });
    EXPECT_EQ(exitCode, 0);
    ::chmod(path.c_str(), 0600);
    EXPECT_EQ(testsupport::readFile(path), stored);
}

// Lines that arrive together with "quit" are not acted on after it: the application has
// terminated by then.
TEST(DeviceConsoleTest, TheLineThatStopsTheLoopIsTheLastActedOn) {
    int input[2], wake[2];
    ASSERT_EQ(::pipe(input), 0);
    // test-stop writes a byte to wake, and that byte ends waitUntil.
    ASSERT_EQ(::pipe2(wake, O_NONBLOCK), 0);
    std::vector<std::string> acted;
    DeviceConsole::addCommand("test-stop", "test-stop", [&](const std::vector<std::string>&) {
        acted.push_back("stop");
        ASSERT_EQ(::write(wake[1], "x", 1), 1);
    });
    DeviceConsole::addCommand("test-act", "test-act", [&](const std::vector<std::string>& args) {
        acted.push_back("act " + (args.empty() ? std::string() : args[0]));
    });

    DeviceConsole console(input[0]);
    std::string lines = "test-act 1\ntest-stop\ntest-act 2\n";
    // All three lines arrive in one write, so the stop and the line after it are read together.
    ASSERT_EQ(::write(input[1], lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    console.waitUntil(std::chrono::steady_clock::now() + std::chrono::seconds(5), wake[0]);
    EXPECT_EQ(acted, (std::vector<std::string>{"act 1", "stop"}));

    // The loop that runs again takes them up where it stopped.
    ::close(input[1]);
    // The write end is closed, so the input runs out after the held line. Within 50 ms only
    // "test-act 2" is acted on.
    console.waitUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(50), wake[0]);
    EXPECT_EQ(acted, (std::vector<std::string>{"act 1", "stop", "act 2"}));
    for (int fd : {input[0], wake[0], wake[1]}) ::close(fd);
}
