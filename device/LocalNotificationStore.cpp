/*
 * Loads and saves the scheduled local notifications as a text file: a header line, then one
 * notification a line. load reads the file through storefile, then turns each line after the
 * header into a UILocalNotification. It returns an empty list, scheduling none, when any line is
 * cut short or fails to parse. A file that could not be read for a cause other than missing or
 * damaged leaves that cause in _unreadable, and save then refuses to write until a later load
 * reads it. save rebuilds the whole text and replaces the file through a temporary file.
 */
#include "device/LocalNotificationStore.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "libs/console/ConsoleLine.h"
#include "libs/storefile/StoreFile.h"

// One notification a line: fire date (seconds since 1970, or "-"), time zone name (empty:
// none), repeat interval, alert body, alert action, sound name, badge number; separated by
// tabs, with "\\", tab and line ends written as escapes.
namespace {

// Must be the file's first line exactly; otherwise load reports the file as not a store.
const char kHeader[] = "tolvo-local-notifications 1";

void say(const std::string& line) { console::line("notifications", line); }

std::string escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    return out;
}

// Splits at real tabs and undoes escapes in one pass: a backslash then 't' adds a tab inside the
// field, while a real tab starts the next field. A trailing backslash or an unknown escape fails
// the line.
bool unescapeFields(const std::string& line, std::vector<std::string>* fields) {
    fields->assign(1, std::string());
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c == '\t') {
            fields->emplace_back();
        } else if (c != '\\') {
            fields->back() += c;
        } else {
            if (++i == line.size()) return false;
            switch (line[i]) {
                case '\\': fields->back() += '\\'; break;
                case 't': fields->back() += '\t'; break;
                case 'n': fields->back() += '\n'; break;
                case 'r': fields->back() += '\r'; break;
                default: return false;
            }
        }
    }
    return true;
}

bool number(const std::string& text, double* value) {
    if (text.empty()) return false;
    char* end = nullptr;
    // errno is cleared because strtod only sets it on failure; end must reach the terminator so
    // trailing text fails, and infinities and NaN are refused.
    errno = 0;
    *value = std::strtod(text.c_str(), &end);
    return errno == 0 && *end == '\0' && std::isfinite(*value);
}

bool whole(const std::string& text, long* value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    *value = std::strtol(text.c_str(), &end, 10);
    return errno == 0 && *end == '\0';
}

// Fire dates further from 1970 than this (about 317 years) are no calendar's: a store that
// holds one is damaged, and stepping such a date on day by day would never end.
constexpr double kFurthestFireDate = 1e10;

std::shared_ptr<UILocalNotification> parse(const std::string& line) {
    std::vector<std::string> f;
    double fire = 0;
    long repeat = 0, badge = 0;
    // Exactly seven fields, so a line with an extra tab is damaged.
    if (!unescapeFields(line, &f) || f.size() != 7) return nullptr;
    // "-" means no fire date. A negative repeat is refused because it is cast to unsigned below.
    if ((f[0] != "-" && (!number(f[0], &fire) || std::fabs(fire) > kFurthestFireDate)) || !whole(f[2], &repeat) ||
        repeat < 0 || !whole(f[6], &badge))
        return nullptr;
    auto notification = UILocalNotification::create();
    // A notification that can not be made counts as a damaged line, dropping the whole file.
    if (!notification) return nullptr;
    if (f[0] != "-") notification->setFireDate(NSDate::dateWithTimeIntervalSince1970(fire));
    if (!f[1].empty()) notification->setTimeZone(NSTimeZone::timeZoneWithName(f[1]));
    notification->setRepeatInterval(static_cast<unsigned>(repeat));
    notification->setAlertBody(f[3]);
    notification->setAlertAction(f[4]);
    notification->setSoundName(f[5]);
    notification->setApplicationIconBadgeNumber(badge);
    return notification;
}

}  // namespace

LocalNotificationStore::Notifications LocalNotificationStore::load() {
    // Cleared on each load so that a later successful read lets save write again.
    _unreadable.clear();
    storefile::Contents contents = storefile::read(_path);
    switch (contents.state) {
        case storefile::State::ok: break;
        case storefile::State::missing: return {};
        case storefile::State::damaged:
            // a link, a FIFO, a device or a file past the bound: kept aside, never read
            storefile::setAside(_path, contents.cause, say);
            return {};
        default:
            // What could not be read may still hold notifications: it is never written over.
            _unreadable = contents.cause;
            console::line("notifications", "can not read " + _path + " (" + contents.cause + "), none scheduled");
            return {};
    }
    const std::string& text = contents.bytes;
    Notifications notifications;
    size_t start = 0;
    bool header = true;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line with no newline means the file was cut short.
        if (end == std::string::npos) {
            console::line("notifications", _path + " is damaged (cut short), none scheduled");
            return {};
        }
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (header) {
            // A wrong first line leaves header true and ends the loop; an empty file also leaves
            // it true, so both are reported as not a store.
            if (line != kHeader) break;
            header = false;
            continue;
        }
        auto notification = parse(line);
        if (!notification) {
            console::line("notifications", _path + " is damaged, none scheduled");
            return {};
        }
        notifications.push_back(std::move(notification));
    }
    if (header) {
        console::line("notifications", _path + " is not a notification store, none scheduled");
        return {};
    }
    return notifications;
}

bool LocalNotificationStore::save(const Notifications& notifications) const {
    if (!_unreadable.empty()) {
        console::line("notifications",
                      "can not write " + _path + " (it could not be read: " + _unreadable + "), so it is left as it is");
        return false;
    }
    std::string text = std::string(kHeader) + "\n";
    char number[64];
    for (const auto& n : notifications) {
        if (n->fireDate())
            std::snprintf(number, sizeof number, "%.17g", n->fireDate()->timeIntervalSince1970());
        else
            std::snprintf(number, sizeof number, "-");
        text += std::string(number) + "\t" + escape(n->timeZone() ? n->timeZone()->name() : "") + "\t" +
                std::to_string(n->repeatInterval()) + "\t" + escape(n->alertBody()) + "\t" +
                escape(n->alertAction()) + "\t" + escape(n->soundName()) + "\t" +
                std::to_string(n->applicationIconBadgeNumber()) + "\n";
    }
    std::error_code ec;
    // Errors here are ignored; replace reports the failure if the directory is still missing.
    std::filesystem::create_directories(std::filesystem::path(_path).parent_path(), ec);
    if (!storefile::replace(_path, text, _path + ".tmp", say)) {
        const std::string failure = "can not write " + _path + " (" + std::strerror(errno) + ")";
        // The message is printed only when storefile::saidBefore does not report it as already
        // said.
        if (!storefile::saidBefore("notifications: " + failure)) console::line("notifications", failure);
        return false;
    }
    return true;
}
