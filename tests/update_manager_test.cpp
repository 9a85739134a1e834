// The update manager object: records, configuration, delegate ownership, the log and
// the helpers that a run uses, without a server.
#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>

#include "update/AssetsManagerLog.h"
#include "update/DelegateProtocolImpl.h"
#include "update_archive.h"
#include "update_fixture.h"

using cocos2d::extension::appendAssetsManagerLog;
using cocos2d::extension::assetsManagerHeaderFunc;
using cocos2d::extension::assetsManagerProgressFunc;
using cocos2d::extension::DelegateProtocolImpl;
using cocos2d::extension::packageWriteFunc;
using cocos2d::extension::versionWriteFunc;

// Allocations of this executable, which a test can make fail on its own thread.
namespace {
// Per thread, so allocations made by any other thread of the test process keep working while one
// test thread makes its own fail.
thread_local bool t_failAllocations = false;

// A zero-byte request still mallocs one byte, so `new` of size 0 returns a distinct non-null
// pointer; both a set flag and a null from `malloc` end in `std::bad_alloc`.
void* allocate(std::size_t size) {
    if (t_failAllocations) throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

// Allocations on this thread fail while it lives.
struct FailingAllocations {
    // The destructor clears the flag rather than restoring the earlier value, so these guards are
    // not meant to nest.
    FailingAllocations() { t_failAllocations = true; }
    ~FailingAllocations() { t_failAllocations = false; }
};
}  // namespace

// These replace the global allocation functions for the whole executable, library code linked into
// it included, so the flag reaches allocations made inside the update code.
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
// The nothrow forms must not throw, so a failure from `allocate` becomes a null result here.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
// Every delete form frees with `std::free`, matching the `malloc` in `allocate`; the sized and
// nothrow forms are replaced too so that none of them falls back to a default that would not pair
// with it.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

class UpdateManagerTest : public UpdateFixture {};

TEST_F(UpdateManagerTest, RecordKeysHashThePackageUrl) {
    struct Case {
        const char* packageUrl;
        const char* versionKey;
        const char* downloadedKey;
    };
    // The hash shows as a signed 32-bit number: "a" hashes to at least 2^31 and so prints
    // negative, and the empty URL gives 0.
    const Case cases[] = {
        {"abc", "current-version-code324500635", "downloaded-version-code324500635"},
        {"a", "current-version-code-1838653602", "downloaded-version-code-1838653602"},  // hash >= 2^31
        {"", "current-version-code0", "downloaded-version-code0"},
    };
    for (const Case& c : cases) {
        AssetsManager manager(c.packageUrl, "v", "s");
        EXPECT_EQ(manager.keyOfVersion(), c.versionKey) << c.packageUrl;
        EXPECT_EQ(manager.keyOfDownloadedVersion(), c.downloadedKey) << c.packageUrl;
    }
    // Keys follow the package URL alone.
    AssetsManager other("abc", "other", "elsewhere");
    // Same package URL, different version URL and storage path, same key.
    EXPECT_EQ(other.keyOfVersion(), "current-version-code324500635");
}

TEST_F(UpdateManagerTest, StoragePathEndsWithSlashUnlessEmpty) {
    // A slash is appended only when missing; empty and null both give an empty path, through the
    // constructor and through `setStoragePath` alike.
    const std::pair<const char*, const char*> cases[] = {
        {"dir", "dir/"}, {"dir/", "dir/"}, {"/", "/"}, {"", ""}, {nullptr, ""},
    };
    for (const auto& [given, expected] : cases) {
        AssetsManager constructed("p", "v", given);
        EXPECT_STREQ(constructed.getStoragePath(), expected) << (given ? given : "none");
        AssetsManager set("p", "v", "first");
        set.setStoragePath(given);
        EXPECT_STREQ(set.getStoragePath(), expected) << (given ? given : "none");
    }
}

TEST_F(UpdateManagerTest, NewManagerDefaults) {
    AssetsManager manager;
    EXPECT_STREQ(manager.getPackageUrl(), "");
    EXPECT_STREQ(manager.getVersionFileUrl(), "");
    EXPECT_EQ(manager.getConnectionTimeout(), 0u);
    EXPECT_EQ(manager.getDelegate(), nullptr);
    manager.setConnectionTimeout(7);
    EXPECT_EQ(manager.getConnectionTimeout(), 7u);
}

TEST_F(UpdateManagerTest, ManagersWithOnePackageUrlShareRecords) {
    AssetsManager first("http://host/p.zip", "v1", (root + "/one").c_str());
    AssetsManager second("http://host/p.zip", "v2", (root + "/two").c_str());
    // Both managers share one package URL, so a record written under the first's keys is read by
    // the second.
    setRecord(first.keyOfVersion(), "7");
    setRecord(first.keyOfDownloadedVersion(), "8");
    EXPECT_EQ(second.getVersion(), "7");

    // `deleteVersion` clears only the current-version record; the downloaded-version record keeps
    // "8".
    second.deleteVersion();
    EXPECT_EQ(first.getVersion(), "");
    EXPECT_EQ(record(first.keyOfDownloadedVersion()), "8");
}

TEST_F(UpdateManagerTest, EverySearchPathCallAddsOneCopyInFront) {
    cocos2d::FileUtils::getInstance()->setSearchPaths({"res/"});
    AssetsManager manager("p", "v", storage.c_str());
    // No duplicate check: each call inserts the storage path in front again, so two calls give two
    // copies ahead of "res/".
    manager.setSearchPath();
    manager.setSearchPath();
    EXPECT_EQ(cocos2d::FileUtils::getInstance()->getSearchPaths(), (std::vector<std::string>{storage, storage, "res/"}));
}

TEST_F(UpdateManagerTest, FactoryDelegateForwardsAndIsDeletedWithTheManager) {
    // Each of the three lambdas captures a copy of `token`, so the count is 4 while the delegate
    // holds them and falls back to 1 once they are destroyed.
    auto token = std::make_shared<int>();  // dies with the callables, so with the delegate
    std::vector<std::string> calls;
    AssetsManager* manager = AssetsManager::create(
        "p", "v", "s", [&, token](int code) { calls.push_back("error " + std::to_string(code)); },
        [&, token](int percent) { calls.push_back("progress " + std::to_string(percent)); },
        [&, token] { calls.push_back("success"); });
    manager->retain();
    // After this frame the autorelease pool no longer holds the manager, so the `release` below
    // drops its last reference.
    cocos2d::Director::getInstance()->mainLoop();  // drains the autorelease pool

    auto* delegate = dynamic_cast<DelegateProtocolImpl*>(manager->getDelegate());
    ASSERT_NE(delegate, nullptr);
    delegate->onError(AssetsManager::ErrorCode::HTTP_ERROR);
    delegate->onProgress(42);
    delegate->onSuccess();
    // `HTTP_ERROR` reaches the callable as the integer 4.
    EXPECT_EQ(calls, (std::vector<std::string>{"error 4", "progress 42", "success"}));

    EXPECT_EQ(token.use_count(), 4);
    manager->release();
    EXPECT_EQ(token.use_count(), 1);
}

TEST_F(UpdateManagerTest, EmptyCallablesDoNothing) {
    // The test passes when none of these calls crashes with null callables.
    DelegateProtocolImpl delegate(nullptr, nullptr, nullptr);
    delegate.onError(AssetsManager::ErrorCode::NETWORK);
    delegate.onProgress(1);
    delegate.onSuccess();
}

// The factory's delegate is deleted exactly once, and a delegate installed in its place
// stays its owner's (deleting a stack object here would be caught by the sanitizers).
TEST_F(UpdateManagerTest, ReplacedFactoryDelegateIsDeletedOnceAndTheNewOneNever) {
    auto token = std::make_shared<int>();
    // No `retain`: the factory's object is autoreleased, so the frame below destroys it.
    AssetsManager* manager = AssetsManager::create("p", "v", "s", [token](int) {}, nullptr, nullptr);
    Recorder installed;
    manager->setDelegate(&installed);
    EXPECT_EQ(manager->getDelegate(), &installed);
    cocos2d::Director::getInstance()->mainLoop();  // the pool's release destroys the manager
    // A count of 1 shows the factory's delegate, with its callables, was destroyed even though it
    // had been replaced; `installed` lives on the stack and must not be deleted.
    EXPECT_EQ(token.use_count(), 1);
}

TEST_F(UpdateManagerTest, ConstructionEmptiesTheSharedLog) {
    AssetsManager first("p", "v", "s");
    appendAssetsManagerLog("written by a run");
    // The log is one text shared by all managers: constructing `second` empties what `first` had,
    // and both then read the same appended text.
    AssetsManager second("q", "w", "t");
    EXPECT_EQ(first.getAssetsManagerLog(), "");
    appendAssetsManagerLog("one");
    appendAssetsManagerLog("two");
    EXPECT_EQ(first.getAssetsManagerLog(), "onetwo");
    EXPECT_EQ(second.getAssetsManagerLog(), "onetwo");
}

TEST_F(UpdateManagerTest, HeaderLinesAreCutAt2047BytesAndAtNul) {
    struct Case {
        std::string line;
        std::string logged;
    };
    const std::string longLine(3000, 'x');
    const Case cases[] = {
        {"HTTP/1.1 200 OK\r\n", "HTTP/1.1 200 OK\r\n"},
        {"\r\n", "\r\n"},
        {std::string("ab\0cd\r\n", 7), "ab"},
        {longLine, longLine.substr(0, 2047)},
        {longLine.substr(0, 2047), longLine.substr(0, 2047)},
        {longLine.substr(0, 2048), longLine.substr(0, 2047)},
    };
    for (const Case& c : cases) {
        AssetsManager manager;
        std::string line = c.line;  // libcurl's line is not NUL-terminated
        // The callback returns the whole `size * nmemb` even when it logs less, so the transfer
        // goes on; each new `manager` empties the shared log, so it holds only this line.
        EXPECT_EQ(assetsManagerHeaderFunc(line.data(), 1, line.size(), nullptr), line.size());
        EXPECT_EQ(manager.getAssetsManagerLog(), c.logged) << c.line.size();
    }
}

// An exception must not unwind through libcurl: each callback turns it into the failure
// that libcurl understands.
TEST_F(UpdateManagerTest, CallbacksReportAFailedAllocationAsAFailure) {
    AssetsManager manager;
    std::string body;
    std::string data(100, 'd');
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::tmpfile(), std::fclose);
    ASSERT_TRUE(file);
    struct Case {
        const char* callback;
        std::function<long()> call;
        long failure;
    };
    // Each write callback fails by returning 0, fewer bytes than it was given; the progress
    // callback fails by returning non-zero.
    const Case cases[] = {
        {"version write", [&] { return long(versionWriteFunc(data.data(), 1, data.size(), &body)); }, 0},
        {"package write", [&] { return long(packageWriteFunc(data.data(), 1, data.size(), file.get())); }, 0},
        {"header", [&] { return long(assetsManagerHeaderFunc(data.data(), 1, data.size(), nullptr)); }, 0},
        {"progress", [&] { return long(assetsManagerProgressFunc(&manager, 100, 42, 0, 0)); }, 1},
    };
    for (const Case& c : cases) {
        long result = -1;
        {
            // The guard's scope ends before `EXPECT_EQ`, whose own allocations must succeed.
            FailingAllocations failing;
            result = c.call();
        }
        EXPECT_EQ(result, c.failure) << c.callback;
    }
    // One frame runs whatever the calls may have queued on the main loop while `manager` still
    // exists.
    cocos2d::Director::getInstance()->mainLoop();
}

TEST_F(UpdateManagerTest, ProgressPercentIsTruncatedAndPostedOncePerChange) {
    struct Case {
        double total;
        double now;
        int percent;
    };
    // The percent is `now / total * 100.0` truncated toward zero: 1 / 3 gives 33.33, so 33; a zero
    // total with data gives the maximum int.
    const Case cases[] = {
        {100, 29, 28},  // 29 / 100 * 100.0 is 28.999999999999996
        {100, 57, 56},
        {3, 1, 33},
        {100, 100, 100},
        {0, 0, 0},            // size not known yet
        {0, 10, INT_MAX},     // data without a length
    };
    AssetsManager manager;
    Recorder recorder;
    manager.setDelegate(&recorder);
    for (const Case& c : cases) {
        // The percent is the process's: first make it differ from the one expected.
        assetsManagerProgressFunc(&manager, 100, c.percent == 1 ? 2 : 1, 0, 0);
        cocos2d::Director::getInstance()->mainLoop();
        recorder.events.clear();
        EXPECT_EQ(assetsManagerProgressFunc(&manager, c.total, c.now, 0, 0), 0);
        // The same percent again returns 0 and posts nothing, so exactly one event reaches the
        // delegate.
        EXPECT_EQ(assetsManagerProgressFunc(&manager, c.total, c.now, 0, 0), 0);  // no change, no post
        cocos2d::Director::getInstance()->mainLoop();
        EXPECT_EQ(recorder.events, std::vector<std::string>{"progress " + std::to_string(c.percent)}) << c.now;
    }

    // Notifications that wait for the same frame all deliver the latest percent.
    recorder.events.clear();
    assetsManagerProgressFunc(&manager, 100, 10, 0, 0);
    assetsManagerProgressFunc(&manager, 100, 20, 0, 0);
    assetsManagerProgressFunc(&manager, 100, 30, 0, 0);
    cocos2d::Director::getInstance()->mainLoop();
    // Each queued notification reads the current percent when it runs, not the one it was posted
    // with, so three posts give three "progress 30".
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"progress 30", "progress 30", "progress 30"}));

    // The delegate is read when the notification runs.
    recorder.events.clear();
    assetsManagerProgressFunc(&manager, 100, 40, 0, 0);
    // Clearing the delegate before the frame means the queued notification finds no delegate and
    // records nothing.
    manager.setDelegate(nullptr);
    cocos2d::Director::getInstance()->mainLoop();
    EXPECT_TRUE(recorder.events.empty());
}

TEST_F(UpdateManagerTest, CreateDirectoryMakesOneLevelWithFullPermissions) {
    AssetsManager manager;
    // With mask 022 a plain `mkdir` at 0777 would leave 0755; the expected 0777 shows the
    // permissions are set regardless of the mask.
    const mode_t previousMask = ::umask(022);
    const std::string made = root + "/made";
    EXPECT_TRUE(manager.createDirectory(made.c_str()));
    struct stat st;
    ASSERT_EQ(::stat(made.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0777u);
    EXPECT_EQ(::umask(previousMask), 022u);  // the mask was left alone

    writeFile(root + "/plain", "x");
    // Success means a directory exists at the path afterwards; a trailing slash is accepted, a
    // plain file at the path fails, and a missing parent is not created.
    const std::pair<std::string, bool> cases[] = {
        {made, true},                      // exists already
        {made + "/", true},                // as a directory entry names it
        {root + "/plain", false},          // exists, but not as a directory
        {root + "/missing/child", false},  // one level only
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(manager.createDirectory(path.c_str()), expected) << path;
}

}  // namespace
