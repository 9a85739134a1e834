/*
 * Registers script-callable class methods under the names MyPlatform, MyPlatformBase and
 * TalkingDataLog in the bridge's registry. A name ending in a colon gets a MethodWithArgument that
 * receives the bridge's one dictionary, and a name without one gets a Method with no argument.
 * Functions without a value are wrapped by noResult. Those with a value are wrapped by lambdas
 * that pack it into a BridgeResult, as a string object or an int.
 */
#include "bridge/platform/PlatformBridgeMethods.h"

#include <utility>

#include "bridge/platform/MyPlatform.h"
#include "bridge/platform/MyPlatformBase.h"
#include "bridge/platform/TalkingDataLog.h"
#include "engine/lua/BridgeClassRegistry.h"

using cocos2d::BridgeClassRegistry;
using cocos2d::BridgeDictionary;
using cocos2d::BridgeObject;
using cocos2d::BridgeResult;

namespace {

// For a function without parameters: it is called, and the bridge gets a default-constructed
// BridgeResult. The pointer is captured by value, so the adapter stays valid after registration
// returns.
BridgeClassRegistry::Method noResult(void (*method)()) {
    return [method] {
        method();
        return BridgeResult();
    };
}

// The same for a function that takes the dictionary; which overload applies is decided by the
// pointer's type alone.
BridgeClassRegistry::MethodWithArgument noResult(void (*method)(const BridgeDictionary&)) {
    return [method](const BridgeDictionary& argument) {
        method(argument);
        return BridgeResult();
    };
}

}  // namespace

void registerPlatformBridgeMethods() {
    auto& registry = BridgeClassRegistry::getInstance();
    // onPlatformLogin:PlatformId:Token: takes three arguments, which the bridge never
    // passes; it is the adapter's alone.
    registry.addClassMethod("MyPlatform", "initPlatform", noResult(MyPlatform::initPlatform));
    registry.addClassMethod("MyPlatform", "initSDK:", noResult(MyPlatform::initSDK));
    registry.addClassMethod("MyPlatform", "doLogin", noResult(MyPlatform::doLogin));
    registry.addClassMethod("MyPlatform", "doLogout", noResult(MyPlatform::doLogout));
    registry.addClassMethod("MyPlatform", "showPlatform", noResult(MyPlatform::showPlatform));
    // The name goes back as a string object; TalkingDataLog::doInit hands the same name to the
    // analytics kit.
    registry.addClassMethod("MyPlatform", "getPlatformName", BridgeClassRegistry::Method([] {
                                return BridgeResult::object(BridgeObject::string(MyPlatform::getPlatformName()));
                            }));
    registry.addClassMethod("MyPlatform", "onPlatformLogout", noResult(MyPlatform::onPlatformLogout));
    registry.addClassMethod("MyPlatform", "getClipText", BridgeClassRegistry::Method([] {
                                auto text = MyPlatform::getClipText();
                                // No clipboard text gives a default-constructed BridgeObject
                                // rather than an empty string.
                                return BridgeResult::object(text ? BridgeObject::string(*text) : BridgeObject());
                            }));
    registry.addClassMethod("MyPlatform", "deleteTmpDir", noResult(MyPlatform::deleteTmpDir));

    // getNetState is overloaded, so the lambda picks the form without a host; scripts can't pass
    // one.
    registry.addClassMethod("MyPlatformBase", "getNetState", BridgeClassRegistry::Method([] {
                                return BridgeResult::intValue(MyPlatformBase::getNetState());
                            }));
    registry.addClassMethod("MyPlatformBase", "getRemoteFileSize:",
                            BridgeClassRegistry::MethodWithArgument([](const BridgeDictionary& argument) {
                                // The int goes back unchanged, so a script must read -1 and 0 as
                                // the header's special cases, not as sizes.
                                return BridgeResult::intValue(MyPlatformBase::getRemoteFileSize(argument));
                            }));
    registry.addClassMethod("MyPlatformBase", "openUrl:", noResult(MyPlatformBase::openUrl));

    registry.addClassMethod("TalkingDataLog", "doInit", noResult(TalkingDataLog::doInit));
    // Every event here takes the dictionary and returns nothing, so one table and one loop
    // register them all; doInit takes no argument and is registered on its own above.
    const std::pair<const char*, void (*)(const BridgeDictionary&)> events[] = {
        {"setAccount:", TalkingDataLog::setAccount},
        {"setGameServer:", TalkingDataLog::setGameServer},
        {"setLevel:", TalkingDataLog::setLevel},
        {"doChargeRequest:", TalkingDataLog::doChargeRequest},
        {"onChargeSuccess:", TalkingDataLog::onChargeSuccess},
        {"onReward:", TalkingDataLog::onReward},
        {"onPurchase:", TalkingDataLog::onPurchase},
        {"onUse:", TalkingDataLog::onUse},
        {"onMissionBegin:", TalkingDataLog::onMissionBegin},
        {"onMissionComplete:", TalkingDataLog::onMissionComplete},
        {"onMissionFailed:", TalkingDataLog::onMissionFailed},
    };
    for (const auto& [name, event] : events) registry.addClassMethod("TalkingDataLog", name, noResult(event));
}
