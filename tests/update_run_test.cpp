// Update runs against a real HTTP server on 127.0.0.1: the version check, the package
// download and the unpacking, with the notifications driven by the engine's main loop.
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <system_error>

#include "update_archive.h"
#include "update_fixture.h"
#include "update_server.h"

namespace {

// Uses lstat, so the name itself is checked and not what a link points at: a dangling symbolic
// link or a FIFO counts as present, and a link to an existing folder is not taken for that folder.
bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// rfind starting at position 0 can only match at index 0, so this is a prefix test that scans no
// further; an empty prefix always matches.
bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }
// The size check comes first so that text.size() - suffix.size() cannot wrap around when the
// suffix is longer than the text; "ab" with suffix "xab" gives false, not an out-of-range compare.
bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}
bool contains(const std::string& text, const std::string& wanted) { return text.find(wanted) != std::string::npos; }

// Each test gets its own server and the managers it makes through manager(); all of them report to
// one recorder, which lives as long as the fixture and so outlives every manager released in
// TearDown.
class UpdateRunTest : public UpdateFixture {
protected:
    // The base fixture comes first, then a server answering version "v1" and a package holding
    // hello.txt; tests that need other answers replace them with setVersion and setPackage before
    // their run.
    void SetUp() override {
        UpdateFixture::SetUp();
        server = std::make_unique<UpdateServer>();
        server->setVersion("v1");
        server->setPackage(makeArchive({{"hello.txt", "hello"}}));
    }

    // Managers are released before the server is reset, and the base fixture's TearDown runs last
    // of all.
    void TearDown() override {
        // A run cut short by a failed assertion must not deliver into a dead recorder.
        for (AssetsManager* manager : managers) {
            // A reference count of 1 means only the test's own reference is left, so no run of
            // this manager still holds it; only then is that reference given up.
            pumpUntil([&] { return manager->getReferenceCount() == 1; });
            manager->release();
        }
        server.reset();
        UpdateFixture::TearDown();
    }

    // A manager owned by the test, reporting to `recorder`.
    AssetsManager* manager(const std::string& packageUrl, const std::string& versionUrl, const std::string& path) {
        // The manager starts with the test's single reference
        // (WorkerThatCannotStartLeavesTheManagerIdle expects 1), and it is kept in `managers` so
        // TearDown can wait for it and release it.
        auto* made = new AssetsManager(packageUrl.c_str(), versionUrl.c_str(), path.c_str());
        made->setDelegate(&recorder);
        managers.push_back(made);
        return made;
    }
    // The usual manager: package at `packagePath` on the test server, version file at /version,
    // the fixture's storage path.
    AssetsManager* manager(const std::string& packagePath) {
        return manager(server->url(packagePath), server->url("/version"), storage);
    }

    // Both records are set to "", which the tests read back as "no record": the version check then
    // compares against nothing installed and no kept package is taken as already downloaded.
    void clearRecords(AssetsManager* m) {
        setRecord(m->keyOfVersion(), "");
        setRecord(m->keyOfDownloadedVersion(), "");
    }

    // Made fresh in SetUp and reset in TearDown after the managers are released.
    std::unique_ptr<UpdateServer> server;
    Recorder recorder;
    // Raw pointers whose references TearDown gives up, one per manager() call.
    std::vector<AssetsManager*> managers;
};

// Every failed version check is reported through the delegate on a later frame, with error 4 for
// an HTTP answer that is not a version and error 1 when nothing answers.
TEST_F(UpdateRunTest, FailedVersionChecksReachTheDelegateAfterTheCall) {
    struct Case {
        std::string versionPath;  // empty: nobody listens
        int error;
        std::string logTail;
    };
    // Redirects, 204 and 304 all count as failures like 404 and 500; an empty path stands for an
    // address where nobody listens.
    const Case cases[] = {
        {"/status/404", 4, "get version code http error code is 0/404"},
        {"/status/302", 4, "get version code http error code is 0/302"},  // not followed
        {"/status/204", 4, "get version code http error code is 0/204"},
        {"/status/304", 4, "get version code http error code is 0/304"},
        {"/status/500", 4, "get version code http error code is 0/500"},
        {"", 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.versionPath);
        recorder.events.clear();
        // An empty path picks an address with no listener, so the failure is in the transfer
        // itself and there is no status line to log.
        const std::string versionUrl = c.versionPath.empty() ? UpdateServer::unreachableUrl("/version")
                                                             : server->url(c.versionPath);
        AssetsManager* m = manager(server->url("/package.zip"), versionUrl, storage);
        m->update();
        EXPECT_TRUE(recorder.events.empty());  // delivered by a later frame, never inside the call
        // finishRun returns false when the run never delivers its last notification; the assertion
        // stops the case there.
        ASSERT_TRUE(finishRun(m, recorder));
        EXPECT_EQ(recorder.events, std::vector<std::string>{"error " + std::to_string(c.error)});

        const std::string log = m->getAssetsManagerLog();
        // Every case logs the version address first; for the unreachable one that is the whole
        // log, as the next check states exactly.
        EXPECT_TRUE(startsWith(log, "geting version file " + versionUrl)) << log;
        if (c.error == 1) {
            EXPECT_EQ(log, "geting version file " + versionUrl);
        } else {
            EXPECT_TRUE(endsWith(log, c.logTail)) << log;
            // "/status/" is 8 characters, so substr(8) of "/status/404" gives "404" and the check
            // finds the status line "HTTP/1.1 404" in the log.
            EXPECT_TRUE(contains(log, "HTTP/1.1 " + c.versionPath.substr(8)));
            EXPECT_TRUE(contains(log, "\r\n\r\n"));  // header lines keep their line ends
        }
        // A failed check records no version.
        EXPECT_EQ(m->getVersion(), "");
    }
    // The 302 answer points at /version; no request reached it, which shows the redirect was not
    // followed.
    EXPECT_EQ(server->versionRequests.load(), 0);  // the 302 was not followed to /version
    EXPECT_EQ(server->packageRequests.load(), 0);
}

// A body equal to the recorded version, or an empty body with no record at all, ends the run with
// error 2 and no package request, yet the storage path still goes in front of the search paths.
TEST_F(UpdateRunTest, SameVersionPutsTheStoragePathInFrontWithoutTransfer) {
    struct Case {
        const char* recorded;  // nullptr: no record
        const char* body;
    };
    const Case cases[] = {{"v1", "v1"}, {nullptr, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        recorder.events.clear();
        // Search paths are reset for each case, so the expected list shows the storage path put in
        // front exactly once.
        cocos2d::FileUtils::getInstance()->setSearchPaths({"res/"});
        server->setVersion(c.body);
        AssetsManager* m = manager("/package.zip");
        clearRecords(m);
        // Only the first case records a version; the second has both records cleared and an empty
        // body.
        if (c.recorded) setRecord(m->keyOfVersion(), c.recorded);
        m->update();
        ASSERT_TRUE(finishRun(m, recorder));
        EXPECT_EQ(recorder.events, std::vector<std::string>{"error 2"});
        EXPECT_EQ(cocos2d::FileUtils::getInstance()->getSearchPaths(), (std::vector<std::string>{storage, "res/"}));
    }
    EXPECT_EQ(server->packageRequests.load(), 0);
}

// A check that finds a new version keeps its handle for a download; the next check and the
// destructor release it (the leak checker sees a handle that nobody released).
TEST_F(UpdateRunTest, DirectCheckFindsABodyWithALineEndNew) {
    // "v1\n" differs from the recorded "v1" by its line end, so both direct checks find a new
    // version.
    server->setVersion("v1\n");
    AssetsManager* m = manager("/package.zip");
    setRecord(m->keyOfVersion(), "v1");
    EXPECT_TRUE(m->checkUpdate());
    // The second check runs while the first one still holds its handle for a download.
    EXPECT_TRUE(m->checkUpdate());
    // One frame runs; a direct check delivers nothing to the delegate, as the next line expects.
    cocos2d::Director::getInstance()->mainLoop();
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_EQ(server->packageRequests.load(), 0);
}

// A version file is a short text: past 64 KiB its transfer fails like any failed transfer.
TEST_F(UpdateRunTest, VersionBodyIsBoundedAt64KiB) {
    // Exactly 64 KiB is accepted, one byte more is not, and 4 MiB fails the same way.
    const std::pair<size_t, bool> cases[] = {{64 * 1024, true}, {64 * 1024 + 1, false}, {4 << 20, false}};
    for (const auto& [size, accepted] : cases) {
        SCOPED_TRACE(size);
        recorder.events.clear();
        server->setVersion(std::string(size, 'v'));
        AssetsManager* m = manager("/package.zip");
        // The accepted body differs from any record, so the check returns true; the rejected ones
        // return false.
        EXPECT_EQ(m->checkUpdate(), accepted);
        cocos2d::Director::getInstance()->mainLoop();
        // A rejected body is reported on the next frame as error 1, the code of a failed transfer,
        // and no HTTP status text is logged for it.
        EXPECT_EQ(recorder.events, accepted ? std::vector<std::string>{} : std::vector<std::string>{"error 1"});
        EXPECT_FALSE(contains(m->getAssetsManagerLog(), "http error code"));
    }
}

// A header line of kLongHeaderLineSize bytes from /longheader appears in the log cut to its first
// 2047 bytes, and the check still completes.
TEST_F(UpdateRunTest, LongHeaderLineReachesTheLogCutTo2047Bytes) {
    server->setVersion("v2");
    AssetsManager* m = manager(server->url("/package.zip"), server->url("/longheader"), storage);
    EXPECT_TRUE(m->checkUpdate());
    // "X-Long: " is 8 bytes and "\r\n" is 2, so 8 + (size - 10) + 2 gives exactly
    // kLongHeaderLineSize; the assertion confirms it.
    const std::string line = "X-Long: " + std::string(UpdateServer::kLongHeaderLineSize - 10, 'h') + "\r\n";
    ASSERT_EQ(line.size(), UpdateServer::kLongHeaderLineSize);
    const std::string log = m->getAssetsManagerLog();
    // The first 2047 bytes are present but not the first 2048, so the cut falls at exactly 2047.
    EXPECT_TRUE(contains(log, line.substr(0, 2047)));
    EXPECT_FALSE(contains(log, line.substr(0, 2048)));
    EXPECT_TRUE(endsWith(log, "h\r\n"));  // the cut line, then the closing empty line: the transfer went on
}

// A full run: download, unpacking into nested folders, the version recorded, the
// downloaded-version record cleared, the package file removed and the storage path put in front of
// the search paths.
TEST_F(UpdateRunTest, SuccessfulRunUnpacksRecordsAndCleansUp) {
    const std::string package = makeArchive({{"a/b/c.txt", "deep"}, {"top.txt", "top"}});
    server->setPackage(package);
    server->setVersion("v2");
    cocos2d::FileUtils::getInstance()->setSearchPaths({"res/"});
    AssetsManager* m = manager("/package.zip");
    m->update();
    ASSERT_TRUE(finishRun(m, recorder));

    EXPECT_EQ(recorder.finalEvents(), std::vector<std::string>{"success"});
    ASSERT_GE(recorder.events.size(), 2u);
    // The event just before "success" is the last progress report, at 100 percent.
    EXPECT_EQ(recorder.events[recorder.events.size() - 2], "progress 100");
    EXPECT_EQ(readFile(storage + "a/b/c.txt"), "deep");
    EXPECT_EQ(readFile(storage + "top.txt"), "top");
    // The package file is removed once its entries are unpacked.
    EXPECT_FALSE(exists(packagePath()));
    EXPECT_EQ(m->getVersion(), "v2");
    // After a successful unpacking no kept package is named any more, so a later run downloads
    // afresh.
    EXPECT_EQ(record(m->keyOfDownloadedVersion()), "");
    EXPECT_EQ(cocos2d::FileUtils::getInstance()->getSearchPaths(), (std::vector<std::string>{storage, "res/"}));

    const std::string log = m->getAssetsManagerLog();
    // find returns the first match, and the text for "a" is also a prefix of the one for "a/b"; if
    // only "a/b" were logged both would be equal and EXPECT_LT would fail, so this checks that "a"
    // was created on its own and first.
    const size_t first = log.find("create directory " + storage + "a");
    const size_t second = log.find("create directory " + storage + "a/b");
    EXPECT_NE(first, std::string::npos);
    EXPECT_NE(second, std::string::npos);
    EXPECT_LT(first, second);
    EXPECT_TRUE(contains(log, "start uncompressing"));
    EXPECT_TRUE(endsWith(log, "end uncompressing"));
    EXPECT_TRUE(contains(log, "succeed downloading package " + server->url("/package.zip") + " " +
                                  std::to_string(package.size())));
    // One text per chunk, each with the chunk's size stored in full.
    size_t stored = 0;
    // Each chunk text carries two numbers, taken here as the bytes of the chunk stored and the
    // chunk's size.
    const std::regex chunk("downloadPackege (\\d+)/(\\d+)");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), chunk); it != std::sregex_iterator(); ++it) {
        // Equal numbers mean each chunk was stored in full.
        EXPECT_EQ((*it)[1], (*it)[2]);
        stored += std::stoul((*it)[1]);
    }
    // The chunks together add up to the package's size, so no byte went unreported.
    EXPECT_EQ(stored, package.size());

    // The next download in the process starts from 0 again.
    recorder.events.clear();
    // A new version makes the same manager run again.
    server->setVersion("v3");
    m->update();
    ASSERT_TRUE(finishRun(m, recorder));
    ASSERT_FALSE(recorder.events.empty());
    // The first report of the second run is 0, not the 100 the first run ended on.
    EXPECT_EQ(recorder.events.front(), "progress 0");
    EXPECT_EQ(recorder.events.back(), "success");
    EXPECT_EQ(m->getVersion(), "v3");
}

// Each case unpacks one package into a folder of its own and checks the outcome, the log and what
// lies on disk afterwards.
TEST_F(UpdateRunTest, UnpackingOutcomes) {
    // A folder outside every storage path, holding kept.txt, for the cases that put links to it
    // inside the storage path.
    const std::string outside = root + "/outside/";
    std::filesystem::create_directory(outside);
    writeFile(outside + "kept.txt", "keep");
    // 200 + 1 + 200 + 1 + 109 = 511 bytes, with no component longer than 200; appending "g" gives
    // 512.
    const std::string name511 = std::string(200, 'n') + "/" + std::string(200, 'm') + "/" + std::string(109, 'f');
    const std::string name512 = name511 + "g";
    ASSERT_EQ(name511.size(), 511u);

    struct Case {
        std::string title;
        std::vector<ArchiveEntry> entries;
        std::function<void(const std::string& store)> setup;
        bool succeeds;
        std::vector<std::string> logged;  // each appears in the log; "@" stands for the storage path
        std::function<void(const std::string& store, const std::string& log)> check;
    };
    const std::vector<Case> cases = {
        {"directory entries",
         {{"d/", ""}, {"d/e/", ""}, {"d/e/f.txt", "f"}},
         nullptr,
         true,
         {},
         [](const std::string& s, const std::string& log) {
             EXPECT_EQ(readFile(s + "d/e/f.txt"), "f");
             // Directory entries make their folders without a "create directory" text, unlike
             // folders made for a file's path.
             EXPECT_FALSE(contains(log, "create directory "));  // directory entries are not logged
         }},
        {"directories present already",
         {{"a/", ""}, {"a/b/c.txt", "c"}},
         [](const std::string& s) { std::filesystem::create_directories(s + "a/b"); },
         true,
         {},
         [](const std::string& s, const std::string& log) {
             EXPECT_EQ(readFile(s + "a/b/c.txt"), "c");
             EXPECT_FALSE(contains(log, "create directory "));
         }},
        {"empty archive", {}, nullptr, true, {"start uncompressingend uncompressing"}, nullptr},
        {"name of 511 bytes",
         {{name511, "long"}},
         nullptr,
         true,
         {},
         [&](const std::string& s, const std::string&) { EXPECT_EQ(readFile(s + name511), "long"); }},
        {"directory entry without its parent", {{"x/y/", ""}}, nullptr, false, {"can not create directory @x/y/"},
         nullptr},
        {"plain file on the way",
         {{"p/q.txt", "q"}},
         [](const std::string& s) { writeFile(s + "p", "plain"); },
         true,
         {"create directory @p"},
         [](const std::string& s, const std::string&) { EXPECT_EQ(readFile(s + "p/q.txt"), "q"); }},
        {"name of 512 bytes",
         {{"first.txt", "1"}, {name512, "long"}},
         nullptr,
         false,
         {"entry name too long in @cocos2dx-update-temp-package.zip"},
         [&](const std::string& s, const std::string&) {
             EXPECT_EQ(readFile(s + "first.txt"), "1");
             // The long name is refused before any of its folders is made, while first.txt,
             // unpacked before it, stays.
             EXPECT_FALSE(exists(s + name512.substr(0, 200)));
         }},
        {"empty name", {{"", "x"}}, nullptr, false, {"empty entry name in @cocos2dx-update-temp-package.zip"}, nullptr},
        {"parent level", {{"../evil.txt", "evil"}}, nullptr, false, {"unsafe entry name ../evil.txt"},
         [&](const std::string&, const std::string&) { EXPECT_FALSE(exists(root + "/evil.txt")); }},
        {"parent level inside",
         {{"a/../../evil.txt", "evil"}},
         nullptr,
         false,
         {"unsafe entry name a/../../evil.txt"},
         [&](const std::string& s, const std::string&) {
             EXPECT_FALSE(exists(root + "/evil.txt"));
             // The name is refused as a whole before its first component "a" is created.
             EXPECT_FALSE(exists(s + "a"));
         }},
        {"absolute name", {{outside + "evil.txt", "evil"}}, nullptr, false, {"unsafe entry name " + outside + "evil.txt"},
         [&](const std::string&, const std::string&) { EXPECT_FALSE(exists(outside + "evil.txt")); }},
        {"the package itself", {{"cocos2dx-update-temp-package.zip", "overwritten"}, {"after.txt", "a"}}, nullptr,
         false, {"unsafe entry name cocos2dx-update-temp-package.zip"},
         [](const std::string& s, const std::string&) { EXPECT_FALSE(exists(s + "after.txt")); }},
        {"the package itself by another name", {{"./cocos2dx-update-temp-package.zip", "overwritten"}}, nullptr,
         false, {"unsafe entry name ./cocos2dx-update-temp-package.zip"}, nullptr},
        // links give way, never followed: the package makes none
        {"symbolic link on the way",
         {{"link/evil.txt", "evil"}},
         [&](const std::string& s) { std::filesystem::create_directory_symlink(outside, s + "link"); },
         true,
         {"create directory @link"},
         [&](const std::string& s, const std::string&) {
             EXPECT_FALSE(exists(outside + "evil.txt"));
             // The link in the storage path was replaced by a real folder: the file lies in the
             // storage path and nothing reached the outside folder.
             EXPECT_EQ(readFile(s + "link/evil.txt"), "evil");
         }},
        {"symbolic link as a directory entry",
         {{"link/", ""}, {"link/evil.txt", "evil"}},
         [&](const std::string& s) { std::filesystem::create_directory_symlink(outside, s + "link"); },
         true,
         {},
         [&](const std::string& s, const std::string&) {
             EXPECT_FALSE(exists(outside + "evil.txt"));
             EXPECT_EQ(readFile(s + "link/evil.txt"), "evil");
         }},
        {"symbolic link in the destination's place",
         {{"kept.txt", "evil"}},
         [&](const std::string& s) { std::filesystem::create_symlink(outside + "kept.txt", s + "kept.txt"); },
         true,
         {},
         [&](const std::string& s, const std::string&) {
             EXPECT_EQ(readFile(outside + "kept.txt"), "keep");
             // The link itself is replaced by a regular file; the file it pointed at keeps "keep".
             EXPECT_FALSE(std::filesystem::is_symlink(s + "kept.txt"));
             EXPECT_EQ(readFile(s + "kept.txt"), "evil");
         }},
        {"FIFO in the destination's place",
         {{"f.txt", "f"}},
         [](const std::string& s) { ::mkfifo((s + "f.txt").c_str(), 0644); },
         true,
         {},
         [](const std::string& s, const std::string&) {
             // The FIFO is replaced by a regular file instead of being opened, which with no
             // reader would wait.
             EXPECT_TRUE(std::filesystem::is_regular_file(s + "f.txt"));
             EXPECT_EQ(readFile(s + "f.txt"), "f");
         }},
        {"file entry named as a folder",
         {{"a/.", "dot"}},
         nullptr,
         false,
         {"unsafe entry name a/."},
         nullptr},
        // what the package itself laid out never gives way to another of its entries
        {"a file, then a folder of that name in one package",
         {{"a", "file"}, {"a/b.txt", "b"}},
         nullptr,
         false,
         {"can not create directory @a"},
         [](const std::string& s, const std::string&) { EXPECT_EQ(readFile(s + "a"), "file"); }},
        {"a folder, then a file of that name in one package",
         {{"./a/b.txt", "b"}, {"a", "file"}},
         nullptr,
         false,
         {"can not open destination file @a"},
         [](const std::string& s, const std::string&) { EXPECT_EQ(readFile(s + "a/b.txt"), "b"); }},
        {"a directory entry, then a file of that name in one package",
         {{"d/", ""}, {"d", "file"}},
         nullptr,
         false,
         {"can not open destination file @d"},
         nullptr},
        {"a file, then a directory entry below it in one package",
         {{"a", "file"}, {"a//c/", ""}},
         nullptr,
         false,
         {"can not create directory @a"},
         nullptr},
    };

    // Each case gets a storage folder named by its index, so files from one case cannot meet
    // another.
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.title);
        const std::string store = root + "/case" + std::to_string(i) + "/";
        std::filesystem::create_directory(store);
        // Setup runs before the package is served, so anything it places is already there when
        // unpacking starts.
        if (c.setup) c.setup(store);
        server->setPackage(makeArchive(c.entries));
        recorder.events.clear();
        AssetsManager* m = manager(server->url("/package.zip"), server->url("/version"), store);
        // Each case starts with both records empty, which the version checks at the end assume.
        clearRecords(m);
        m->update();
        ASSERT_TRUE(finishRun(m, recorder));

        const std::string log = m->getAssetsManagerLog();
        for (std::string text : c.logged) {
            // Only the first "@" is replaced by the storage path; each logged text holds at most
            // one.
            if (text.find('@') != std::string::npos) text.replace(text.find('@'), 1, store);
            EXPECT_TRUE(contains(log, text)) << text << "\n" << log;
        }
        // On success the version "v1" is recorded; on failure it is not; either way the package
        // file is gone and no kept package is recorded.
        if (c.succeeds) {
            EXPECT_EQ(recorder.finalEvents(), std::vector<std::string>{"success"}) << log;
            EXPECT_EQ(m->getVersion(), "v1");
            EXPECT_EQ(record(m->keyOfDownloadedVersion()), "");
            EXPECT_FALSE(exists(store + "cocos2dx-update-temp-package.zip"));
        } else {
            EXPECT_EQ(recorder.finalEvents(), std::vector<std::string>{"error 3"});
            EXPECT_EQ(m->getVersion(), "");
            EXPECT_EQ(record(m->keyOfDownloadedVersion()), "");
            EXPECT_FALSE(exists(store + "cocos2dx-update-temp-package.zip"));
            // A failed unpacking stops before the closing text.
            EXPECT_FALSE(contains(log, "end uncompressing"));
        }
        if (c.check) c.check(store, log);
    }
}

// Info-ZIP's `zip -fz` keeps every size in the zip64 extra field; the 32-bit entry
// information then gives 4294967295.
TEST_F(UpdateRunTest, Zip64PackageUnpacksWhole) {
    // The test needs an executable /usr/bin/zip and fails at once without it.
    ASSERT_EQ(::access("/usr/bin/zip", X_OK), 0) << "needs Info-ZIP's zip (scripts/install-deps.sh installs it)";
    const std::string source = root + "/source/";
    std::string text;
    // Lines are added until the text reaches 300000 bytes; i * 7919 % 1000 varies the numbers from
    // line to line.
    for (int i = 0; text.size() < 300000; ++i) text += "line " + std::to_string(i * 7919 % 1000) + "\n";
    writeFile(source + "deflated.txt", text);
    writeFile(source + "dir/stored.txt", "tiny");
    writeFile(source + "empty.txt", "");
    const std::string archive = root + "/zip64.zip";
    // zip runs from inside the source folder so entry names are relative to it; -r takes the
    // folders' contents, -q keeps it quiet and -fz writes the sizes in zip64 fields.
    ASSERT_EQ(std::system(("cd '" + source + "' && /usr/bin/zip -q -fz -r '" + archive + "' .").c_str()), 0);
    server->setPackage(readFile(archive));

    AssetsManager* m = manager("/package.zip");
    m->update();
    ASSERT_TRUE(finishRun(m, recorder));
    EXPECT_EQ(recorder.finalEvents(), std::vector<std::string>{"success"}) << m->getAssetsManagerLog();
    EXPECT_TRUE(readFile(storage + "deflated.txt") == text);
    EXPECT_EQ(readFile(storage + "dir/stored.txt"), "tiny");
    // The empty entry still becomes a file.
    EXPECT_TRUE(exists(storage + "empty.txt"));
    EXPECT_EQ(readFile(storage + "empty.txt"), "");

    // minizip checks no checksum of such an entry: the unpacking does
    recorder.events.clear();
    std::string damaged = readFile(archive);
    // Only the stored checksum of deflated.txt is altered; its data stays as written.
    corruptEntryChecksum(damaged, "deflated.txt");
    server->setPackage(damaged);
    // A new version makes the same manager unpack the damaged package.
    server->setVersion("v2");
    m->update();
    ASSERT_TRUE(finishRun(m, recorder));
    EXPECT_EQ(recorder.finalEvents(), std::vector<std::string>{"error 3"});
    // The run ends on that entry with -105.
    EXPECT_TRUE(endsWith(m->getAssetsManagerLog(), "can not read zip file deflated.txt, error code is -105"))
        << m->getAssetsManagerLog();
}

// Every way a zip64 archive may hold its sizes unpacks byte for byte, and a damaged entry
// of such an archive still fails on its checksum.
TEST_F(UpdateRunTest, Zip64LayoutsUnpackByteForByte) {
    std::string text;
    for (int i = 0; text.size() < 40000; ++i) text += "line " + std::to_string(i * 7919 % 1000) + "\n";
    // The stored entry holds a NUL and a 0xff byte; the length 13 is given because the NUL would
    // otherwise end the literal.
    const std::vector<Zip64Entry> entries = {
        {"deflated.txt", text, true},
        {"dir/stored.bin", std::string("stored\0bytes\xff", 13), false},
        {"empty.txt", "", false},
        {"last.txt", "last", true},
    };
    struct Case {
        const char* title;
        Zip64Layout layout;
        bool damaged;
    };
    const Case cases[] = {
        {"sizes in both headers' extra fields", Zip64Layout::BothHeaders, false},
        {"sizes in the central extra field, real ones in the local header", Zip64Layout::CentralOnly, false},
        {"streamed, with a data descriptor", Zip64Layout::DataDescriptor, false},
        {"damaged entry", Zip64Layout::CentralOnly, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        recorder.events.clear();
        // Each case's storage folder is named after its title.
        const std::string store = root + "/" + c.title + "/";
        std::filesystem::create_directory(store);
        std::string package = makeZip64Archive(c.layout, entries);
        // The damaged case uses the CentralOnly layout with the checksum of deflated.txt altered.
        if (c.damaged) corruptEntryChecksum(package, "deflated.txt");
        server->setPackage(package);
        AssetsManager* m = manager(server->url("/package.zip"), server->url("/version"), store);
        clearRecords(m);
        m->update();
        ASSERT_TRUE(finishRun(m, recorder));

        const std::string log = m->getAssetsManagerLog();
        if (c.damaged) {
            EXPECT_EQ(recorder.finalEvents(), std::vector<std::string>{"error 3"});
            EXPECT_TRUE(endsWith(log, "can not read zip file deflated.txt, error code is -105")) << log;
            // last.txt comes after the damaged entry, so it is never written.
            EXPECT_FALSE(exists(store + "last.txt"));
            continue;
        }
        EXPECT_EQ(recorder.finalEvents(), std::vector<std::string>{"success"}) << log;
        for (const Zip64Entry& entry : entries)
            EXPECT_TRUE(readFile(store + entry.name) == entry.data) << entry.name;
        EXPECT_TRUE(exists(store + "empty.txt"));
        EXPECT_EQ(m->getVersion(), "v1");
    }
}

// A game that reorganises its folders: what stands in an entry's way in the storage path
// gives way, a folder with all it holds. A link on the way or inside is removed, never
// followed, and nothing outside the storage path is touched.
TEST_F(UpdateRunTest, APathThatChangesTypeBetweenVersionsInstalls) {
    struct Case {
        const char* title;
        std::vector<ArchiveEntry> first, second;
        // links to the outside folder put in the storage path after the first version
        std::vector<std::string> links;
    };
    // Each case installs `first` as v1, adds the links in `links`, then installs `second` as v2
    // over it.
    const std::vector<Case> cases = {
        {"file, then a folder", {{"data", "file"}}, {{"data/level.txt", "level 2"}}, {}},
        {"folder, then a file", {{"data/", ""}, {"data/level.txt", "level 1"}}, {{"data", "file"}}, {}},
        {"file, then a folder one level deeper", {{"a/b", "file"}}, {{"a/b/c/d.txt", "deep"}}, {}},
        {"folder one level deeper, then a file", {{"a/b/c/d.txt", "deep"}}, {{"a/b", "file"}}, {}},
        {"file, then a directory entry", {{"data", "file"}}, {{"data/", ""}, {"data/level.txt", "level 2"}}, {}},
        {"link to an outside folder, then a folder", {}, {{"data/level.txt", "level 2"}}, {"data"}},
        {"link to an outside folder, then a folder one level deeper",
         {{"a/", ""}},
         {{"a/b/c/d.txt", "deep"}},
         {"a/b"}},
        {"folder holding a link to an outside folder, then a file",
         {{"data/", ""}, {"data/level.txt", "level 1"}},
         {{"data", "file"}},
         {"data/link"}},
    };
    const std::string outside = root + "/outside/";
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.title);
        // The outside folder is made afresh for each case, so the count at the end sees only this
        // case's writes.
        std::filesystem::remove_all(outside);
        std::filesystem::create_directories(outside + "inner");
        writeFile(outside + "inner/kept.txt", "keep");
        const std::string store = root + "/case" + std::to_string(i) + "/";
        std::filesystem::create_directory(store);
        AssetsManager* m = manager(server->url("/package.zip"), server->url("/version"), store);
        clearRecords(m);
        const auto install = [&](const char* version, const std::vector<ArchiveEntry>& entries) {
            recorder.events.clear();
            server->setVersion(version);
            server->setPackage(makeArchive(entries));
            m->update();
            return finishRun(m, recorder) && recorder.finalEvents() == std::vector<std::string>{"success"};
        };
        ASSERT_TRUE(install("v1", c.first)) << m->getAssetsManagerLog();
        // The links are made after v1 is installed, so v1 never unpacks through them.
        for (const std::string& link : c.links) std::filesystem::create_directory_symlink(outside, store + link);

        EXPECT_TRUE(install("v2", c.second)) << m->getAssetsManagerLog();
        EXPECT_EQ(m->getVersion(), "v2");
        for (const ArchiveEntry& entry : c.second) {
            if (entry.name.back() == '/') {
                // symlink_status does not follow links, so a link left at the name of a directory
                // entry does not pass as a directory.
                EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::symlink_status(store + entry.name)))
                    << entry.name;
            } else {
                EXPECT_EQ(readFile(store + entry.name), entry.data) << entry.name;
            }
        }
        // the outside folder holds what it held, and nothing was written into it
        EXPECT_EQ(readFile(outside + "inner/kept.txt"), "keep");
        size_t held = 0;
        // Only non-directories are counted; exactly one, kept.txt, may be there.
        for (const auto& item : std::filesystem::recursive_directory_iterator(outside)) held += !item.is_directory();
        EXPECT_EQ(held, 1u);
    }
}

// A corrupted entry's data ends the run with -3; entries before it stay on disk, the ones after
// are never written, and nothing is recorded.
TEST_F(UpdateRunTest, CorruptEntryDataKeepsEarlierEntries) {
    std::string package =
        makeArchive({{"first.txt", "first"}, {"bad.txt", std::string(50000, 'b')}, {"last.txt", "last"}});
    corruptEntryData(package, "bad.txt");
    server->setPackage(package);
    AssetsManager* m = manager("/package.zip");
    m->update();
    ASSERT_TRUE(finishRun(m, recorder));

    EXPECT_EQ(recorder.finalEvents(), std::vector<std::string>{"error 3"});
    EXPECT_TRUE(endsWith(m->getAssetsManagerLog(), "can not read zip file bad.txt, error code is -3"))
        << m->getAssetsManagerLog();
    EXPECT_EQ(readFile(storage + "first.txt"), "first");
    // last.txt follows the bad entry, so unpacking stopped at bad.txt.
    EXPECT_FALSE(exists(storage + "last.txt"));
    // The package file is removed on failure too.
    EXPECT_FALSE(exists(packagePath()));
    EXPECT_EQ(record(m->keyOfDownloadedVersion()), "");
    EXPECT_EQ(m->getVersion(), "");
}

// A package that fails to unpack (here one cut short without a length, which libcurl takes
// as complete) is downloaded again by the next run, which then succeeds.
TEST_F(UpdateRunTest, FailedUnpackingIsDownloadedAfreshByTheNextRun) {
    const std::string package = makeArchive({{"first.txt", "first"}, {"second.txt", std::string(20000, 's')}});
    // Only the first half of the archive is served, from a path that sends no length, so the
    // download looks complete and only the unpacking fails.
    server->setPackage(package.substr(0, package.size() / 2));
    AssetsManager* m = manager("/unsized/package.zip");
    m->update();
    ASSERT_TRUE(finishRun(m, recorder));
    EXPECT_EQ(recorder.finalEvents(), std::vector<std::string>{"error 3"});
    EXPECT_TRUE(contains(m->getAssetsManagerLog(), "succeed downloading package"));
    // No kept package is recorded after the failure, so the next run must fetch it.
    EXPECT_EQ(record(m->keyOfDownloadedVersion()), "");
    EXPECT_FALSE(exists(packagePath()));

    recorder.events.clear();
    server->setPackage(package);
    m->update();
    ASSERT_TRUE(finishRun(m, recorder));
    EXPECT_EQ(recorder.finalEvents(), std::vector<std::string>{"success"});
    // Two package requests: the second run downloaded again instead of reusing the cut file.
    EXPECT_EQ(server->packageRequests.load(), 2);
    EXPECT_TRUE(readFile(storage + "second.txt") == std::string(20000, 's'));
    EXPECT_EQ(m->getVersion(), "v1");
}

// Damage that shows only once an entry has been read to its end: the checksum, or data
// that ends before the entry does. Either fails the run instead of recording the version
// of damaged files.
TEST_F(UpdateRunTest, DamageFoundAtTheEndOfAnEntryFailsTheRun) {
    // Each case damages bad.txt in its own way and names the error code the run must end with.
    struct Case {
        const char* title;
        void (*damage)(std::string& archive, const std::string& name);
        int errorCode;
    };
    // An altered checksum gives -105; an entry longer than its data gives -103.
    const Case cases[] = {
        {"checksum mismatch", corruptEntryChecksum, -105},
        {"data shorter than the entry", lengthenEntry, -103},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        recorder.events.clear();
        // Each case gets a storage folder named by its title.
        const std::string store = root + "/" + c.title + "/";
        std::filesystem::create_directory(store);
        std::string package = makeArchive({{"first.txt", "first"}, {"bad.txt", "damaged"}, {"last.txt", "last"}});
        c.damage(package, "bad.txt");
        server->setPackage(package);
        AssetsManager* m = manager(server->url("/package.zip"), server->url("/version"), store);
        clearRecords(m);
        m->update();
        ASSERT_TRUE(finishRun(m, recorder));

        EXPECT_EQ(recorder.finalEvents(), std::vector<std::string>{"error 3"});
        EXPECT_TRUE(endsWith(m->getAssetsManagerLog(),
                             "can not read zip file bad.txt, error code is " + std::to_string(c.errorCode)))
            << m->getAssetsManagerLog();
        // The damaged entry comes before last.txt, so the run stopped there.
        EXPECT_FALSE(exists(store + "last.txt"));
        EXPECT_EQ(m->getVersion(), "");
    }
}

// An unpacking that ends part way leaves files of two versions; no version may then count
// as installed, or a server that rolls back to the installed version would never repair
// them. Here it fails on a damaged entry after the first files are written, both after a
// download and when the package was kept from an earlier run.
TEST_F(UpdateRunTest, AnUnpackingEndedPartWayLeavesNoVersionUntilOneIsWhole) {
    // v1 is installed whole, then a v2 that fails part way, then v1 again; each store goes through
    // all three.
    const std::vector<ArchiveEntry> installed = {{"greeting.txt", "from v1"}, {"data/level.txt", "level 1"}};
    std::string broken = makeArchive({{"greeting.txt", "from v2"},
                                      {"data/level.txt", "level 2"},
                                      {"data/bad.bin", std::string(50000, 'b')},
                                      {"data/last.txt", "last"}});
    // The damaged entry comes after greeting.txt and data/level.txt, so those are overwritten with
    // v2 content before the failure.
    corruptEntryData(broken, "data/bad.bin");
    for (const bool kept : {false, true}) {
        SCOPED_TRACE(kept ? "package kept from an earlier run" : "package downloaded");
        const std::string store = root + (kept ? "/kept/" : "/downloaded/");
        std::filesystem::create_directory(store);
        AssetsManager* m = manager(server->url("/package.zip"), server->url("/version"), store);
        clearRecords(m);
        recorder.events.clear();
        // The first run installs v1 in full, as the assertion on the version requires.
        server->setVersion("v1");
        server->setPackage(makeArchive(installed));
        m->update();
        ASSERT_TRUE(finishRun(m, recorder));
        ASSERT_EQ(m->getVersion(), "v1");

        recorder.events.clear();
        server->setVersion("v2");
        // In the kept case the broken package is written where the download would go and recorded
        // as downloaded v2, so the run unpacks it without a transfer.
        if (kept) {
            writeFile(store + "cocos2dx-update-temp-package.zip", broken);
            setRecord(m->keyOfDownloadedVersion(), "v2");
        } else {
            server->setPackage(broken);
        }
        m->update();
        ASSERT_TRUE(finishRun(m, recorder));
        EXPECT_EQ(recorder.finalEvents(), std::vector<std::string>{"error 3"});
        // greeting.txt holds v2 while other files hold v1, the mixed state the test is about.
        EXPECT_EQ(readFile(store + "greeting.txt"), "from v2");  // two versions mixed
        // as the store on disk has them
        cocos2d::UserDefault::setFilePath(root + "/records.store");
        // With mixed files no version may count as installed, so the rollback to v1 is not taken
        // as "same version".
        EXPECT_EQ(m->getVersion(), "");
        EXPECT_EQ(record(m->keyOfDownloadedVersion()), "");

        // the server rolls back: the next run installs v1 again, whole
        recorder.events.clear();
        // The server answers v1 again; since no version is recorded this runs a full download and
        // unpacking.
        server->setVersion("v1");
        server->setPackage(makeArchive(installed));
        m->update();
        ASSERT_TRUE(finishRun(m, recorder));
        EXPECT_EQ(recorder.finalEvents(), std::vector<std::string>{"success"}) << m->getAssetsManagerLog();
        // Every file of v1 is back with v1's content.
        for (const ArchiveEntry& entry : installed) EXPECT_EQ(readFile(store + entry.name), entry.data) << entry.name;
        EXPECT_EQ(m->getVersion(), "v1");
    }
}

// The download overwrites a package kept from an earlier run: from then on the records on
// disk must not name that package's version, or a run stopped before it recorded the new
// one would let a later run unpack the new package as the kept version.
TEST_F(UpdateRunTest, ADownloadOverAKeptPackageTakesBackItsVersion) {
    // A download over a kept package must clear that package's version from the records on disk
    // before the run goes on.
    AssetsManager* m = manager("/package.zip");
    clearRecords(m);
    // The kept package is recorded as v0 and flushed, so the store on disk names it before the run
    // starts.
    setRecord(m->keyOfDownloadedVersion(), "v0");
    cocos2d::UserDefault::getInstance()->flush();
    writeFile(packagePath(), makeArchive({{"kept.txt", "v0"}}));
    const std::string package = makeArchive({{"hello.txt", "v1"}});
    server->setPackage(package);
    // update returns at once; the worker downloads while the test thread runs no frame.
    m->update();
    // No frame runs: the run waits after its download, as it would in a host stopped then.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The log is polled every 5 ms for up to 30 seconds until the download is reported done.
    while (!contains(m->getAssetsManagerLog(), "succeed downloading package") &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The kept v0 package has been overwritten by the new download.
    ASSERT_EQ(readFile(packagePath()), package);
    cocos2d::UserDefault::setFilePath(root + "/records.store");  // as the store on disk has them
    // Read from disk, the downloaded-version record is already empty, though no frame has run yet.
    EXPECT_EQ(record(m->keyOfDownloadedVersion()), "");
    // Frames now run, and the run finishes as a normal success.
    ASSERT_TRUE(finishRun(m, recorder));
    EXPECT_EQ(recorder.finalEvents(), std::vector<std::string>{"success"});
}

// No file is unpacked while the store on disk still names the installed version.
TEST_F(UpdateRunTest, RecordsThatCanNotBeWrittenStopTheRunBeforeUnpacking) {
    // A plain file where a folder should be means records.store below it can never be written.
    writeFile(root + "/plain", "a plain file where the store's folder should be");
    cocos2d::UserDefault::setFilePath(root + "/plain/records.store");
    AssetsManager* m = manager("/package.zip");
    // A recorded version makes writing the records part of the run before anything is unpacked.
    setRecord(m->keyOfVersion(), "v0");
    m->update();
    ASSERT_TRUE(finishRun(m, recorder));
    EXPECT_EQ(recorder.finalEvents(), std::vector<std::string>{"error 3"});
    // Nothing was unpacked, unpacking never started, and the package file was still removed.
    EXPECT_FALSE(exists(storage + "hello.txt"));
    EXPECT_FALSE(contains(m->getAssetsManagerLog(), "start uncompressing"));
    EXPECT_FALSE(exists(packagePath()));
}

// A destination file that can not be written in full fails the run instead of leaving a
// cut file behind a recorded version.
TEST_F(UpdateRunTest, ShortWriteOfADestinationFileFailsTheRun) {
    // One entry of 1 MiB of zeros, whose size alone goes past the file-size limit set below.
    server->setPackage(makeArchive({{"big.bin", std::string(1 << 20, '\0')}}));
    AssetsManager* m = manager("/package.zip");
    rlimit previous;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit limited = previous;
    limited.rlim_cur = 256 * 1024;  // far above the package, far below the entry
    // SIGXFSZ is ignored so going past the file-size limit makes the write come up short instead
    // of ending the process.
    auto previousHandler = ::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    m->update();
    // The result is kept and the limit and handler are restored before the assertion, because a
    // failed ASSERT returns at once and would leave the whole process limited.
    const bool finished = finishRun(m, recorder);
    ::setrlimit(RLIMIT_FSIZE, &previous);
    ::signal(SIGXFSZ, previousHandler);
    ASSERT_TRUE(finished);

    EXPECT_EQ(recorder.finalEvents(), std::vector<std::string>{"error 3"});
    // The log ends naming the file that could not be written in full.
    EXPECT_TRUE(endsWith(m->getAssetsManagerLog(), "can not write destination file " + storage + "big.bin"))
        << m->getAssetsManagerLog();
    // The cut file does not lead to a recorded version.
    EXPECT_EQ(m->getVersion(), "");
}

// A link or a FIFO at the package file's name is replaced by the package, never written
// through nor waited on.
TEST_F(UpdateRunTest, LinkAtThePackageNameIsNeverFollowed) {
    const std::string outside = root + "/outside/";
    std::filesystem::create_directory(outside);
    writeFile(outside + "kept.bin", "keep");
    struct Case {
        const char* title;
        std::string target;  // empty: a FIFO without a reader
    };
    const Case cases[] = {
        {"link to a file", outside + "kept.bin"},
        {"link to nothing yet", outside + "made.bin"},
        {"FIFO", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        recorder.events.clear();
        // An empty target makes a FIFO at the package's name; otherwise a link to a file in the
        // outside folder.
        if (c.target.empty())
            ASSERT_EQ(::mkfifo(packagePath().c_str(), 0600), 0);
        else
            std::filesystem::create_symlink(c.target, packagePath());
        AssetsManager* m = manager("/package.zip");
        clearRecords(m);
        m->update();
        ASSERT_TRUE(finishRun(m, recorder));

        EXPECT_EQ(recorder.finalEvents(), std::vector<std::string>{"success"}) << m->getAssetsManagerLog();
        EXPECT_EQ(readFile(storage + "hello.txt"), "hello");
        // Nothing was written through the link into the file it points at.
        EXPECT_EQ(readFile(outside + "kept.bin"), "keep");
        // A link to a missing file did not create that file.
        EXPECT_FALSE(exists(outside + "made.bin"));
        // The package file is gone after success, which also frees the name for the next case's
        // link or FIFO.
        EXPECT_FALSE(exists(packagePath()));
    }
}

TEST_F(UpdateRunTest, FailedDownloadsLeaveTheRecordsAlone) {
    struct Case {
        std::string title;
        std::string packageUrl;
        std::string store;
        int error;
        std::string logTail;  // empty: no text of its own
    };
    // HTTP status errors give 4, broken or unreachable transfers give 1, and a missing storage
    // path gives 0.
    const std::vector<Case> cases = {
        {"404", server->url("/status/404"), storage, 4, "download package code http error code is 0/404"},
        {"cut after part of the body", server->url("/cut/package.zip"), storage, 1, ""},
        {"unreachable", UpdateServer::unreachableUrl("/package.zip"), storage, 1, ""},
        {"storage path missing", server->url("/package.zip"), root + "/missing/", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        recorder.events.clear();
        AssetsManager* m = manager(c.packageUrl, server->url("/version"), c.store);
        m->update();
        ASSERT_TRUE(finishRun(m, recorder));

        EXPECT_EQ(recorder.finalEvents(), std::vector<std::string>{"error " + std::to_string(c.error)});
        const std::string log = m->getAssetsManagerLog();
        if (!c.logTail.empty()) {
            EXPECT_TRUE(endsWith(log, c.logTail)) << log;
        }
        // None of the cases reports a finished download or any unpacking.
        EXPECT_FALSE(contains(log, "succeed downloading package"));
        EXPECT_FALSE(contains(log, "uncompressing"));
        // With no storage folder not a single chunk is stored.
        if (c.error == 0) {
            EXPECT_FALSE(contains(log, "downloadPackege"));
        }
        // A failed download records neither a downloaded version nor an installed one.
        EXPECT_EQ(record(m->keyOfDownloadedVersion()), "");
        EXPECT_EQ(m->getVersion(), "");
        // the answer stays in the package file, an error page included
        if (c.error == 4) {
            // The 404 body is the text the server sends for that status, found as it was in the
            // package file.
            EXPECT_EQ(readFile(packagePath()), "error page 404");
        }
    }
}

// With no length sent, progress can only be reported as 0 or as INT_MAX, the top value.
TEST_F(UpdateRunTest, PackageWithoutLengthReportsTheTopPercent) {
    AssetsManager* m = manager("/chunked/package.zip");
    m->update();
    ASSERT_TRUE(finishRun(m, recorder));
    EXPECT_EQ(recorder.finalEvents(), std::vector<std::string>{"success"});
    ASSERT_GE(recorder.events.size(), 2u);
    // The last report before "success" is INT_MAX.
    EXPECT_EQ(recorder.events[recorder.events.size() - 2], "progress " + std::to_string(INT_MAX));
    for (size_t i = 0; i + 1 < recorder.events.size(); ++i)
        EXPECT_TRUE(recorder.events[i] == "progress 0" || recorder.events[i] == "progress 2147483647")
            << recorder.events[i];
    EXPECT_EQ(readFile(storage + "hello.txt"), "hello");
}

// Takes the five seconds of the low-speed rule.
TEST_F(UpdateRunTest, StalledPackageTransferEndsByTheLowSpeedRule) {
    // The server sends nothing on this path, so only the low-speed rule ends the transfer, with
    // error 1.
    AssetsManager* m = manager("/stall/package.zip");
    m->update();
    ASSERT_TRUE(finishRun(m, recorder));
    EXPECT_EQ(recorder.finalEvents(), std::vector<std::string>{"error 1"});
    // The stalled download records no kept package.
    EXPECT_EQ(record(m->keyOfDownloadedVersion()), "");
}

TEST_F(UpdateRunTest, DownloadedVersionIsUnpackedWithoutTransfer) {
    for (const bool packagePresent : {true, false}) {
        SCOPED_TRACE(packagePresent);
        recorder.events.clear();
        AssetsManager* m = manager("/package.zip");
        clearRecords(m);
        // The downloaded-version record matches the server's version "v1", so the run unpacks the
        // kept package without a transfer.
        setRecord(m->keyOfDownloadedVersion(), "v1");
        // The kept package differs from the one the server sends, so kept.txt showing up proves no
        // download took place.
        if (packagePresent) writeFile(packagePath(), makeArchive({{"kept.txt", "from before"}}));
        m->update();
        ASSERT_TRUE(finishRun(m, recorder));

        if (packagePresent) {
            EXPECT_EQ(recorder.events, std::vector<std::string>{"success"});
            EXPECT_EQ(readFile(storage + "kept.txt"), "from before");
            EXPECT_FALSE(exists(packagePath()));
            EXPECT_EQ(m->getVersion(), "v1");
            EXPECT_EQ(record(m->keyOfDownloadedVersion()), "");
        } else {
            // With the record but no file, the run fails opening it and, as the record is cleared,
            // the next run will download.
            EXPECT_EQ(recorder.events, std::vector<std::string>{"error 3"});
            EXPECT_TRUE(endsWith(m->getAssetsManagerLog(), "can not open downloaded zip file " + packagePath()));
            EXPECT_EQ(record(m->keyOfDownloadedVersion()), "");  // the next run downloads it
        }
    }
    // Neither case asked the server for the package.
    EXPECT_EQ(server->packageRequests.load(), 0);
}

// The manager keeps itself alive for its notifications; the sanitizers catch a manager
// freed too early and the token shows that it is freed in the end.
TEST_F(UpdateRunTest, ManagerLivesUntilItsLastNotificationRan) {
    // A worker run of an autoreleased manager that nobody retains.
    auto token = std::make_shared<int>();
    std::vector<std::string> calls;
    // The autoreleased manager from create is retained by nobody here, so only its own references
    // keep it alive for the run.
    AssetsManager* created = AssetsManager::create(
        server->url("/package.zip").c_str(), server->url("/version").c_str(), storage.c_str(),
        [&, token](int code) { calls.push_back("error " + std::to_string(code)); },
        [token](int) {}, [&, token] { calls.push_back("success"); });
    created->update();
    // Frames run until the token is the last one left, i.e. the manager has been freed.
    ASSERT_TRUE(pumpUntil([&] { return token.use_count() == 1; }));
    EXPECT_EQ(calls, std::vector<std::string>{"success"});

    // A failed check whose caller lets go at once.
    auto* released = new AssetsManager(server->url("/package.zip").c_str(), server->url("/status/500").c_str(),
                                       storage.c_str());
    released->setDelegate(&recorder);
    released->update();
    // The caller lets go right after update; the error still reaches the recorder.
    released->release();
    ASSERT_TRUE(pumpUntil([&] { return recorder.finished(); }));
    EXPECT_EQ(recorder.events, std::vector<std::string>{"error 4"});

    // Empty callables: nothing is called, nothing fails.
    AssetsManager* silent = AssetsManager::create(server->url("/package.zip").c_str(),
                                                  UpdateServer::unreachableUrl("/version").c_str(), storage.c_str(),
                                                  nullptr, nullptr, nullptr);
    silent->update();
    cocos2d::Director::getInstance()->mainLoop();
}

TEST_F(UpdateRunTest, RunInProgressRefusesChangesAndSecondRuns) {
    // Requests on /held wait until openGate, so everything that follows happens while the run is
    // in progress.
    AssetsManager* m = manager("/held/package.zip");
    m->update();
    ::testing::internal::CaptureStdout();
    m->setPackageUrl("other");
    m->setVersionFileUrl("other");
    m->setStoragePath("other");
    m->setConnectionTimeout(9);
    EXPECT_FALSE(m->checkUpdate());
    // A second update while the first runs is refused: the request counts below stay at one each.
    m->update();
    const std::string console = ::testing::internal::GetCapturedStdout();
    // The gate opens only after the refused calls, so the held run can then finish.
    server->openGate();
    ASSERT_TRUE(finishRun(m, recorder));

    for (const char* operation : {"setPackageUrl", "setVersionFileUrl", "setStoragePath", "setConnectionTimeout",
                                  "checkUpdate"})
        EXPECT_TRUE(contains(console, std::string("AssetsManager: ") + operation + " refused while an update runs\n"))
            << operation;
    EXPECT_EQ(m->getPackageUrl(), server->url("/held/package.zip"));
    EXPECT_EQ(m->getVersionFileUrl(), server->url("/version"));
    EXPECT_EQ(m->getStoragePath(), storage);
    // The timeout still has its starting value 0: the refused setter changed nothing.
    EXPECT_EQ(m->getConnectionTimeout(), 0u);
    EXPECT_EQ(server->versionRequests.load(), 1);
    EXPECT_EQ(server->packageRequests.load(), 1);
    EXPECT_EQ(recorder.finalEvents(), std::vector<std::string>{"success"});

    m->setConnectionTimeout(9);  // idle again
    EXPECT_EQ(m->getConnectionTimeout(), 9u);
}

TEST_F(UpdateRunTest, WorkerThatCannotStartLeavesTheManagerIdle) {
    AssetsManager* m = manager("/package.zip");
    // The current default thread attributes are saved so they can be restored after the failure is
    // provoked.
    pthread_attr_t previous, huge;
    ASSERT_EQ(pthread_getattr_default_np(&previous), 0);
    ASSERT_EQ(pthread_getattr_default_np(&huge), 0);
    // Threads started now ask for more stack than the address space holds.
    ASSERT_EQ(pthread_attr_setstacksize(&huge, size_t(1) << 50), 0);
    ASSERT_EQ(pthread_setattr_default_np(&huge), 0);
    int errorNumber = 0;
    std::string what;
    // std::thread reports a failed thread start by throwing std::system_error.
    try {
        m->update();
    } catch (const std::system_error& error) {
        errorNumber = error.code().value();
        what = error.what();
    }
    // The defaults are restored before the expectations, so no failure below leaves the whole
    // process unable to start threads.
    pthread_setattr_default_np(&previous);
    pthread_attr_destroy(&huge);
    pthread_attr_destroy(&previous);

    // The error carries EAGAIN from the failed thread creation.
    EXPECT_EQ(errorNumber, EAGAIN);
    EXPECT_TRUE(startsWith(what, "thread constructor failed")) << what;
    // The failed start left no extra reference on the manager.
    EXPECT_EQ(m->getReferenceCount(), 1u);
    cocos2d::Director::getInstance()->mainLoop();
    // No notification was queued for a run that never started.
    EXPECT_TRUE(recorder.events.empty());
    m->update();  // not refused: the flag is clear
    ASSERT_TRUE(finishRun(m, recorder));
    EXPECT_EQ(recorder.finalEvents(), std::vector<std::string>{"success"});
}

}  // namespace
