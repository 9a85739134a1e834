/*
 * Holds the channel adapter and two script handler ids in static state. initPlatform makes the
 * adapter once, and initSDK stores the handler ids. The login, logout and platform calls reach the
 * adapter only after initPlatform. The adapter's callbacks end in onPlatformLogin or
 * onPlatformLogout. These look the handler up by id on the Lua engine's stack and call it with a
 * session table or with no arguments.
 */
#include "bridge/platform/MyPlatform.h"

#include "bridge/platform/Kuaiyong.h"
#include "bridge/platform/TalkingDataLog.h"
#include "device/NSFileManager.h"
#include "device/NSPathUtilities.h"
#include "device/UIPasteboard.h"
#include "engine/lua/LuaEngine.h"
#include "engine/lua/LuaObjcBridge.h"
#include "engine/lua/LuaValue.h"

using cocos2d::LuaEngine;
using cocos2d::LuaObjcBridge;

Kuaiyong* MyPlatform::s_platform = nullptr;
int MyPlatform::s_loginHandler = 0;
// Both ids stay 0 until initSDK runs, and a lookup of 0 finds no function.
int MyPlatform::s_logoutHandler = 0;

namespace {

constexpr const char* kPlatformName = "kuaiyong";
constexpr const char* kTmpDir = "/Documents/tmpdir";

// Any byte at 0x80 or above fails the check. An empty text passes.
bool isAscii(const std::string& text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

}  // namespace

void MyPlatform::initPlatform() {
    if (s_platform) return;
    s_platform = Kuaiyong::create();  // lives until the process ends
    TalkingDataLog::doInit();
}

void MyPlatform::initSDK(const cocos2d::BridgeDictionary& argument) {
    s_loginHandler = argument.intValue("login");
    s_logoutHandler = argument.intValue("logout");
}

void MyPlatform::doLogin() {
    if (s_platform) s_platform->doLogin();
}

void MyPlatform::doLogout() {
    if (s_platform) s_platform->doLogout();
}

void MyPlatform::showPlatform() {
    if (s_platform) s_platform->showPlatform();
}

std::string MyPlatform::getPlatformName() { return kPlatformName; }

std::optional<std::string> MyPlatform::getClipText() { return UIPasteboard::generalPasteboard().string(); }

void MyPlatform::deleteTmpDir() {
    std::string home = NSHomeDirectory();
    if (home.empty()) return;  // without a home the path would name a folder at the root
    NSFileManager::defaultManager().removeItemAtPath(home + kTmpDir);
}

void MyPlatform::onPlatformLogin(int, const std::string&, const std::optional<std::string>& token) {
    cocos2d::LuaValueDict table;
    // A non-ASCII token becomes "": for example, one containing the bytes C3 A9.
    table["sessionId"] = cocos2d::LuaValue::stringValue(token && isAscii(*token) ? *token : std::string());

    auto* stack = LuaEngine::getInstance()->getLuaStack();
    // When the id resolves to no function, nothing is pushed and no call is made.
    if (!LuaObjcBridge::pushLuaFunctionById(stack->getLuaState(), s_loginHandler)) return;
    stack->pushLuaValueDict(table);
    // The one argument is the table pushed just above.
    stack->executeFunction(1);
}

void MyPlatform::onPlatformLogout() {
    auto* stack = LuaEngine::getInstance()->getLuaStack();
    if (!LuaObjcBridge::pushLuaFunctionById(stack->getLuaState(), s_logoutHandler)) return;
    stack->executeFunction(0);
}
