/*
 * Checks the application shell from three sides: the delegate's own rules (design resolution, the
 * key that deletes backward), the Lua functions it registers, tested in a private Lua state, and
 * whole launches that run a written main.lua, either through the real delegate or through the
 * device application and its controller. The launch tests share process-wide singletons (file
 * utilities, director, Lua engine, IME dispatcher, audio engine) and the one global delegate. For
 * that reason each fixture resets paths and the view before it launches, and each test detaches
 * what it attaches. The C functions that lifecycle handlers call are registered into the engine
 * state after launch and before the lifecycle calls that reach them.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "app/AppController.h"
#include "app/AppDelegate.h"
#include "app/LuaExtensions.h"
#include "app/ScriptFunctions.h"
#include "device/NSBundle.h"
#include "device/NSPathUtilities.h"
#include "device/UIApplication.h"
#include "engine/Director.h"
#include "engine/EventDispatcher.h"
#include "engine/FileUtils.h"
#include "engine/GLView.h"
#include "engine/IMEDispatcher.h"
#include "engine/SimpleAudioEngine.h"
#include "engine/UserDefault.h"
#include "engine/lua/LuaEngine.h"
#include "kits/analytics/AnalyticsKit.h"
#include "tests/support/TestSupport.h"

using namespace cocos2d;
using testsupport::TempDir;
using testsupport::writeFile;

// Every launch and lifecycle call in LaunchTest goes to this one object.
AppDelegate s_appDelegate;

namespace {

// A Lua state of its own with the shell's functions, for the functions' rules.
class ScriptFunctionsTest : public testing::Test {
protected:
    // Points the writable path at this test's temporary Documents folder and resets the search
    // paths to one known entry. FileUtils is a singleton, so without this a test would see the
    // paths left by the one before. The folder itself is made so that every test starts with it
    // present.
    void SetUp() override {
        L = luaL_newstate();
        luaL_openlibs(L);
        lua_extensions_preload(L);
        registerScriptFunctions(L);
        FileUtils::getInstance()->setWritablePath(dir / "Documents");
        FileUtils::getInstance()->setSearchPaths({"base/"});
        std::filesystem::create_directories(dir / "Documents");
    }
    void TearDown() override { lua_close(L); }

    // Runs the chunk; its results are joined with "," (nil as "nil").
    std::string run(const std::string& code) {
        // The stack height before the chunk marks where its results start, so the results are
        // exactly the slots above it; for example "return 'a', nil, 3" gives "a,nil,3". Results
        // other than nil must be strings or numbers, since luaL_checkstring takes only those. No
        // results and a single empty string both give "", which is how the tests write no result.
        int top = lua_gettop(L);
        if (luaL_dostring(L, code.c_str()) != 0) {
            std::string error = lua_tostring(L, -1);
            // Dropping the message restores the stack, so the next run starts from the same
            // height.
            lua_settop(L, top);
            return "error: " + error;
        }
        std::string out;
        for (int i = top + 1; i <= lua_gettop(L); ++i) {
            if (i > top + 1) out += ",";
            out += lua_isnil(L, i) ? "nil" : luaL_checkstring(L, i);
        }
        lua_settop(L, top);
        return out;
    }

    TempDir dir;
    // A state of this fixture alone, closed in TearDown; the launch tests use the engine's state
    // instead.
    lua_State* L = nullptr;
};

}  // namespace

TEST(AppDelegate, DesignResolutionRule) {
    // The table pins the rule. A frame no taller than one and a half times its width gets 720x960,
    // as do 640x960, 320x480 and the landscape 960x640. A taller one keeps width 640 and gets
    // height 640·h/w with the fraction dropped: 750x1334 gives 640·1334/750 = 1138.35, so 1138,
    // and 1125x2436 gives 1385.8, so 1385.
    struct Case {
        float width, height, designWidth, designHeight;
    } cases[] = {
        {640, 960, 720, 960},   {320, 480, 720, 960},   {720, 1080, 720, 960}, {768, 1024, 720, 960},
        {1536, 2048, 720, 960}, {960, 640, 720, 960},   {640, 961, 640, 961},  {640, 1136, 640, 1136},
        {750, 1334, 640, 1138}, {1242, 2208, 640, 1137}, {1080, 1920, 640, 1137}, {1125, 2436, 640, 1385},
        {0, 0, 640, 0},  // a ratio that is not a number takes the second branch
    };
    for (const auto& c : cases) {
        Size design = AppDelegate::designResolutionFor(Size(c.width, c.height));
        EXPECT_EQ(design.width, c.designWidth) << c.width << "x" << c.height;
        EXPECT_EQ(design.height, c.designHeight) << c.width << "x" << c.height;
    }
}

namespace {

// Counts deleteBackward calls and overrides nothing else, so every other IME call keeps the base
// behaviour.
struct TextInput : IMEDelegate {
    int deletions = 0;
    void deleteBackward() override { ++deletions; }
};

}  // namespace

// Only code 20 counts, and only on release. Its neighbours 19 and 21 do nothing, and with no
// delegate attached the call has no effect.
TEST(AppDelegate, KeyTwentyDeletesBackwardInTheAttachedTextInputOnRelease) {
    TextInput input;
    auto key = [](int code) { return static_cast<EventKeyboard::KeyCode>(code); };
    keyReleasedCallback(key(20), nullptr);  // nothing attached: nothing happens
    IMEDispatcher::sharedDispatcher()->attachDelegateWithIME(&input);
    keyReleasedCallback(key(21), nullptr);
    keyReleasedCallback(key(19), nullptr);
    EXPECT_EQ(input.deletions, 0);
    keyReleasedCallback(key(20), nullptr);
    EXPECT_EQ(input.deletions, 1);
    // The dispatcher is a singleton and input lives on this stack frame, so leaving it attached
    // would leave the dispatcher pointing at a dead object in later tests.
    IMEDispatcher::sharedDispatcher()->detachDelegateWithIME(&input);
}

// With any argument, even nil, the function does nothing and returns nothing. With none it makes
// Documents/tmpdir under the writable path and returns that path, keeping whatever an existing
// folder holds.
TEST_F(ScriptFunctionsTest, CreateDownloadDir) {
    std::string expected = dir / "Documents/tmpdir";
    EXPECT_EQ(run("return createDownloadDir(1)"), "");  // no result at all
    EXPECT_EQ(run("return createDownloadDir(nil)"), "");
    // The calls with arguments made nothing on disk.
    EXPECT_FALSE(std::filesystem::exists(expected));
    EXPECT_EQ(run("return createDownloadDir()"), expected);
    EXPECT_TRUE(std::filesystem::is_directory(expected));
    // A file placed inside shows that the second call neither empties nor remakes the folder.
    writeFile(expected + "/kept", "x");
    EXPECT_EQ(run("return createDownloadDir()"), expected);
    EXPECT_TRUE(std::filesystem::exists(expected + "/kept"));
    // a plain file in the way: the path is returned all the same
    std::filesystem::remove_all(expected);
    writeFile(expected, "file");
    EXPECT_EQ(run("return createDownloadDir()"), expected);
}

// The odd name holds a space, both kinds of quote, a dollar sign and parentheses. Its siblings 'a
// b' and 'a' are what the name would split into at its space or quote, so their survival shows
// that the path is taken whole.
TEST_F(ScriptFunctionsTest, DeleteDownloadDirRemovesExactlyThePathGiven) {
    std::string odd = dir / "Documents/a b'c\"d$(x)";
    writeFile(odd + "/inner/file", "x");
    writeFile(dir / "Documents/a b/keep", "x");
    writeFile(dir / "Documents/a", "keep");
    writeFile(dir / "Documents/single file", "x");
    lua_pushstring(L, odd.c_str());
    lua_setglobal(L, "odd");

    // With no argument or with two arguments, nothing is removed and nothing is returned.
    EXPECT_EQ(run("return deleteDownloadDir()"), "");
    EXPECT_EQ(run("return deleteDownloadDir(odd, odd)"), "");
    EXPECT_TRUE(std::filesystem::exists(odd));
    EXPECT_EQ(run("return deleteDownloadDir(odd)"), "");
    EXPECT_FALSE(std::filesystem::exists(odd));
    EXPECT_TRUE(std::filesystem::exists(dir / "Documents/a b/keep"));
    EXPECT_TRUE(std::filesystem::exists(dir / "Documents/a"));
    lua_pushstring(L, (dir / "Documents/single file").c_str());
    lua_setglobal(L, "single");
    // A plain file is removed as well as a folder.
    run("deleteDownloadDir(single)");
    EXPECT_FALSE(std::filesystem::exists(dir / "Documents/single file"));

    // values that are no path, missing paths and what rm refuses: no effect, no failure
    for (const char* call : {"deleteDownloadDir({})", "deleteDownloadDir(true)", "deleteDownloadDir(nil)",
                             "deleteDownloadDir('')", "deleteDownloadDir(odd .. '/missing')",
                             "deleteDownloadDir(createDownloadDir() .. '/..')", "deleteDownloadDir('a\\0b')"})
        EXPECT_EQ(run(call), "") << call;
    // The '/..' call names Documents itself; 'a' still being there shows that Documents was not
    // removed through it.
    EXPECT_TRUE(std::filesystem::exists(dir / "Documents/a"));
}

// As with rm -r: an entry that can't be removed is left, and all else that can goes.
// Permission bits are the seam, so the removal runs in a child that, under root, first
// becomes an unprivileged user.
TEST_F(ScriptFunctionsTest, DeleteDownloadDirRemovesAllItCanPastWhatItCant) {
    namespace fs = std::filesystem;
    // The tree named by the script; the Documents folder above it stays writable.
    const std::string tree = dir / "Documents/tmpdir";
    // Two read-only folders, each over a writable one with a file: stopping at the first
    // failure leaves the other's file behind, whichever is met first.
    for (const char* name : {"ro1", "ro2"}) writeFile(tree + "/" + name + "/w/file", "x");
    // A writable branch two levels deep and a file at the top, both of which must go.
    writeFile(tree + "/a/b/file", "x");
    writeFile(tree + "/file", "x");
    // A folder outside the tree, reached from inside it only through the link made next.
    writeFile(dir / "outside/kept", "x");
    fs::create_directory_symlink(dir / "outside", tree + "/link");
    // Opens every entry to all permissions, so that the two folders set below are the only ones
    // that refuse. Links are skipped because permissions() acts on a link's target.
    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
        if (!entry.is_symlink()) fs::permissions(entry.path(), fs::perms::all);
    // The iteration does not yield the root itself, so the root is opened separately.
    fs::permissions(dir.path(), fs::perms::all);
    // 0555 keeps read and search but removes write, so nothing inside ro1 or ro2 can be unlinked
    // and their w folders must stay. Each w is writable, so its file can go.
    for (const char* name : {"ro1", "ro2"}) fs::permissions(tree + "/" + name, fs::perms(0555));
    lua_pushstring(L, tree.c_str());
    lua_setglobal(L, "tree");

    // The child's exit code is 0 when the chunk ran without a Lua error; the parent then inspects
    // what the child left on disk.
    const int exitCode =
        testsupport::exitCodeAsOtherUser([&] { return luaL_dostring(L, "deleteDownloadDir(tree)") == 0 ? 0 : 1; });
    // Root ignores permission bits, so without a user to drop to the test has nothing to show.
    if (exitCode == testsupport::kNoOtherUser) GTEST_SKIP() << "running as root without the right to become another user";
    ASSERT_EQ(exitCode, 0);

    for (const char* name : {"ro1", "ro2"}) {
        EXPECT_TRUE(fs::is_directory(tree + "/" + name + "/w")) << name;
        EXPECT_FALSE(fs::exists(tree + "/" + name + "/w/file")) << name;
    }
    EXPECT_FALSE(fs::exists(tree + "/a"));
    EXPECT_FALSE(fs::exists(tree + "/file"));
    // symlink_status looks at the link itself; exists() on the path would follow it to the outside
    // folder, which is still present.
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree + "/link")));
    EXPECT_TRUE(fs::exists(dir / "outside/kept")) << "a link is removed, never followed";
}

// Exactly two arguments add a path: a truthy second one puts it in front, nil or false at the
// back, and 0 and '' are truthy in Lua. Traced from [base/]: front,0 gives [front, base/]; back
// and back2 are appended; empty-is-true and then 12 go in front; 'front' again goes in front, so
// duplicates are kept and the seven shown result. The number 12 is stored as the text "12".
TEST_F(ScriptFunctionsTest, AddSearchPathFrontBackAndTwice) {
    auto paths = [] { return FileUtils::getInstance()->getSearchPaths(); };
    using V = std::vector<std::string>;
    EXPECT_EQ(run("return addSearchPath('one')"), "");
    EXPECT_EQ(run("addSearchPath('one', 1, 2)"), "");
    EXPECT_EQ(paths(), V{"base/"});
    run("addSearchPath('front', 0)");
    run("addSearchPath('back', nil)");
    run("addSearchPath('back2', false)");
    run("addSearchPath('empty-is-true', '')");
    run("addSearchPath(12, true)");
    run("addSearchPath('front', true)");
    EXPECT_EQ(paths(), (V{"front", "12", "empty-is-true", "front", "base/", "back", "back2"}));
    // A table or nil as the path adds nothing, so the count stays at seven.
    run("addSearchPath({}, true)");
    run("addSearchPath(nil, true)");
    EXPECT_EQ(paths().size(), 7u);
}

// package.preload holds a loader for each of the four names while package.loaded has none, so no
// module is opened until a script requires it.
TEST_F(ScriptFunctionsTest, PreloadRegistersTheFourModulesWithoutOpeningThem) {
    EXPECT_EQ(run("local n = {} for _, m in ipairs{'socket.core', 'mime.core', 'pack', 'cjson'} do "
                  "n[#n + 1] = type(package.preload[m]) .. ':' .. tostring(package.loaded[m]) end "
                  "return table.concat(n, ' ')"),
              "function:nil function:nil function:nil function:nil");
    // Requiring pack yields true and installs string.pack and string.unpack.
    EXPECT_EQ(run("return tostring(require 'pack'), type(string.pack), type(string.unpack)"), "true,function,function");
    // Bad JSON gives nil and a message rather than raising an error.
    EXPECT_EQ(run("local c = require 'cjson' local v, e = c.decode('{bad') return tostring(v), type(e)"),
              "nil,string");
    EXPECT_EQ(run("local c = require 'cjson' return c.encode({1, 2}), c.decode('[3]')[1]"), "[1,2],3");
    // Two arguments to decode raise an error; the extra parentheses keep only pcall's first
    // result.
    EXPECT_EQ(run("return tostring((pcall(require('cjson').decode, '1', '2')))"), "false");
    EXPECT_EQ(run("return require('socket.core')._VERSION, type(require('mime.core').b64)"), "LuaSocket 3.0.0,function");
}

// Scripts written for the Lua 5.1 builds of LuaSocket use the globals those builds left.
TEST_F(ScriptFunctionsTest, RequiringTheSocketModulesLeavesTheirGlobals) {
    // Before any require neither global exists; after it, socket and mime are the very module
    // tables.
    EXPECT_EQ(run("return type(socket), type(mime)"), "nil,nil");
    EXPECT_EQ(run("local s, m = require 'socket.core', require 'mime.core' "
                  "return tostring(socket == s), tostring(mime == m), type(socket.gettime), type(mime.b64)"),
              "true,true,function,function");
}

namespace {

// The launch of the real application delegate on a small game.
class LaunchTest : public testing::Test {
protected:
    // Points the resource root, the writable path and the user-default store into this test's
    // folder before anything is launched. It also hooks the extension preloader into the engine's
    // Lua stack, so that the entry script finds the four modules registered. Launch then creates
    // its own view.
    void SetUp() override {
        FileUtils::getInstance()->setDefaultResourceRootPath(dir / "game");
        FileUtils::getInstance()->setWritablePath(dir / "home/Documents");
        UserDefault::setFilePath(dir / "home/UserDefault.store");
        LuaStack::setPreloadHook(lua_extensions_preload);
        Director::getInstance()->setOpenGLView(nullptr);  // as at the start of a process
    }

    // The entry script is game/src/main.lua under the resource root, so writing that file first
    // decides what the launch runs. The result is false when that script fails to load or run.
    bool launch(const std::string& mainLua) {
        writeFile(dir / "game/src/main.lua", mainLua);
        return s_appDelegate.applicationDidFinishLaunching();
    }

    // Reads a global of the engine's state as text. Strings and numbers give their value, since
    // lua_isstring is true for both; anything else gives its type name, so a function reads
    // "function" and an unset global reads "nil". The pop leaves the stack as it was found.
    std::string global(const char* name) {
        lua_State* L = LuaEngine::getInstance()->getLuaStack()->getLuaState();
        lua_getglobal(L, name);
        std::string value = lua_isstring(L, -1) ? lua_tostring(L, -1) : lua_typename(L, lua_type(L, -1));
        lua_pop(L, 1);
        return value;
    }

    TempDir dir;
};

// What a lifecycle function sees of the engine when it runs.
int engineState(lua_State* L) {
    auto music = CocosDenshion::SimpleAudioEngine::getInstance()->getBackgroundMusicState();
    std::string state = std::string(Director::getInstance()->isAnimating() ? "animating" : "stopped") + "/" +
                        (music == CocosDenshion::SimpleAudioEngine::MusicState::PLAYING ? "playing" : "not playing");
    lua_pushstring(L, state.c_str());
    return 1;
}

}  // namespace

TEST_F(LaunchTest, ConfiguresTheEngineAndTheEntryScriptSeesEverythingFromItsFirstLine) {
    // On its first lines the script records the three functions' types and counts the modules that
    // are preloaded but not yet loaded, so the values show what was in place before it started.
    ASSERT_TRUE(launch(
        "seen = type(createDownloadDir) .. type(deleteDownloadDir) .. type(addSearchPath)\n"
        "local n = 0 for _, m in ipairs{'socket.core', 'mime.core', 'pack', 'cjson'} do\n"
        "  if type(package.preload[m]) == 'function' and package.loaded[m] == nil then n = n + 1 end end\n"
        "preloaded = tostring(n)\n"));
    EXPECT_EQ(global("seen"), "functionfunctionfunction");
    EXPECT_EQ(global("preloaded"), "4");

    Director* director = Director::getInstance();
    GLView* view = director->getOpenGLView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->getViewName(), "Tolvo");
    // No view existed, so launch made one with a 640x960 frame; the design size 720x960 follows
    // the rule table for that frame.
    EXPECT_TRUE(view->getFrameSize().equals(Size(640, 960)));
    EXPECT_TRUE(view->getDesignResolutionSize().equals(Size(720, 960)));
    EXPECT_EQ(view->getResolutionPolicy(), ResolutionPolicy::SHOW_ALL);
    EXPECT_FALSE(director->isDisplayStats());
    EXPECT_EQ(director->getAnimationInterval(), 1.0 / 30);
    EXPECT_EQ(ScriptEngineManager::getInstance()->getScriptEngine(), LuaEngine::getInstance());

    // the key listener is in place: key 20 released deletes backward, pressed does not
    TextInput input;
    IMEDispatcher::sharedDispatcher()->attachDelegateWithIME(&input);
    // A press alone leaves the count at 0 and the following release makes it 1, so the listener
    // acts on release only.
    EventKeyboard press(static_cast<EventKeyboard::KeyCode>(20), true);
    director->getEventDispatcher()->dispatchEvent(&press);
    EXPECT_EQ(input.deletions, 0);
    EventKeyboard release(static_cast<EventKeyboard::KeyCode>(20), false);
    director->getEventDispatcher()->dispatchEvent(&release);
    EXPECT_EQ(input.deletions, 1);
    // Detached before input goes out of scope, since the dispatcher is shared with later tests.
    IMEDispatcher::sharedDispatcher()->detachDelegateWithIME(&input);
}

// A view set before launch is kept, and its 750x1334 frame gives the design size 640x1138 from the
// rule table. The failing script's error and a traceback reach standard output, and launch returns
// false.
TEST_F(LaunchTest, KeepsAnExistingViewAndReportsAFailingEntryScript) {
    GLView* view = GLView::createWithRect("Device", Rect(0, 0, 750, 1334), 1.0f);
    Director::getInstance()->setOpenGLView(view);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(launch("error('broken game')"));
    std::string console = testing::internal::GetCapturedStdout();
    EXPECT_NE(console.find("broken game"), std::string::npos);
    EXPECT_NE(console.find("stack traceback"), std::string::npos);
    EXPECT_EQ(Director::getInstance()->getOpenGLView(), view);
    EXPECT_TRUE(view->getDesignResolutionSize().equals(Size(640, 1138)));
    // everything before the entry script stays in place
    EXPECT_EQ(global("addSearchPath"), "function");
}

TEST_F(LaunchTest, ASyntaxErrorFailsTheLaunchToo) {
    testing::internal::CaptureStdout();
    EXPECT_FALSE(launch("this is not lua"));
    // The capture has to be ended, even though its text goes unchecked, before another test starts
    // one.
    testing::internal::GetCapturedStdout();
}

// The handlers log the engine state when they are called. Both entries read animating/playing: the
// deactivation handler runs before the director stops and the music pauses, and the activation
// handler runs after both have resumed.
TEST_F(LaunchTest, LifecycleReachesTheScriptsInOrder) {
    ASSERT_TRUE(launch("log = ''\n"
                       "function applicationOnDeactive() log = log .. 'deactive:' .. engineState() .. ' ' end\n"
                       "function applicationOnActive() log = log .. 'active:' .. engineState() end\n"));
    // engineState is looked up when a handler runs, not when main.lua loads, so registering it
    // after launch is enough.
    lua_register(LuaEngine::getInstance()->getLuaStack()->getLuaState(), "engineState", engineState);
    auto* audio = CocosDenshion::SimpleAudioEngine::getInstance();
    // Playing music makes the pause and the resume visible in the audio state.
    audio->playBackgroundMusic("theme.mp3", true);

    s_appDelegate.applicationDidEnterBackground();
    EXPECT_FALSE(Director::getInstance()->isAnimating());
    EXPECT_EQ(audio->getBackgroundMusicState(), CocosDenshion::SimpleAudioEngine::MusicState::PAUSED);
    s_appDelegate.applicationWillEnterForeground();
    EXPECT_TRUE(Director::getInstance()->isAnimating());
    EXPECT_TRUE(audio->isBackgroundMusicPlaying());
    EXPECT_EQ(global("log"), "deactive:animating/playing active:animating/playing");
}

TEST_F(LaunchTest, LifecycleWithoutTheScriptFunctionsStillStopsAndStartsTheEngine) {
    // the Lua state outlives a test when they share a process
    ASSERT_TRUE(launch("applicationOnDeactive, applicationOnActive = nil, nil\n"));
    auto* audio = CocosDenshion::SimpleAudioEngine::getInstance();
    audio->playBackgroundMusic("theme.mp3", true);
    // The console is captured to check that the two missing handler names are reported while the
    // engine still stops and restarts.
    testing::internal::CaptureStdout();
    s_appDelegate.applicationDidEnterBackground();
    EXPECT_FALSE(Director::getInstance()->isAnimating());
    EXPECT_EQ(audio->getBackgroundMusicState(), CocosDenshion::SimpleAudioEngine::MusicState::PAUSED);
    s_appDelegate.applicationWillEnterForeground();
    std::string console = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(Director::getInstance()->isAnimating());
    EXPECT_TRUE(audio->isBackgroundMusicPlaying());
    EXPECT_NE(console.find("applicationOnDeactive"), std::string::npos);
    EXPECT_NE(console.find("applicationOnActive"), std::string::npos);
}

namespace {

int directorPaused(lua_State* L) {
    lua_pushstring(L, Director::getInstance()->isPaused() ? "paused" : "running");
    return 1;
}

}  // namespace

// On the device path the application drives AppController, and the log reads paused at both calls.
// The director is already paused when the scripts hear of the background and is still paused when
// they hear of the foreground; it resumes only afterwards, as the final check shows.
TEST_F(LaunchTest, OnTheDeviceTheScriptsHearOfTheForegroundBeforeTheDirectorResumes) {
    // main.lua is written before finishLaunching, which runs the launch and therefore the script.
    writeFile(dir / "game/src/main.lua",
              "log = ''\n"
              "function applicationOnDeactive() log = log .. 'deactive:' .. directorPaused() .. ' ' end\n"
              "function applicationOnActive() log = log .. 'active:' .. directorPaused() end\n");
    // The bundle, the home directory and the analytics kit's home all point into the test's
    // folder, so the device layers read and write there.
    NSBundle::mainBundle()->setBundlePath(dir / "game");
    NSSetHomeDirectory(dir / "home");
    kits::analytics::AnalyticsKit::setHomeDirectory(dir / "home");
    AppController controller;
    UIApplication* application = UIApplication::sharedApplication();
    application->setDelegate(&controller);
    application->finishLaunching();
    lua_register(LuaEngine::getInstance()->getLuaStack()->getLuaState(), "directorPaused", directorPaused);

    application->sendToBackground();
    application->bringToForeground();
    EXPECT_EQ(global("log"), "deactive:paused active:paused");
    EXPECT_FALSE(Director::getInstance()->isPaused());
    // The controller is a local, so the shared application must not keep pointing at it after the
    // test.
    application->setDelegate(nullptr);
}
