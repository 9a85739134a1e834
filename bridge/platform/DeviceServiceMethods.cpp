/*
 * Registers five class methods with the bridge registry: three on "MyPlatform" and
 * "MyPlatformBase" that take no argument, and two whose selectors end in a colon and receive a
 * BridgeDictionary. Each lambda forwards to the matching static member and wraps what it returns
 * in a BridgeResult: an object, an integer, or an empty result when the member returns nothing.
 * registerDeviceServiceMethods must run before scripts can reach these names.
 */
#include "bridge/platform/DeviceServiceMethods.h"

#include "bridge/platform/MyPlatform.h"
#include "bridge/platform/MyPlatformBase.h"
#include "engine/lua/BridgeClassRegistry.h"

using cocos2d::BridgeClassRegistry;
using cocos2d::BridgeDictionary;
using cocos2d::BridgeObject;
using cocos2d::BridgeResult;

void registerDeviceServiceMethods() {
    auto& registry = BridgeClassRegistry::getInstance();
    registry.addClassMethod("MyPlatform", "getClipText", BridgeClassRegistry::Method([] {
                                auto text = MyPlatform::getClipText();
                                // A clipboard with no text becomes an empty BridgeObject rather
                                // than an empty string.
                                return BridgeResult::object(text ? BridgeObject::string(*text) : BridgeObject());
                            }));
    registry.addClassMethod("MyPlatform", "deleteTmpDir", BridgeClassRegistry::Method([] {
                                MyPlatform::deleteTmpDir();
                                return BridgeResult();
                            }));
    registry.addClassMethod("MyPlatformBase", "getNetState", BridgeClassRegistry::Method([] {
                                return BridgeResult::intValue(MyPlatformBase::getNetState());
                            }));
    registry.addClassMethod("MyPlatformBase", "getRemoteFileSize:",
                            BridgeClassRegistry::MethodWithArgument([](const BridgeDictionary& argument) {
                                return BridgeResult::intValue(MyPlatformBase::getRemoteFileSize(argument));
                            }));
    registry.addClassMethod("MyPlatformBase", "openUrl:",
                            BridgeClassRegistry::MethodWithArgument([](const BridgeDictionary& argument) {
                                MyPlatformBase::openUrl(argument);
                                return BridgeResult();
                            }));
}
