#pragma once

#include <memory>
#include <optional>
#include <string>

#include "device/NSDate.h"
#include "device/NSTimeZone.h"

// Calendar units for repeat intervals; 0 does not repeat.
constexpr unsigned NSDayCalendarUnit = 16;

// The name that asks for the system's own notification sound.
inline const std::string UILocalNotificationDefaultSoundName = "UILocalNotificationDefaultSoundName";

// A notification the system shows at its fire date.
class UILocalNotification {
public:
    // None when it can not be made.
    static std::shared_ptr<UILocalNotification> create();

    const std::optional<NSDate>& fireDate() const { return _fireDate; }
    void setFireDate(const NSDate& date) { _fireDate = date; }
    const std::optional<NSTimeZone>& timeZone() const { return _timeZone; }
    void setTimeZone(const NSTimeZone& zone) { _timeZone = zone; }
    unsigned repeatInterval() const { return _repeatInterval; }
    void setRepeatInterval(unsigned unit) { _repeatInterval = unit; }
    const std::string& alertBody() const { return _alertBody; }
    void setAlertBody(const std::string& body) { _alertBody = body; }
    const std::string& alertAction() const { return _alertAction; }
    void setAlertAction(const std::string& action) { _alertAction = action; }
    const std::string& soundName() const { return _soundName; }
    void setSoundName(const std::string& name) { _soundName = name; }
    long applicationIconBadgeNumber() const { return _applicationIconBadgeNumber; }
    void setApplicationIconBadgeNumber(long number) { _applicationIconBadgeNumber = number; }

private:
    std::optional<NSDate> _fireDate;
    std::optional<NSTimeZone> _timeZone;
    unsigned _repeatInterval = 0;
    std::string _alertBody;
    std::string _alertAction;
    std::string _soundName;
    long _applicationIconBadgeNumber = 0;
};
