#pragma once

#include <string>

#include "engine/lua/BridgeObject.h"

namespace cocos2d {

// What a class method returns, by its declared return type: nothing, an object, a
// plain char, int or float, or a type the bridge can't hand to a script (named by its
// type code, e.g. "d" for a double).
class BridgeResult {
public:
    enum class Type { none, object, charType, intType, floatType, unsupported };

    BridgeResult() = default;  // a method without a result

    static BridgeResult object(BridgeObject value) {
        BridgeResult r(Type::object);
        r._object = std::move(value);
        return r;
    }
    static BridgeResult charValue(char value) { return make(Type::charType, value); }
    static BridgeResult boolean(bool value) { return make(Type::charType, value ? 1 : 0); }
    static BridgeResult intValue(int value) { return make(Type::intType, value); }
    static BridgeResult floatValue(float value) { return make(Type::floatType, value); }
    static BridgeResult unsupported(std::string typeCode) {
        BridgeResult r(Type::unsupported);
        r._typeCode = std::move(typeCode);
        return r;
    }

    Type type() const { return _type; }
    const BridgeObject& objectValue() const { return _object; }
    double number() const { return _number; }
    const std::string& typeCode() const { return _typeCode; }

private:
    explicit BridgeResult(Type type) : _type(type) {}
    static BridgeResult make(Type type, double value) {
        BridgeResult r(type);
        r._number = value;
        return r;
    }

    Type _type = Type::none;
    BridgeObject _object;
    double _number = 0;
    std::string _typeCode;
};

}  // namespace cocos2d
