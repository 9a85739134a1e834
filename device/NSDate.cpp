/*
 * Current times come from a replaceable clock kept in one function-local static. While that clock
 * is empty, date reads the system clock's seconds since the epoch.
 */
#include "device/NSDate.h"

#include <chrono>

namespace {

NSDate::Clock& deviceClock() {
    static NSDate::Clock s_clock;
    return s_clock;
}

}  // namespace

NSDate NSDate::date() {
    if (deviceClock()) return NSDate(deviceClock()());
    using namespace std::chrono;
    return NSDate(duration<double>(system_clock::now().time_since_epoch()).count());
}

NSDate NSDate::dateWithTimeIntervalSince1970(double seconds) { return NSDate(seconds); }

void NSDate::setClock(Clock clock) { deviceClock() = std::move(clock); }

NSDate NSDate::dateByAddingTimeInterval(double seconds) const { return NSDate(_seconds + seconds); }
