#pragma once

namespace cocos2d {

// One line on the console (stdout), flushed at once so that a host killed a moment
// later still shows it.
void log(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace cocos2d
