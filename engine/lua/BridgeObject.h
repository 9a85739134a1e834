#pragma once

#include <memory>
#include <string>

namespace cocos2d {

class BridgeDictionary;

// An object passed through the class-method bridge, in the shapes the bridge knows:
// no object, a string, a number object (holding a char, int, float or double), a
// dictionary, or any other object, which the scripts see only by its description.
class BridgeObject {
public:
    enum class Kind { none, string, number, dictionary, other };
    enum class NumberType { charType, intType, floatType, doubleType };

    BridgeObject() = default;  // no object

    static BridgeObject string(std::string text);
    static BridgeObject boolean(bool value);  // a char number, as a boolean number is
    static BridgeObject charNumber(char value);
    static BridgeObject intNumber(int value);
    static BridgeObject floatNumber(float value);
    static BridgeObject doubleNumber(double value);
    static BridgeObject dictionary(BridgeDictionary value);
    static BridgeObject other(std::string description);

    Kind kind() const { return _kind; }
    bool isNone() const { return _kind == Kind::none; }
    NumberType numberType() const { return _numberType; }

    // The string's text, or the description of an "other" object; empty otherwise.
    const std::string& text() const { return _text; }
    // The dictionary, or nullptr for any other kind.
    const BridgeDictionary* dictionaryValue() const { return _dictionary.get(); }

    // As a number object or a string reads itself: a number is truncated toward zero
    // (saturating at the int range); a string gives the integer at its start (after
    // spaces, with an optional sign), 0 when there is none. Everything else gives 0.
    int intValue() const;
    // A number gives its value (a float widened); a string the decimal number at its
    // start; everything else 0.0.
    double doubleValue() const;

private:
    static BridgeObject withText(Kind kind, std::string text);
    static BridgeObject number(NumberType type, double value);

    Kind _kind = Kind::none;
    NumberType _numberType = NumberType::intType;
    double _number = 0;  // exact for every number type held
    std::string _text;
    std::shared_ptr<const BridgeDictionary> _dictionary;
};

}  // namespace cocos2d
