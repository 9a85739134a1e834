#pragma once

#include <memory>
#include <string>
#include <vector>

#include "device/UILocalNotification.h"

// The device's record of the scheduled local notifications, one file in the home's
// Library/ so that they outlive the host. Written whole and atomically at each change.
class LocalNotificationStore {
public:
    using Notifications = std::vector<std::shared_ptr<UILocalNotification>>;

    explicit LocalNotificationStore(std::string path) : _path(std::move(path)) {}

    const std::string& path() const { return _path; }
    // A missing store reads as none; a damaged or unreadable one too, with one console line.
    // A link, a FIFO, a device or a file past 16 MiB in its place is set aside unread.
    Notifications load();
    // False, with one console line, when it could not be written; a store that could not
    // be read at the last load is never written over.
    bool save(const Notifications& notifications) const;

private:
    std::string _path;
    std::string _unreadable;  // why the store could not be read
};
