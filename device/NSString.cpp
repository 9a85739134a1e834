#include "device/NSString.h"

#include <cctype>
#include <cstdlib>

float NSString::floatValue() const {
    // Only a plain decimal number counts: no "inf", "nan" or hexadecimal, as Foundation.
    size_t i = 0;
    while (i < _text.size() && std::isspace(static_cast<unsigned char>(_text[i]))) ++i;
    size_t start = i;
    if (i < _text.size() && (_text[i] == '+' || _text[i] == '-')) ++i;
    size_t digits = 0;
    while (i < _text.size() && std::isdigit(static_cast<unsigned char>(_text[i]))) ++i, ++digits;
    if (i < _text.size() && _text[i] == '.') {
        ++i;
        while (i < _text.size() && std::isdigit(static_cast<unsigned char>(_text[i]))) ++i, ++digits;
    }
    if (digits == 0) return 0.0f;
    if (i < _text.size() && (_text[i] == 'e' || _text[i] == 'E')) {
        size_t e = i + 1;
        if (e < _text.size() && (_text[e] == '+' || _text[e] == '-')) ++e;
        if (e < _text.size() && std::isdigit(static_cast<unsigned char>(_text[e]))) {
            while (e < _text.size() && std::isdigit(static_cast<unsigned char>(_text[e]))) ++e;
            i = e;
        }
    }
    return std::strtof(_text.substr(start, i - start).c_str(), nullptr);
}
