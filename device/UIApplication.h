#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/LocalNotificationStore.h"
#include "device/UIApplicationDelegate.h"
#include "device/UIInterfaceOrientation.h"
#include "device/UILocalNotification.h"

class NSURL;
class UIWindow;

enum UIApplicationState {
    UIApplicationStateActive = 0,
    UIApplicationStateInactive = 1,
    UIApplicationStateBackground = 2,
};

// The application object: badge, status bar, local notifications, and the system's side of
// the lifecycle, which tells the delegate in the order the system does. Main thread only.
class UIApplication {
public:
    static UIApplication* sharedApplication();

    UIApplicationDelegate* delegate() const { return _delegate; }
    void setDelegate(UIApplicationDelegate* delegate) { _delegate = delegate; }
    UIApplicationState applicationState() const { return _state; }
    UIWindow* keyWindow() const { return _keyWindow; }
    void setKeyWindow(UIWindow* window) { _keyWindow = window; }

    long applicationIconBadgeNumber() const { return _applicationIconBadgeNumber; }
    void setApplicationIconBadgeNumber(long number) { _applicationIconBadgeNumber = number; }
    bool isStatusBarHidden() const { return _statusBarHidden; }
    void setStatusBarHidden(bool hidden) { _statusBarHidden = hidden; }

    // The application keeps a copy; the store in the home's Library/ keeps them all.
    void scheduleLocalNotification(const UILocalNotification& notification);
    void cancelAllLocalNotifications();
    std::vector<UILocalNotification> scheduledLocalNotifications();
    // Delivers those whose fire date has come: in the foreground one console line with the
    // body; otherwise the system shows it and sets the badge. Repeating ones move on to
    // their next fire date, the others go.
    void fireDueLocalNotifications();

    // Opens the address in the application registered for it. The device has none: it
    // names the address in one console line and starts nothing. No URL (nullptr) opens
    // nothing. True when an address was opened.
    bool openURL(const NSURL* url);

    // The system's side. Each says so in one console line when the application's state
    // does not allow it, and then changes nothing.
    void finishLaunching();          // launch, then become active
    void sendToBackground();         // resign active, enter background
    void bringToForeground();        // enter foreground, become active
    void receiveMemoryWarning();     // the delegate's, then the turning view controller's
    void turnTo(UIInterfaceOrientation orientation);
    void terminate();

private:
    UIApplication() = default;
    LocalNotificationStore::Notifications& notifications();

    UIApplicationDelegate* _delegate = nullptr;
    UIApplicationState _state = UIApplicationStateInactive;
    UIWindow* _keyWindow = nullptr;
    long _applicationIconBadgeNumber = 0;
    bool _statusBarHidden = false;
    std::optional<LocalNotificationStore> _store;
    LocalNotificationStore::Notifications _notifications;
};
