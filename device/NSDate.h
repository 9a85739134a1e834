#pragma once

#include <functional>

// A moment, as seconds since 1970-01-01 00:00 UTC. `date` reads the device's clock: the
// system clock unless a clock of one's own has been set (a test's, to move time on).
class NSDate {
public:
    using Clock = std::function<double()>;

    static NSDate date();
    static NSDate dateWithTimeIntervalSince1970(double seconds);
    // Replaces the device's clock; an empty clock brings back the system clock.
    static void setClock(Clock clock);

    NSDate dateByAddingTimeInterval(double seconds) const;
    double timeIntervalSince1970() const { return _seconds; }

    bool operator<(const NSDate& other) const { return _seconds < other._seconds; }
    bool operator<=(const NSDate& other) const { return _seconds <= other._seconds; }
    bool operator==(const NSDate& other) const { return _seconds == other._seconds; }

private:
    explicit NSDate(double seconds) : _seconds(seconds) {}

    double _seconds;
};
