/*
 * Exercises the engine layer and its global singletons: reference counting and the autorelease
 * pool, node user objects, the scheduler's cross-thread queue, the director's pause and animation
 * states, view resolution, file lookup, the UserDefault store and its handling of damaged or odd
 * files, key dispatch, audio state, and the application with its run loop. frame() runs one
 * director main loop, which runs posted functions and ends the frame's autoreleases, so tests call
 * it to reach the end of a frame. Director, FileUtils, UserDefault and the run loop carry state
 * from test to test, so tests put back what they change, such as search paths, the view and the
 * animation.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

#include "device/CADisplayLink.h"
#include "device/NSRunLoop.h"
#include "engine/Application.h"
#include "engine/AutoreleasePool.h"
#include "engine/Director.h"
#include "engine/EventDispatcher.h"
#include "engine/EventListenerKeyboard.h"
#include "engine/FileUtils.h"
#include "engine/GLView.h"
#include "engine/IMEDispatcher.h"
#include "engine/Node.h"
#include "engine/Scheduler.h"
#include "engine/SimpleAudioEngine.h"
#include "engine/UserDefault.h"
#include "tests/support/TestSupport.h"

using namespace cocos2d;
using testsupport::TempDir;

namespace {

// Counts its own destruction.
class Probe : public Ref {
public:
    // Each Probe adds one to the counter it is given when it is destroyed, so a test sees exactly
    // when a reference count reached zero.
    explicit Probe(int* deaths) : _deaths(deaths) {}
    ~Probe() override { ++*_deaths; }

private:
    int* _deaths;
};

// One frame with the animation running and the director not paused.
void frame() {
    Director::getInstance()->startAnimation();
    Director::getInstance()->resume();
    Director::getInstance()->mainLoop();
}

}  // namespace

// For kept, new gives a count of 1 and retain gives 2; the frame's pool takes the autorelease back
// to 1. The other probe is only autoreleased and dies with the frame. The final release ends kept.
TEST(Ref, AutoreleasedObjectEndsWithTheFrameUnlessRetained) {
    int deaths = 0;
    auto* kept = new Probe(&deaths);
    kept->autorelease();
    kept->retain();
    (new Probe(&deaths))->autorelease();
    EXPECT_EQ(deaths, 0);
    frame();
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(kept->getReferenceCount(), 1u);
    kept->release();
    EXPECT_EQ(deaths, 2);
}

TEST(Node, UserObjectIsRetainedReplacedAndReleasedWithTheNode) {
    int deaths = 0;
    // create hands back an autoreleased node; retain keeps it alive past frame().
    Node* node = Node::create();
    node->retain();
    auto* first = new Probe(&deaths);
    node->setUserObject(first);
    first->release();  // the node is now its only owner
    EXPECT_EQ(deaths, 0);
    auto* second = new Probe(&deaths);
    // Replacing the user object releases the first probe, whose last owner was the node.
    node->setUserObject(second);
    second->release();
    EXPECT_EQ(deaths, 1);
    node->setUserObject(node->getUserObject());  // the same object again keeps it alive
    EXPECT_EQ(deaths, 1);
    frame();
    // Destroying the node also releases its user object, the second probe.
    node->release();
    EXPECT_EQ(deaths, 2);
}

TEST(Scheduler, PostedFunctionsRunAtTheNextUpdateInPostingOrderFromAnyThread) {
    Scheduler* scheduler = Director::getInstance()->getScheduler();
    std::vector<int> order;
    std::thread worker([&] {
        // The worker's 100 posts finish before the first frame, so only posting order decides the
        // run order.
        for (int i = 0; i < 100; ++i) scheduler->performFunctionInCocosThread([&order, i] { order.push_back(i); });
    });
    worker.join();
    scheduler->performFunctionInCocosThread([&] {
        order.push_back(100);
        // posted while the update runs: waits for the next one
        scheduler->performFunctionInCocosThread([&] { order.push_back(101); });
    });
    EXPECT_TRUE(order.empty());
    frame();
    // The first frame runs 0 to 100. Number 101 was posted during that frame, so it is left for
    // the second.
    ASSERT_EQ(order.size(), 101u);
    for (int i = 0; i <= 100; ++i) EXPECT_EQ(order[i], i);
    frame();
    EXPECT_EQ(order.back(), 101);
}

TEST(Director, PausedDirectorSkipsTheSchedulerAndStoppedAnimationRunsNoFrame) {
    Director* director = Director::getInstance();
    int runs = 0;
    director->getScheduler()->performFunctionInCocosThread([&] { ++runs; });

    director->pause();
    director->mainLoop();
    EXPECT_EQ(runs, 0);
    // The total counts frames actually run; stopping the animation leaves it unchanged.
    unsigned frames = director->getTotalFrames();
    director->resume();
    director->stopAnimation();
    director->mainLoop();
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(director->getTotalFrames(), frames);
    director->startAnimation();
    director->mainLoop();
    // The function held back by the pause and the stop runs at the first full frame.
    EXPECT_EQ(runs, 1);
}

TEST(Director, WinSizeFollowsTheViewsDesignResolution) {
    Director* director = Director::getInstance();
    GLView* view = GLView::createWithRect("Test", Rect(0, 0, 320, 480), 1.0f);
    director->setOpenGLView(view);
    // Without a design resolution the win size is the view's rectangle, 320 by 480.
    EXPECT_TRUE(director->getWinSize().equals(Size(320, 480)));
    view->setDesignResolutionSize(720, 960, ResolutionPolicy::SHOW_ALL);
    EXPECT_TRUE(director->getWinSize().equals(Size(720, 960)));
    EXPECT_EQ(static_cast<int>(view->getResolutionPolicy()), 2);
    EXPECT_EQ(view->getViewName(), "Test");
    frame();  // the view is the director's now, not the pool's
    EXPECT_EQ(director->getOpenGLView(), view);
    // Detaching the view keeps it from reaching later tests through the director singleton.
    director->setOpenGLView(nullptr);
}

TEST(FileUtils, LooksUpSearchPathsInOrderThenTheGameFolder) {
    TempDir dir;
    testsupport::writeFile(dir / "game/a.lua", "game");
    testsupport::writeFile(dir / "game/src/a.lua", "src");
    testsupport::writeFile(dir / "game/src/b.lua", "src-b");
    testsupport::writeFile(dir / "override/a.lua", "override");
    FileUtils* files = FileUtils::getInstance();
    files->setDefaultResourceRootPath(dir / "game");
    struct Case {
        std::vector<std::string> searchPaths;
        std::string name;
        std::string expected;  // contents, "" for not found
    } cases[] = {
        {{}, "a.lua", "game"},
        {{"src/"}, "a.lua", "src"},
        {{"src"}, "b.lua", "src-b"},
        {{dir / "override/", "src/"}, "a.lua", "override"},
        {{"src/", dir / "override"}, "a.lua", "src"},
        {{"missing/"}, "a.lua", "game"},
        {{"src/"}, "none.lua", ""},
        {{}, "src", ""},  // a directory is not a file
        {{}, dir / "override/a.lua", "override"},
    };
    // Search paths are tried in order: relative ones under the resource root, with or without a
    // trailing slash, and absolute ones as given. A missing search path is skipped and the root
    // itself is tried last. An absolute name skips the search, and a directory never counts as
    // found.
    for (const auto& c : cases) {
        files->setSearchPaths(c.searchPaths);
        std::string contents;
        bool found = files->getContents(c.name, &contents);
        EXPECT_EQ(found, !c.expected.empty()) << c.name;
        EXPECT_EQ(contents, c.expected) << c.name;
    }
    // FileUtils is a singleton, so the search paths are cleared for later tests.
    files->setSearchPaths({});
    files->setWritablePath(dir / "home/Documents");
    // The writable path gains a trailing slash.
    EXPECT_EQ(files->getWritablePath(), dir / "home/Documents/");
}

TEST(UserDefault, RecordsSurviveAFlushAndAnyBytes) {
    TempDir dir;
    std::string store = dir / "Library/Preferences/UserDefault.store";
    UserDefault::setFilePath(store);
    UserDefault* defaults = UserDefault::getInstance();
    EXPECT_EQ(defaults->getStringForKey("absent"), "");
    // The value holds '=', a backslash, a newline, a carriage return and a NUL within its 15
    // bytes. The key has '=' and a newline too, so both sides must survive the store's format.
    const std::string odd = std::string("a=b\\n\nline\r\0end", 15);
    defaults->setStringForKey("plain", "1.0.2");
    defaults->setStringForKey("k=ey\n", odd);
    defaults->setStringForKey("empty", "");
    ASSERT_TRUE(defaults->flush());
    EXPECT_FALSE(std::filesystem::exists(store + ".tmp"));

    // setFilePath on the same path reads the file again, so the values below come from the file.
    UserDefault::setFilePath(store);  // reload from the file
    EXPECT_EQ(defaults->getStringForKey("plain"), "1.0.2");
    EXPECT_EQ(defaults->getStringForKey("k=ey\n"), odd);
    // A stored empty string is not absent: the default comes back only for a key never set.
    EXPECT_EQ(defaults->getStringForKey("empty", "default"), "");
    EXPECT_EQ(defaults->getStringForKey("absent", "default"), "default");
}

TEST(UserDefault, DamagedOrUnreadableStoreReadsAsEmpty) {
    TempDir dir;
    std::string store = dir / "UserDefault.store";
    UserDefault::getInstance();
    // Three damaged stores: one with no header, one with a record without '=', and one with an
    // unknown escape. Each is reported on the console, and "bad" reads as empty.
    for (const std::string& contents : {std::string("garbage"), std::string("tolvo-userdefault 1\nno separator\n"),
                                        std::string("tolvo-userdefault 1\nbad=escape\\q\n")}) {
        testsupport::writeFile(store, contents);
        testing::internal::CaptureStdout();
        UserDefault::setFilePath(store);
        std::string console = testing::internal::GetCapturedStdout();
        EXPECT_EQ(UserDefault::getInstance()->getStringForKey("bad"), "") << contents;
        EXPECT_NE(console.find("UserDefault:"), std::string::npos) << contents;
    }
    testing::internal::CaptureStdout();
    // A missing file is reported too and gives an empty store.
    UserDefault::setFilePath(dir / "missing.store");
    EXPECT_NE(testing::internal::GetCapturedStdout().find("UserDefault:"), std::string::npos);
    EXPECT_EQ(UserDefault::getInstance()->getStringForKey("bad"), "");
    // a store whose folder is a file can't be written: reported, not a crash
    testsupport::writeFile(dir / "blocker", "x");
    // The folder named by the path is a regular file, so the flush fails and says it can not
    // write.
    UserDefault::setFilePath(dir / "blocker/UserDefault.store");
    UserDefault::getInstance()->setStringForKey("a", "b");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(UserDefault::getInstance()->flush());
    EXPECT_NE(testing::internal::GetCapturedStdout().find("can not write"), std::string::npos);
}

// One bad record once emptied the whole store, and the next flush made that final.
TEST(UserDefault, ADamagedRecordCostsOnlyItselfAndTheFileIsKeptAside) {
    TempDir dir;
    std::string store = dir / "UserDefault.store";
    // Two good records surround two damaged ones.
    const std::string damaged = "tolvo-userdefault 1\nvolume=7\nbad=escape\\q\nno separator\nlang=fi\n";
    UserDefault::getInstance();
    // The first load sets the file aside as .damaged. The second finds that name taken and uses
    // .damaged-2, leaving the first copy as it was.
    for (const std::string& aside : {store + ".damaged", store + ".damaged-2"}) {
        testsupport::writeFile(store, damaged);
        testing::internal::CaptureStdout();
        UserDefault::setFilePath(store);
        std::string console = testing::internal::GetCapturedStdout();
        // One console line, naming where the damaged copy went.
        EXPECT_EQ(std::count(console.begin(), console.end(), '\n'), 1) << console;
        EXPECT_EQ(console.rfind("UserDefault: ", 0), 0u) << console;
        EXPECT_NE(console.find(aside), std::string::npos) << console;
        UserDefault* defaults = UserDefault::getInstance();
        EXPECT_EQ(defaults->getStringForKey("volume"), "7");
        EXPECT_EQ(defaults->getStringForKey("lang"), "fi");
        EXPECT_EQ(testsupport::readFile(aside), damaged) << "each damaged copy is kept as it was";
        // The store itself now holds what read well, so the next start finds no damage.
        testing::internal::CaptureStdout();
        UserDefault::setFilePath(store);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(defaults->getStringForKey("lang"), "fi");
    }
    EXPECT_EQ(testsupport::readFile(store + ".damaged"), damaged);
}

TEST(UserDefault, AStoreThatIsADirectorySaysSoAtEachFlush) {
    TempDir dir;
    std::string store = dir / "UserDefault.store";
    std::filesystem::create_directories(store);
    UserDefault::getInstance();
    testing::internal::CaptureStdout();
    // A directory at the store's path is reported once when loaded.
    UserDefault::setFilePath(store);
    std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::count(console.begin(), console.end(), '\n'), 1) << console;
    UserDefault::getInstance()->setStringForKey("a", "b");
    // Each failing flush reports again, one line each. The directory is neither replaced nor set
    // aside.
    for (int i = 0; i < 2; ++i) {
        testing::internal::CaptureStdout();
        EXPECT_FALSE(UserDefault::getInstance()->flush());
        console = testing::internal::GetCapturedStdout();
        EXPECT_EQ(std::count(console.begin(), console.end(), '\n'), 1) << console;
        EXPECT_EQ(console.rfind("UserDefault: can not write " + store, 0), 0u) << console;
    }
    EXPECT_TRUE(std::filesystem::is_directory(store));
    EXPECT_FALSE(std::filesystem::exists(store + ".damaged"));
}

// A FIFO in the store's place once blocked the host for ever, a link to /dev/zero filled its
// memory, both were called "(Is a directory)", and a link was written through.
TEST(UserDefault, WhatLiesInTheStoresPlaceIsNamedSetAsideUnreadAndNeverWrittenThrough) {
    TempDir dir;
    TempDir outsideDir;
    const std::string outside = outsideDir / "precious";
    testsupport::writeFile(outside, "tolvo-userdefault 1\nkey=outside\n");
    struct Case {
        const char* name;
        std::string cause;
        std::function<void(const std::string&)> make;
    } cases[] = {
        {"a FIFO", "a FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); }},
        {"a link to /dev/zero", "a link to /dev/zero",
         [](const std::string& path) { std::filesystem::create_symlink("/dev/zero", path); }},
        {"a link outside", "a link to " + outside,
         [&](const std::string& path) { std::filesystem::create_symlink(outside, path); }},
        {"a 64 GB file", "larger than 16 MiB",
         [](const std::string& path) {
             testsupport::writeFile(path, "");
             // 64ULL << 30 is 64 GiB (68719476736 bytes) of file size, far past the 16 MiB the
             // message names, set without writing any data.
             std::filesystem::resize_file(path, 64ULL << 30);
         }},
    };
    UserDefault::getInstance();
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string store = dir / ("store" + std::to_string(++n));
        // Each case puts its object at its own store path, so no earlier case's leftover .damaged
        // copy gets in the way.
        c.make(store);
        testing::internal::CaptureStdout();
        UserDefault::setFilePath(store);
        std::string console = testing::internal::GetCapturedStdout();
        // The object is named, moved aside to .damaged and not read, so "key" is empty. The flush
        // then writes a regular file in its place.
        EXPECT_EQ(console, "UserDefault: " + store + " is " + c.cause + "; kept it as " + store + ".damaged\n");
        EXPECT_EQ(UserDefault::getInstance()->getStringForKey("key"), "");
        UserDefault::getInstance()->setStringForKey("key", "mine");
        EXPECT_TRUE(UserDefault::getInstance()->flush());
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(store)));
        EXPECT_EQ(testsupport::readFile(store), "tolvo-userdefault 1\nkey=mine\n");

        // at the temporary file's name: set aside too, and the flush goes on
        c.make(store + ".tmp");
        testing::internal::CaptureStdout();
        EXPECT_TRUE(UserDefault::getInstance()->flush());
        console = testing::internal::GetCapturedStdout();
        // a regular file there is an interrupted write's, and goes without a word
        const bool regular = std::string(c.name) == "a 64 GB file";
        EXPECT_EQ(console, regular ? "" : "UserDefault: " + store + ".tmp is " + c.cause + "; kept it as " + store +
                                              ".tmp.damaged\n");
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(store + ".tmp")));
        // The file behind the outside link keeps its contents through both flushes.
        EXPECT_EQ(testsupport::readFile(outside), "tolvo-userdefault 1\nkey=outside\n");
    }
}

// A store that could not be read (its owner is someone else) once read as empty and was then
// written over, losing every record.
TEST(UserDefault, AStoreThatCanNotBeReadIsNeverWrittenOver) {
    TempDir dir;
    const std::string store = dir / "UserDefault.store";
    const std::string records = "tolvo-userdefault 1\nversion=7\n";
    testsupport::writeFile(store, records);
    // Everyone may enter dir, so only the file's mode keeps the other user out.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    ASSERT_EQ(::chmod(store.c_str(), 0600), 0);
    if (::geteuid() != 0) {
        ASSERT_EQ(::chmod(store.c_str(), 0), 0);
    }
    UserDefault::getInstance();
    // Run as the other user, loading prints the read failure, and the flush refuses to write over
    // a store it could not read. The codes 11 and 12 tell a wrongful flush from a wrong message.
    const int exitCode = testsupport::exitCodeAsOtherUser([&] {
        testing::internal::CaptureStdout();
        UserDefault::setFilePath(store);
        UserDefault::getInstance()->setStringForKey("version", "8");
        const bool flushed = UserDefault::getInstance()->flush();
        const std::string console = testing::internal::GetCapturedStdout();
        if (flushed) return 11;
        if (console != "UserDefault: can not read " + store + " (Permission denied), starting empty\n"
                       "UserDefault: can not write " + store +
                           " (it could not be read: Permission denied), so it is left as it is\n")
            return 12;
        return 0;
    });
    EXPECT_EQ(exitCode, 0);
    ::chmod(store.c_str(), 0600);
    // Made readable again, the store still holds the original records.
    EXPECT_EQ(testsupport::readFile(store), records);
}

TEST(UserDefault, FlushReplacesTheStoreWholeOrNotAtAll) {
    TempDir dir;
    std::string store = dir / "UserDefault.store";
    UserDefault::setFilePath(store);
    UserDefault* defaults = UserDefault::getInstance();
    defaults->setStringForKey("version", "old");
    ASSERT_TRUE(defaults->flush());
    const std::string before = testsupport::readFile(store);

    // the new store can't be written beside the old one: the old one stays as it was
    std::filesystem::create_directories(store + ".tmp/blocker");
    defaults->setStringForKey("version", "new");
    testing::internal::CaptureStdout();
    // A non-empty directory at .tmp stops the new store from being written, so the flush fails and
    // the store keeps the old record.
    EXPECT_FALSE(defaults->flush());
    // Drains the captured output; its text is not checked.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(testsupport::readFile(store), before);

    // a half-written store left by a crash is not read, and the next flush replaces it
    std::filesystem::remove_all(store + ".tmp");
    // A truncated .tmp, as a crash mid-write could leave, is ignored on load; the store's own
    // "old" value is read.
    testsupport::writeFile(store + ".tmp", "tolvo-userdefault 1\nversion=ha");
    UserDefault::setFilePath(store);
    EXPECT_EQ(defaults->getStringForKey("version"), "old");
    defaults->setStringForKey("version", "new");
    ASSERT_TRUE(defaults->flush());
    // The successful flush leaves no .tmp behind, and a reload finds "new".
    EXPECT_FALSE(std::filesystem::exists(store + ".tmp"));
    UserDefault::setFilePath(store);
    EXPECT_EQ(defaults->getStringForKey("version"), "new");
}

TEST(EventDispatcher, KeyEventsReachListenersByPriority) {
    EventDispatcher dispatcher;
    std::vector<std::string> heard;
    auto add = [&](int priority, const std::string& name) {
        auto* listener = EventListenerKeyboard::create();
        listener->onKeyReleased = [&heard, name](EventKeyboard::KeyCode code, Event*) {
            heard.push_back(name + ":" + std::to_string(static_cast<int>(code)));
        };
        dispatcher.addEventListenerWithFixedPriority(listener, priority);
    };
    // Listeners are added out of order; the lower priority number is heard first.
    add(5, "late");
    add(1, "early");
    // Only onKeyReleased is set, so the press with key code 7 reaches no handler.
    EventKeyboard pressed(static_cast<EventKeyboard::KeyCode>(7), true);
    dispatcher.dispatchEvent(&pressed);  // nobody listens to presses
    EventKeyboard released(static_cast<EventKeyboard::KeyCode>(7), false);
    dispatcher.dispatchEvent(&released);
    EXPECT_EQ(heard, (std::vector<std::string>{"early:7", "late:7"}));
    frame();  // the listeners outlive the pool: the dispatcher holds them
    EXPECT_EQ(dispatcher.getListenerCount(), 2u);
}

TEST(SimpleAudioEngine, MusicPausesAndResumesOnlyFromTheMatchingState) {
    using CocosDenshion::SimpleAudioEngine;
    auto* audio = SimpleAudioEngine::getInstance();
    // Resuming from STOPPED does nothing.
    audio->resumeBackgroundMusic();
    EXPECT_EQ(audio->getBackgroundMusicState(), SimpleAudioEngine::MusicState::STOPPED);
    audio->playBackgroundMusic("theme.mp3", true);
    audio->pauseBackgroundMusic();
    EXPECT_EQ(audio->getBackgroundMusicState(), SimpleAudioEngine::MusicState::PAUSED);
    audio->resumeBackgroundMusic();
    EXPECT_TRUE(audio->isBackgroundMusicPlaying());
    // end discards the instance; getInstance then gives a new one with nothing playing.
    SimpleAudioEngine::end();
    EXPECT_FALSE(SimpleAudioEngine::getInstance()->isBackgroundMusicPlaying());
}

namespace {

// launchResult is what applicationDidFinishLaunching returns, and launches counts its calls. The
// background and foreground handlers do nothing.
class CountingApplication : public Application {
public:
    bool launchResult = true;
    int launches = 0;
    bool applicationDidFinishLaunching() override {
        ++launches;
        return launchResult;
    }
    void applicationDidEnterBackground() override {}
    void applicationWillEnterForeground() override {}
};

}  // namespace

TEST(Application, RunStartsTheFramesOnTheRunLoopOnlyAfterASuccessfulLaunch) {
    Director* director = Director::getInstance();
    director->startAnimation();
    director->resume();
    director->setAnimationInterval(1.0 / 60);
    NSRunLoop* runLoop = NSRunLoop::mainRunLoop();
    {
        CountingApplication app;
        // Constructing the application makes it the instance; destroying it at the end of the
        // scope clears that.
        EXPECT_EQ(Application::getInstance(), &app);
        app.launchResult = false;
        unsigned frames = director->getTotalFrames();
        EXPECT_EQ(app.run(), 0);  // as on the phone: 0 whatever the launch said
        EXPECT_TRUE(app.launchFailed());
        // After a failed launch, 60 ms of run loop runs no frame.
        runLoop->runUntilDate(NSRunLoop::Clock::now() + std::chrono::milliseconds(60));
        EXPECT_EQ(director->getTotalFrames(), frames);

        app.launchResult = true;
        EXPECT_EQ(app.run(), 0);
        EXPECT_FALSE(app.launchFailed());
        EXPECT_EQ(app.launches, 2);
        // A frame limit of 5 makes run return after five frames. The limit is set back to 0
        // afterwards for later tests.
        runLoop->setFrameLimit(5);
        runLoop->run();
        runLoop->setFrameLimit(0);
        EXPECT_EQ(director->getTotalFrames(), frames + 5);
    }
    EXPECT_EQ(Application::getInstance(), nullptr);
}

TEST(Application, AStopEndsTheRunLoopAlsoWhileTheAnimationIsStoppedAndIsNotLostBeforeTheRun) {
    Director* director = Director::getInstance();
    NSRunLoop* runLoop = NSRunLoop::mainRunLoop();
    // The stop is remembered until the next run.
    runLoop->stop();
    runLoop->run();  // returns at once

    director->stopAnimation();
    unsigned frames = director->getTotalFrames();
    int ticks = 0;
    // The display link ticks even with the animation stopped. Its fifth tick stops the loop, which
    // shows a stop ends the run while no director frame runs.
    auto link = CADisplayLink::displayLinkWithTarget([&](CADisplayLink*) {
        if (++ticks == 5) runLoop->stop();
    });
    link->addToRunLoop(runLoop);
    runLoop->run();
    EXPECT_EQ(ticks, 5);
    EXPECT_EQ(director->getTotalFrames(), frames);
    // Restarts the animation for the tests that follow.
    director->startAnimation();
}
