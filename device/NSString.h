#pragma once

#include <string>

enum NSStringEncoding : unsigned long { NSUTF8StringEncoding = 4 };

// A text, with Foundation's reading of it as a number and its escaping for URLs.
class NSString {
public:
    NSString() = default;
    NSString(std::string text) : _text(std::move(text)) {}

    const std::string& UTF8String() const { return _text; }
    // The number the text starts with, after blanks: "5.1.1" reads 5.1; a text that does
    // not start with a number reads 0.
    float floatValue() const;
    // The text made fit for a URL: every byte that may not stand in one (spaces, quotes,
    // "<>[]{}|\^`", control characters, the UTF-8 bytes of non-ASCII letters) becomes a
    // percent escape; letters, digits, "-_.!~*'()", the syntax characters ";/?:@&=+$,",
    // "#" and a "%" that starts an escape (two hexadecimal digits follow) stay as they are.
    // A lone "%" becomes "%25": escapes already there are not escaped twice.
    NSString stringByAddingPercentEscapesUsingEncoding(NSStringEncoding encoding) const;

private:
    std::string _text;
};
