#include "libs/console/ConsoleLine.h"

#include <cstdio>

namespace console {

std::string vformat(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0) return std::string();
    std::string text(static_cast<size_t>(n), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    return text;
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
