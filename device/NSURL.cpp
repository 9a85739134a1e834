/*
 * Checks URL text character by character and reads the scheme from its front. URLWithString stores
 * only text that passes every check, and stores it unchanged; scheme scans that stored text again
 * on each call.
 */
#include "device/NSURL.h"

#include <cstring>

namespace {

// ASCII only, whatever locale a script has set.
bool isLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(unsigned char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool isUrlCharacter(unsigned char c) {
    return isLetter(c) || isDigit(c) || (c != '\0' && std::strchr("-_.!~*'();/?:@&=+$,[]", c) != nullptr);
}

}  // namespace

std::optional<NSURL> NSURL::URLWithString(std::string_view text) {
    if (text.empty()) return std::nullopt;
    bool fragment = false;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = text[i];
        if (c == '%') {
            // Both following characters must be hexadecimal digits. "%2F" passes and the loop
            // skips past it, while "%2" or "%G1" gives no URL.
            if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) ||
                !isHexDigit(text[i + 2]))
                return std::nullopt;
            i += 2;
        } else if (c == '#') {
            // A second "#" gives no URL. Characters after the first "#" must still pass the same
            // checks.
            if (fragment) return std::nullopt;
            fragment = true;
        } else if (!isUrlCharacter(c)) {
            return std::nullopt;
        }
    }
    return NSURL(std::string(text));
}

std::string NSURL::scheme() const {
    // A scheme is a letter, then letters, digits, "+", "-" or ".", up to the first ":"
    // that comes before any "/", "?" or "#".
    size_t colon = _text.find_first_of(":/?#");
    // A URL has no scheme when the first of ":/?#" is missing, is not a colon, or is the first
    // character. In "a/b:c" the "/" comes first, so there is no scheme.
    if (colon == std::string::npos || colon == 0 || _text[colon] != ':') return {};
    if (!isLetter(_text[0])) return {};
    std::string scheme;
    for (size_t i = 0; i < colon; ++i) {
        unsigned char c = _text[i];
        if (!isLetter(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return {};
        // The scheme is lower-cased so that "HTTP:" and "http:" compare equal.
        scheme += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return scheme;
}
