#include "app/HostSetup.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "app/HostConsole.h"
#include "app/LuaExtensions.h"
#include "bridge/platform/MyPlatform.h"
#include "bridge/platform/PlatformBridgeMethods.h"
#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/UserDefault.h"
#include "engine/Scheduler.h"
#include "engine/lua/LuaStack.h"
#include "update/AssetsManagerBinding.h"
#include "update/AssetsManagerDelegateBinding.h"
#include "kits/account/AccountKit.h"
#include "kits/analytics/AnalyticsKit.h"
#include "kits/voice/VoiceKit.h"

namespace {

bool makeDirectories(const std::string& path, std::string* error) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec || !std::filesystem::is_directory(path)) {
        *error = "can not create the directory " + path + (ec ? " (" + ec.message() + ")" : "");
        return false;
    }
    return true;
}

// The kits keep their data in the home and answer on the main thread at a later frame.
void prepareKits(const std::string& home) {
    kits::account::AccountKit::setHomeDirectory(home);
    kits::account::AccountKit::setMainThreadPoster([](std::function<void()> function) {
        cocos2d::Director::getInstance()->getScheduler()->performFunctionInCocosThread(function);
    });
    kits::analytics::AnalyticsKit::setHomeDirectory(home);
    kits::voice::VoiceKit::setHomeDirectory(home);
    kits::voice::VoiceKit::setMainThreadPoster([](std::function<void()> function) {
        cocos2d::Director::getInstance()->getScheduler()->performFunctionInCocosThread(function);
    });
}

}  // namespace

bool prepareHost(const HostOptions& options, std::string* error) {
    std::error_code ec;
    if (!std::filesystem::is_directory(options.root, ec)) {
        *error = "the game folder " + options.root + " does not exist";
        return false;
    }
    std::string root = std::filesystem::absolute(options.root, ec).lexically_normal().string();
    if (!std::filesystem::is_regular_file(root + "/src/main.lua", ec)) {
        *error = "the game folder " + options.root + " has no src/main.lua";
        return false;
    }
    if (options.home.empty()) {
        *error = "the home folder must not be empty";
        return false;
    }
    std::string home = std::filesystem::absolute(options.home, ec).lexically_normal().string();
    if (!home.empty() && home.back() == '/' && home.size() > 1) home.pop_back();
    if (!makeDirectories(home + "/Documents", error) || !makeDirectories(home + "/Library/Preferences", error))
        return false;

    auto* files = cocos2d::FileUtils::getInstance();
    files->setDefaultResourceRootPath(root);
    files->setWritablePath(home + "/Documents/");
    cocos2d::UserDefault::setFilePath(home + "/Library/Preferences/UserDefault.store");

    cocos2d::LuaStack::setPreloadHook(lua_extensions_preload);
    cocos2d::LuaStack::setExtensionRegistrationHook([](lua_State* L) { registerAssetsManagerBinding(L); });
    cocos2d::LuaStack::setExtensionManualHook(registerAssetsManagerDelegateBinding);
    prepareKits(home);
    registerPlatformBridgeMethods();
    return true;
}

void addHostCommands(HostConsole& console) {
    console.addCommand("account", [](const std::vector<std::string>& words) {
        kits::account::AccountKit::sharedInstance().handleConsoleCommand(words);
    });
    console.addCommand("voice", [](const std::vector<std::string>& words) {
        kits::voice::VoiceKit::getApi().handleConsoleCommand(words);
    });
}

void startPlatformServices() { MyPlatform::initPlatform(); }
