#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/lua/BridgeDictionary.h"
#include "engine/lua/BridgeResult.h"

namespace cocos2d {

// The native classes that the class-method bridge can reach, by class name, each with
// its class methods by method name. A method whose name ends in ":" takes the one
// argument; one without takes none. Main thread only.
class BridgeClassRegistry {
public:
    using Method = std::function<BridgeResult()>;
    using MethodWithArgument = std::function<BridgeResult(const BridgeDictionary& argument)>;

    // One method entry: exactly one of the two is set.
    struct Entry {
        Method method;
        MethodWithArgument methodWithArgument;
    };

    static BridgeClassRegistry& getInstance();

    // "doLogin" (a trailing ":" is dropped). Registers the class when it is new and
    // replaces a method of the same name.
    void addClassMethod(const std::string& className, std::string methodName, Method method);
    // "initSDK:" or "initSDK": stored as "initSDK:".
    void addClassMethod(const std::string& className, std::string methodName, MethodWithArgument method);

    bool hasClass(std::string_view className) const;
    // nullptr when the class has no class method of that exact name.
    const Entry* findMethod(std::string_view className, std::string_view methodName) const;

private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };
    using Methods = std::unordered_map<std::string, Entry, Hash, std::equal_to<>>;

    std::unordered_map<std::string, Methods, Hash, std::equal_to<>> _classes;
};

}  // namespace cocos2d
