#include "bridge/platform/PlatformBridgeMethods.h"

#include "bridge/platform/MyPlatform.h"
#include "bridge/platform/TalkingDataLog.h"
#include "engine/lua/BridgeClassRegistry.h"

using cocos2d::BridgeClassRegistry;
using cocos2d::BridgeDictionary;
using cocos2d::BridgeObject;
using cocos2d::BridgeResult;

namespace {

BridgeClassRegistry::Method noResult(void (*method)()) {
    return [method] {
        method();
        return BridgeResult();
    };
}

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
    registry.addClassMethod("MyPlatform", "getPlatformName", BridgeClassRegistry::Method([] {
                                return BridgeResult::object(BridgeObject::string(MyPlatform::getPlatformName()));
                            }));
    registry.addClassMethod("MyPlatform", "onPlatformLogout", noResult(MyPlatform::onPlatformLogout));

    registry.addClassMethod("TalkingDataLog", "doInit", noResult(TalkingDataLog::doInit));
    registry.addClassMethod("TalkingDataLog", "setAccount:", noResult(TalkingDataLog::setAccount));
    registry.addClassMethod("TalkingDataLog", "setGameServer:", noResult(TalkingDataLog::setGameServer));
    registry.addClassMethod("TalkingDataLog", "setLevel:", noResult(TalkingDataLog::setLevel));
    registry.addClassMethod("TalkingDataLog", "doChargeRequest:", noResult(TalkingDataLog::doChargeRequest));
    registry.addClassMethod("TalkingDataLog", "onChargeSuccess:", noResult(TalkingDataLog::onChargeSuccess));
    registry.addClassMethod("TalkingDataLog", "onReward:", noResult(TalkingDataLog::onReward));
    registry.addClassMethod("TalkingDataLog", "onPurchase:", noResult(TalkingDataLog::onPurchase));
    registry.addClassMethod("TalkingDataLog", "onUse:", noResult(TalkingDataLog::onUse));
    registry.addClassMethod("TalkingDataLog", "onMissionBegin:", noResult(TalkingDataLog::onMissionBegin));
    registry.addClassMethod("TalkingDataLog", "onMissionComplete:", noResult(TalkingDataLog::onMissionComplete));
    registry.addClassMethod("TalkingDataLog", "onMissionFailed:", noResult(TalkingDataLog::onMissionFailed));
}
