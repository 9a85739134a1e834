/*
 * Builds bridge objects through named factories and reads any of them as an int or a double. Every
 * number type is kept in one double. Strings are read by scanning their leading number the way a
 * string parses itself: spaces, an optional sign, then digits. Other kinds read as zero. A
 * dictionary is held through a shared pointer to a const dictionary, so copies of an object share
 * one unchangeable dictionary.
 */
#include "engine/lua/BridgeObject.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "engine/lua/BridgeDictionary.h"

namespace cocos2d {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Truncates toward zero and clamps to the int range: 3.9 gives 3, -3.9 gives -3, 1e10 gives
// INT_MAX and NaN gives 0.
int truncateToInt(double value) {
    if (std::isnan(value)) return 0;
    // The bounds are tested before the cast, since casting a double outside int's range is
    // undefined.
    if (value >= 2147483647.0) return INT_MAX;
    if (value <= -2147483648.0) return INT_MIN;
    return static_cast<int>(value);
}

// The integer written at the start of the text; saturates like a number that is too large.
int leadingInt(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && isSpace(text[i])) ++i;
    bool negative = false;
    // A '+' leaves negative false. A sign with no digits after it, as in "-x", gives 0.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Capping at 2^31 keeps a long run of digits from overflowing long long. Negated, the cap
        // is exactly INT_MIN; positive, it clamps to INT_MAX. So "-99999999999" gives INT_MIN and
        // " 42abc" gives 42.
        if (value > 2147483648LL) value = 2147483648LL;  // enough to saturate either way
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

// The decimal number written at the start of the text: digits, a point, an exponent.
double leadingDouble(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && isSpace(text[i])) ++i;
    // start marks the sign, if there is one, so the sign goes to the parser with the digits.
    size_t start = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t digits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) ++digits;
    if (i < text.size() && text[i] == '.')
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) ++digits;
    // Text with no digit on either side of the point, such as ".", "-" or "e5", reads as 0.0.
    if (digits == 0) return 0.0;
    // The exponent is taken only when digits follow, so "1e" and "1e+" read as 1. "2.5e3x" reads
    // as 2500.
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        if (j < text.size() && text[j] >= '0' && text[j] <= '9') {
            while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
            i = j;
        }
    }
    // from_chars takes no leading '+'
    if (text[start] == '+') ++start;
    double value = 0.0;
    auto [end, error] = std::from_chars(text.data() + start, text.data() + i, value);
    // Out of range: strtod saturates to infinity or goes to zero, as wanted.
    if (error == std::errc::result_out_of_range) value = std::strtod(text.substr(start, i - start).c_str(), nullptr);
    return value;
}

}  // namespace

BridgeObject BridgeObject::withText(Kind kind, std::string text) {
    BridgeObject o;
    o._kind = kind;
    o._text = std::move(text);
    return o;
}

BridgeObject BridgeObject::string(std::string text) { return withText(Kind::string, std::move(text)); }

BridgeObject BridgeObject::number(NumberType type, double value) {
    BridgeObject o;
    o._kind = Kind::number;
    o._numberType = type;
    o._number = value;
    return o;
}

// true becomes a char number 1 and false a char number 0, so intValue reads them as 1 and 0.
BridgeObject BridgeObject::boolean(bool value) { return charNumber(value ? 1 : 0); }

BridgeObject BridgeObject::charNumber(char value) { return number(NumberType::charType, value); }

BridgeObject BridgeObject::intNumber(int value) { return number(NumberType::intType, value); }

BridgeObject BridgeObject::floatNumber(float value) { return number(NumberType::floatType, value); }

BridgeObject BridgeObject::doubleNumber(double value) { return number(NumberType::doubleType, value); }

BridgeObject BridgeObject::dictionary(BridgeDictionary value) {
    BridgeObject o;
    o._kind = Kind::dictionary;
    // Shared and const, so copying a BridgeObject never copies the dictionary, and no copy can
    // change what another sees.
    o._dictionary = std::make_shared<const BridgeDictionary>(std::move(value));
    return o;
}

BridgeObject BridgeObject::other(std::string description) { return withText(Kind::other, std::move(description)); }

// A dictionary, an "other" object and no object all fall to the default case and give 0.
int BridgeObject::intValue() const {
    switch (_kind) {
        case Kind::number: return truncateToInt(_number);
        case Kind::string: return leadingInt(_text);
        default: return 0;
    }
}

double BridgeObject::doubleValue() const {
    switch (_kind) {
        case Kind::number: return _number;
        case Kind::string: return leadingDouble(_text);
        default: return 0.0;
    }
}

}  // namespace cocos2d
