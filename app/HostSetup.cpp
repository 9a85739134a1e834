/*
 * Prepares the host before the device starts. registerHost registers the AppController delegate
 * class under the name main passes to UIApplicationMain, installs prepareHost as the preparation
 * and adds the console commands. prepareHost checks that the bundle holds src/main.lua. It then
 * points file lookup, the writable folder and the user defaults store at the bundle and home,
 * installs the Lua hooks for extra modules and bindings, and sets up the kits and the platform
 * bridge methods.
 */
#include "app/HostSetup.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>

#include "app/AppController.h"
#include "app/LuaExtensions.h"
#include "bridge/platform/PlatformBridgeMethods.h"
#include "device/DeviceConsole.h"
#include "device/NSBundle.h"
#include "device/NSPathUtilities.h"
#include "device/UIApplicationMain.h"
#include "engine/Director.h"
#include "engine/Event.h"
#include "engine/EventDispatcher.h"
#include "engine/FileUtils.h"
#include "engine/Scheduler.h"
#include "engine/UserDefault.h"
#include "engine/lua/LuaStack.h"
#include "kits/account/AccountKit.h"
#include "kits/analytics/AnalyticsKit.h"
#include "kits/voice/VoiceKit.h"
#include "libs/console/ConsoleLine.h"
#include "update/AssetsManagerBinding.h"
#include "update/AssetsManagerDelegateBinding.h"

namespace {

// The kits keep their data in the home and answer on the main thread at a later frame.
void prepareKits(const std::string& home) {
    // The Director's scheduler queues the function to run on the engine's thread, which is where a
    // kit's answer reaches the scripts.
    const auto onMainThread = [](std::function<void()> function) {
        cocos2d::Director::getInstance()->getScheduler()->performFunctionInCocosThread(function);
    };
    kits::account::AccountKit::setHomeDirectory(home);
    kits::account::AccountKit::setMainThreadPoster(onMainThread);
    kits::analytics::AnalyticsKit::setHomeDirectory(home);
    kits::voice::VoiceKit::setHomeDirectory(home);
    kits::voice::VoiceKit::setMainThreadPoster(onMainThread);
}

void dispatchKey(const char* command, const std::vector<std::string>& args, bool pressed) {
    char* end = nullptr;
    errno = 0;
    // With any other number of words, strtol is never called and end stays null. The check below
    // stops at the size test before it would read end.
    long code = args.size() == 1 ? std::strtol(args[0].c_str(), &end, 10) : 0;
    // Rejected cases are a wrong word count, an empty word, a value strtol flags as out of range,
    // characters after the digits, and a long outside the int range.
    if (args.size() != 1 || args[0].empty() || errno || *end || code < INT_MIN || code > INT_MAX) {
        console::linef(command, "needs one integer key code (type: %s N)", command);
        return;
    }
    // pressed chooses key-down or key-up. The event goes through the Director's dispatcher, so
    // listeners such as the key-release one that AppDelegate adds receive it.
    cocos2d::EventKeyboard event(static_cast<cocos2d::EventKeyboard::KeyCode>(code), pressed);
    cocos2d::Director::getInstance()->getEventDispatcher()->dispatchEvent(&event);
}

void addHostCommands() {
    DeviceConsole::addCommand("key-press", "key-press N            the key with the integer code N goes down",
                              [](const std::vector<std::string>& args) { dispatchKey("key-press", args, true); });
    DeviceConsole::addCommand("key-release", "key-release N          the key with the integer code N comes up",
                              [](const std::vector<std::string>& args) { dispatchKey("key-release", args, false); });
    DeviceConsole::addCommand("account",
                              "account login NAME     the player logs in as NAME on the account kit's screen; "
                              "account logout: logs out in its user centre",
                              [](const std::vector<std::string>& words) {
                                  kits::account::AccountKit::sharedInstance().handleConsoleCommand(words);
                              });
    DeviceConsole::addCommand("voice", "voice inbox NAME       the messages the voice service holds for the user NAME",
                              [](const std::vector<std::string>& words) {
                                  kits::voice::VoiceKit::getApi().handleConsoleCommand(words);
                              });
}

}  // namespace

bool prepareHost(std::string* error) {
    std::error_code ec;
    const std::string& root = NSBundle::mainBundle()->bundlePath();
    // The error code overload keeps a missing or unreadable folder from throwing; such a folder
    // simply fails the check.
    if (!std::filesystem::is_regular_file(root + "/src/main.lua", ec)) {
        *error = "the game folder " + root + " has no src/main.lua";
        return false;
    }
    std::string home = NSHomeDirectory();

    auto* files = cocos2d::FileUtils::getInstance();
    files->setDefaultResourceRootPath(root);
    // The trailing slash matters because script functions append names straight to the writable
    // path, as createDownloadDir does with "tmpdir".
    files->setWritablePath(home + "/Documents/");
    cocos2d::UserDefault::setFilePath(home + "/Library/Preferences/UserDefault.store");

    cocos2d::LuaStack::setPreloadHook(lua_extensions_preload);
    cocos2d::LuaStack::setExtensionRegistrationHook([](lua_State* L) { registerAssetsManagerBinding(L); });
    cocos2d::LuaStack::setExtensionManualHook(registerAssetsManagerDelegateBinding);
    prepareKits(home);
    registerPlatformBridgeMethods();
    return true;
}

void registerHost() {
    UIApplicationDelegate::registerClass("AppController", [] { return std::make_unique<AppController>(); });
    UIApplicationSetPreparation(prepareHost);
    addHostCommands();
}
