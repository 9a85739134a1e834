/*
 * Holds the bridge's class methods as a map from class name to method name to entry. A method's
 * name is normalised by how many arguments it takes, so a lookup must use the stored spelling. A
 * zero-argument "x" and a one-argument "x:" can sit side by side.
 */
#include "engine/lua/BridgeClassRegistry.h"

namespace cocos2d {

BridgeClassRegistry& BridgeClassRegistry::getInstance() {
    static BridgeClassRegistry registry;
    return registry;
}

void BridgeClassRegistry::addClassMethod(const std::string& className, std::string methodName, Method method) {
    // "doLogin:" registered without an argument is stored as "doLogin". An empty name stays empty.
    if (!methodName.empty() && methodName.back() == ':') methodName.pop_back();
    // A new class is made by operator[], and an existing entry of that name is overwritten.
    _classes[className][std::move(methodName)] = Entry{std::move(method), nullptr};
}

void BridgeClassRegistry::addClassMethod(const std::string& className, std::string methodName,
                                         MethodWithArgument method) {
    // The colon is added once. An empty name becomes ":".
    if (methodName.empty() || methodName.back() != ':') methodName += ':';
    _classes[className][std::move(methodName)] = Entry{nullptr, std::move(method)};
}

bool BridgeClassRegistry::hasClass(std::string_view className) const {
    // The transparent hash and std::equal_to<> let a string_view be looked up without building a
    // std::string.
    return _classes.find(className) != _classes.end();
}

const BridgeClassRegistry::Entry* BridgeClassRegistry::findMethod(std::string_view className,
                                                                 std::string_view methodName) const {
    auto cls = _classes.find(className);
    if (cls == _classes.end()) return nullptr;
    auto method = cls->second.find(methodName);
    return method == cls->second.end() ? nullptr : &method->second;
}

}  // namespace cocos2d
