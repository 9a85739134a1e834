/*
 * Builds a JSON object as a growing string. The constructor writes the time and the event name,
 * each add() writes a comma, the escaped key and a value, and text() closes the object with a
 * newline. Strings go through appendString, which copies valid UTF-8 sequences whole and replaces
 * each invalid byte with one U+FFFD escape.
 */
#include "kits/analytics/EventLine.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string_view>

namespace kits::analytics {

namespace {

// Length of the valid UTF-8 sequence starting at s[i], or 0 when it is not one
// (stray continuation, overlong form, surrogate, past U+10FFFF, cut short).
std::size_t utf8Length(std::string_view s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    std::size_t length;
    // Leads 0x80 to 0xc1 (continuations and overlong two-byte leads) and 0xf5 upward fall through
    // to 0.
    if (lead >= 0xc2 && lead <= 0xdf)
        length = 2;
    else if (lead >= 0xe0 && lead <= 0xef)
        length = 3;
    else if (lead >= 0xf0 && lead <= 0xf4)
        length = 4;
    else
        return 0;
    // A sequence cut off by the end of the string is rejected before any byte past the end is
    // read.
    if (i + length > s.size()) return 0;
    for (std::size_t k = 1; k < length; ++k)
        if ((byte(i + k) & 0xc0) != 0x80) return 0;
    const unsigned char second = byte(i + 1);
    // Second-byte bounds: after e0 it must be a0 or more (else overlong), after ed below a0 (else
    // a surrogate), after f0 90 or more, after f4 below 90; ED A0 80 returns 0.
    if ((lead == 0xe0 && second < 0xa0) || (lead == 0xed && second >= 0xa0) ||
        (lead == 0xf0 && second < 0x90) || (lead == 0xf4 && second >= 0x90))
        return 0;
    return length;
}

// Bytes that are not UTF-8 become U+FFFD so that every line stays valid JSON.
void appendString(std::string& out, std::string_view s) {
    out += '"';
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            const std::size_t length = utf8Length(s, i);
            if (length == 0) {
                out += "\\ufffd";
                ++i;
            } else {
                out.append(s, i, length);
                i += length;
            }
            continue;
        }
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    out += escaped;
                } else {
                    out += static_cast<char>(c);
                }
        }
        ++i;
    }
    out += '"';
}

}  // namespace

EventLine::EventLine(const char* event) {
    const long long millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    char time[32];
    // millis 12005 gives 12.005; %03lld keeps the leading zeros, so 5 ms is written as .005.
    std::snprintf(time, sizeof time, "%lld.%03lld", millis / 1000, millis % 1000);
    text_ = "{\"time\":";
    text_ += time;
    add("event", std::optional<std::string>(event));
}

EventLine& EventLine::add(const char* key, const std::optional<std::string>& value) {
    addKey(key);
    if (value)
        appendString(text_, *value);
    else
        text_ += "null";
    return *this;
}

EventLine& EventLine::add(const char* key, double value) {
    addKey(key);
    if (!std::isfinite(value)) {
        text_ += "null";
        return *this;
    }
    char number[32];
    const auto result = std::to_chars(number, number + sizeof number, value);
    text_.append(number, result.ptr);
    return *this;
}

EventLine& EventLine::add(const char* key, std::int32_t value) {
    addKey(key);
    text_ += std::to_string(value);
    return *this;
}

std::string EventLine::text() const {
    return text_ + "}\n";
}

void EventLine::addKey(const char* key) {
    text_ += ',';
    appendString(text_, key);
    text_ += ':';
}

}  // namespace kits::analytics
