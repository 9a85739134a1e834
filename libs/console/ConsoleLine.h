#pragma once

#include <cstdarg>
#include <string>

// The host's console: one line on standard output per call, written whole and flushed at
// once, so that lines of several threads never interleave and a host killed a moment later
// still shows them. Every layer writes its diagnostics through here.
namespace console {

// "component: cause". Line breaks inside the cause (reasons from SQLite or the system may
// hold some) are folded into blanks so that it stays one line.
void line(const char* component, const std::string& cause);

// The same, printf-style.
void linef(const char* component, const char* format, ...) __attribute__((format(printf, 2, 3)));

// A line whose text is fixed word for word elsewhere: written as it stands, with the line
// end added when it has none.
void write(const std::string& text);

// Text typed or sent by someone else, made safe to echo: control bytes (C0, DEL, C1),
// bytes that are not UTF-8 and the backslash are shown as escapes ("\x1b", "\\"), so
// that nothing reaches the terminal raw.
std::string escaped(const std::string& text);

// printf into a string, for callers that build a cause piece by piece.
std::string vformat(const char* format, va_list args);

}  // namespace console
