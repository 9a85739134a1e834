#pragma once

#include <string>

#include "device/NSDate.h"

// A time zone by its name ("Europe/Berlin", "UTC"). The device knows the system's zone
// (TZ, else /etc/localtime); offsets and local times are reckoned in it.
class NSTimeZone {
public:
    static NSTimeZone defaultTimeZone();
    static NSTimeZone timeZoneWithName(const std::string& name) { return NSTimeZone(name); }

    const std::string& name() const { return _name; }
    int secondsFromGMTForDate(const NSDate& date) const;
    // "2024-05-01T09:30:00+02:00".
    std::string iso8601StringFromDate(const NSDate& date) const;
    // The same time of day, `days` calendar days later.
    NSDate dateByAddingDays(const NSDate& date, int days) const;

private:
    explicit NSTimeZone(std::string name) : _name(std::move(name)) {}

    std::string _name;
};
