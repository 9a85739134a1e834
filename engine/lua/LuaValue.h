#pragma once

#include <map>
#include <string>
#include <variant>
#include <vector>

namespace cocos2d {

class LuaValue;
// Keys in ascending byte order: a pushed table gets its fields in that order.
using LuaValueDict = std::map<std::string, LuaValue>;
using LuaValueArray = std::vector<LuaValue>;

// A script value built on the native side and pushed to the scripts.
class LuaValue {
public:
    enum class Type { INT, FLOAT, BOOLEAN, STRING, DICT, ARRAY };

    LuaValue() : _value(0) {}
    static LuaValue intValue(int value) { return LuaValue(Value(std::in_place_index<0>, value)); }
    static LuaValue floatValue(double value) { return LuaValue(Value(std::in_place_index<1>, value)); }
    static LuaValue booleanValue(bool value) { return LuaValue(Value(std::in_place_index<2>, value)); }
    // A missing text (null) becomes the empty string.
    static LuaValue stringValue(const char* value) { return LuaValue(Value(std::in_place_index<3>, std::string(value ? value : ""))); }
    static LuaValue stringValue(const std::string& value) { return LuaValue(Value(std::in_place_index<3>, value)); }
    static LuaValue dictValue(const LuaValueDict& value) { return LuaValue(Value(std::in_place_index<4>, value)); }
    static LuaValue arrayValue(const LuaValueArray& value) { return LuaValue(Value(std::in_place_index<5>, value)); }

    Type getType() const { return static_cast<Type>(_value.index()); }
    int intValue() const { return std::get<0>(_value); }
    double floatValue() const { return std::get<1>(_value); }
    bool booleanValue() const { return std::get<2>(_value); }
    const std::string& stringValue() const { return std::get<3>(_value); }
    const LuaValueDict& dictValue() const { return std::get<4>(_value); }
    const LuaValueArray& arrayValue() const { return std::get<5>(_value); }

private:
    using Value = std::variant<int, double, bool, std::string, LuaValueDict, LuaValueArray>;
    explicit LuaValue(Value value) : _value(std::move(value)) {}
    Value _value;
};

}  // namespace cocos2d
