/*
 * Finds the system zone's name and does local-time arithmetic. Offsets, ISO 8601 strings and day
 * steps are all computed with localtime_r and mktime in the process's local zone.
 */
#include "device/NSTimeZone.h"

#include <time.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

NSTimeZone NSTimeZone::defaultTimeZone() {
    // An empty TZ is ignored. A leading ":" is dropped, so ":Europe/Berlin" gives "Europe/Berlin".
    if (const char* tz = std::getenv("TZ"); tz && *tz) return NSTimeZone(tz[0] == ':' ? tz + 1 : tz);
    std::error_code ec;
    std::string target = std::filesystem::read_symlink("/etc/localtime", ec).string();
    auto at = target.find("zoneinfo/");
    // The name is whatever follows "zoneinfo/" in the link target, so ".../zoneinfo/Europe/Berlin"
    // gives "Europe/Berlin". If the link can't be read or has no such part, the zone is UTC.
    if (!ec && at != std::string::npos) return NSTimeZone(target.substr(at + 9));
    return NSTimeZone("UTC");
}

namespace {

bool localTime(const NSDate& date, struct tm* out) {
    // floor rounds toward the earlier second, so -0.5 becomes -1 rather than 0.
    time_t seconds = static_cast<time_t>(std::floor(date.timeIntervalSince1970()));
    return ::localtime_r(&seconds, out) != nullptr;
}

}  // namespace

int NSTimeZone::secondsFromGMTForDate(const NSDate& date) const {
    struct tm local {};
    return localTime(date, &local) ? static_cast<int>(local.tm_gmtoff) : 0;
}

std::string NSTimeZone::iso8601StringFromDate(const NSDate& date) const {
    struct tm local {};
    if (!localTime(date, &local)) return "?";
    long offset = local.tm_gmtoff;
    char sign = offset < 0 ? '-' : '+';
    offset = std::labs(offset);
    char text[64];
    // The offset is printed as hours and minutes of its absolute value with the sign in front:
    // -12600 seconds prints as "-03:30".
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, sign, offset / 3600,
                  offset % 3600 / 60);
    return text;
}

NSDate NSTimeZone::dateByAddingDays(const NSDate& date, int days) const {
    struct tm local {};
    if (!localTime(date, &local)) return date.dateByAddingTimeInterval(86400.0 * days);
    // mktime works in whole seconds, so the fraction is saved here and added back afterwards.
    double fraction = date.timeIntervalSince1970() - std::floor(date.timeIntervalSince1970());
    local.tm_mday += days;
    local.tm_isdst = -1;  // the day may lie on the other side of a daylight-saving change
    time_t later = ::mktime(&local);
    // When mktime can't represent the new day, the result falls back to adding days of exactly
    // 86400 seconds.
    if (later == static_cast<time_t>(-1)) return date.dateByAddingTimeInterval(86400.0 * days);
    return NSDate::dateWithTimeIntervalSince1970(static_cast<double>(later) + fraction);
}
