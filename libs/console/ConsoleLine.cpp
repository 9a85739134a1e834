/*
 * Writes the console's lines to standard output, each built whole and flushed at once. line()
 * prefixes the component and folds line breaks, and linef() first formats its cause through
 * vformat(). escaped() passes printable ASCII and valid printable UTF-8 through and turns every
 * other byte into a "\x" escape.
 */
#include "libs/console/ConsoleLine.h"

#include <cstdio>

namespace console {

std::string vformat(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    // Measured on a copy, since a va_list read once can't be read again; a format error or empty
    // result gives the empty string.
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0) return std::string();
    std::string text(static_cast<size_t>(n), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    return text;
}

namespace {

// The length of the valid UTF-8 sequence at `i` that encodes no control character, 0 if
// there is none.
size_t printableSequence(const std::string& text, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    // Lead bytes c2..df start two bytes, e0..ef three and f0..f4 four; 80..c1 start nothing, and
    // f5..ff are caught below.
    size_t length = lead >= 0xf0 && lead <= 0xf4 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc2 ? 2 : 0;
    if (lead >= 0xf5 || length == 0 || i + length > text.size()) return 0;
    // Keeps the lead's payload bits: 0x1f for two bytes, 0x0f for three, 0x07 for four.
    unsigned long code = lead & (0x7f >> length);
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xc0) != 0x80) return 0;
        code = code << 6 | (byte(i + k) & 0x3f);
    }
    static const unsigned long kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms (e0 80 80 decodes to 0, under 0x800), values past U+10FFFF and
    // surrogates.
    if (code < kLeast[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return 0;
    // Two-byte codes up to U+009F are C1 controls, so c2 85 is escaped byte by byte.
    return code <= 0x9f ? 0 : length;  // C1 controls
}

}  // namespace

std::string escaped(const std::string& text) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7f) {
            if (c == '\\') out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else if (size_t length = c >= 0x80 ? printableSequence(text, i) : 0) {
            out.append(text, i, length);
            i += length;
        } else {
            // A byte outside any valid sequence is escaped alone, so 0x1b becomes "\x1b".
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xf];
            ++i;
        }
    }
    return out;
}

void write(const std::string& text) {
    std::string out = text;
    if (out.empty() || out.back() != '\n') out += '\n';
    // one write per line keeps lines whole when another thread writes too
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}

void line(const char* component, const std::string& cause) {
    std::string text = std::string(component) + ": " + cause;
    // Both kinds of line break become blanks, so the cause stays on one line.
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    write(text);
}

void linef(const char* component, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string cause = vformat(format, args);
    va_end(args);
    line(component, cause);
}

}  // namespace console
