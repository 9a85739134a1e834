/*
 * Formats printf-style arguments into one string and passes it to the console writer.
 */
#include "engine/Console.h"

#include <cstdarg>

#include "libs/console/ConsoleLine.h"

namespace cocos2d {

void log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = console::vformat(format, args);
    va_end(args);
    console::write(text);
}

}  // namespace cocos2d
