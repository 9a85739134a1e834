#pragma once

#include <string>

// A text, with Foundation's reading of it as a number.
class NSString {
public:
    NSString() = default;
    NSString(std::string text) : _text(std::move(text)) {}

    const std::string& UTF8String() const { return _text; }
    // The number the text starts with, after blanks: "5.1.1" reads 5.1; a text that does
    // not start with a number reads 0.
    float floatValue() const;

private:
    std::string _text;
};
