/*
 * Reads NSString's text as a number and escapes it for URLs. floatValue scans the longest leading
 * decimal number by hand and passes only that span to strtof. The escaper walks the text byte by
 * byte, keeping allowed bytes and writing every other byte as "%" plus two upper-case hexadecimal
 * digits.
 */
#include "device/NSString.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

bool isHexDigit(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Whether the "%" at `at` begins a percent escape.
bool startsEscape(const std::string& text, size_t at) {
    // Two more characters are needed after the "%": in "a%4" the "%" is followed by only one, so
    // it is escaped to "%25".
    return at + 2 < text.size() && isHexDigit(text[at + 1]) && isHexDigit(text[at + 2]);
}

}  // namespace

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
    // With no digit before or after the point, as in "-.e5" or "abc", the result is 0 and strtof
    // is never called.
    if (digits == 0) return 0.0f;
    if (i < _text.size() && (_text[i] == 'e' || _text[i] == 'E')) {
        size_t e = i + 1;
        if (e < _text.size() && (_text[e] == '+' || _text[e] == '-')) ++e;
        // An exponent counts only when it has at least one digit: in "2e" or "2e+" the "e" is left
        // out and the text reads 2.
        if (e < _text.size() && std::isdigit(static_cast<unsigned char>(_text[e]))) {
            while (e < _text.size() && std::isdigit(static_cast<unsigned char>(_text[e]))) ++e;
            i = e;
        }
    }
    // Only the scanned span reaches strtof, so a form the scan rejects, such as a hexadecimal
    // number, can't be read past the point where the scan stopped.
    return std::strtof(_text.substr(start, i - start).c_str(), nullptr);
}

NSString NSString::stringByAddingPercentEscapesUsingEncoding(NSStringEncoding) const {
    static const char kHex[] = "0123456789ABCDEF";
    std::string escaped;
    escaped.reserve(_text.size());
    for (size_t i = 0; i < _text.size(); ++i) {
        const unsigned char c = _text[i];
        bool stays = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     (c != '\0' && std::strchr("-_.!~*'();/?:@&=+$,#", c) != nullptr) ||
                     (c == '%' && startsEscape(_text, i));
        if (stays) {
            escaped += static_cast<char>(c);
        } else {
            escaped += '%';
            // The high nibble comes first, then the low one: a space (0x20) becomes "%20" and byte
            // 0xC3 becomes "%C3".
            escaped += kHex[c >> 4];
            escaped += kHex[c & 0xF];
        }
    }
    return escaped;
}
