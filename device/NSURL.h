#pragma once

#include <optional>
#include <string>
#include <string_view>

// A URL, made only from text that forms one: URL characters (letters, digits and
// "-_.!~*'()", the syntax characters ";/?:@&=+$,[]"), "%" only before two hexadecimal
// digits, and at most one "#". Anything else (spaces, non-ASCII bytes, quotes, a stray
// "%") gives no URL, as the device's URL parsing does.
class NSURL {
public:
    static std::optional<NSURL> URLWithString(std::string_view text);

    const std::string& absoluteString() const { return _text; }
    // The scheme in lower case ("http"), empty for a relative URL.
    std::string scheme() const;

private:
    explicit NSURL(std::string text) : _text(std::move(text)) {}

    std::string _text;
};
