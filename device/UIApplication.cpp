/*
 * Plays the system's side of the application lifecycle, telling the delegate in order and keeping
 * the state between calls. Local notifications live in an in-memory list mirrored to a store file
 * under the current home; every change is saved right after it is made. Rotation asks the key
 * window's turning view controller, then turns the screen, resizes the window and view, and
 * informs the controller.
 */
#include "device/UIApplication.h"

#include "device/NSPathUtilities.h"
#include "device/NSURL.h"
#include "device/UIDevice.h"
#include "device/UIScreen.h"
#include "device/UIWindow.h"
#include "libs/console/ConsoleLine.h"

namespace {

// One table serves both directions, so each name and its orientation always agree.
const struct {
    UIInterfaceOrientation orientation;
    const char* name;
} kOrientationNames[] = {
    {UIInterfaceOrientationPortrait, "portrait"},
    {UIInterfaceOrientationPortraitUpsideDown, "portrait-upside-down"},
    {UIInterfaceOrientationLandscapeLeft, "landscape-left"},
    {UIInterfaceOrientationLandscapeRight, "landscape-right"},
};

}  // namespace

const char* UIInterfaceOrientationName(UIInterfaceOrientation orientation) {
    for (const auto& entry : kOrientationNames)
        if (entry.orientation == orientation) return entry.name;
    // Any value outside the table, such as a cast integer, gets this name.
    return "unknown";
}

bool UIInterfaceOrientationFromName(const std::string& name, UIInterfaceOrientation* orientation) {
    for (const auto& entry : kOrientationNames) {
        if (name == entry.name) {
            *orientation = entry.orientation;
            return true;
        }
    }
    return false;
}

// The one application, made on the first call.
UIApplication* UIApplication::sharedApplication() {
    static UIApplication s_application;
    return &s_application;
}

// The store follows the home, read when the home is first used.
LocalNotificationStore::Notifications& UIApplication::notifications() {
    std::string path = NSHomeDirectory() + "/Library/LocalNotifications.store";
    // The store and list are reloaded whenever the home path changes, so the in-memory list is
    // replaced by the new home's file. Callers must call this before touching _store, because it
    // is what creates it.
    if (!_store || _store->path() != path) {
        _store.emplace(path);
        _notifications = _store->load();
    }
    return _notifications;
}

void UIApplication::scheduleLocalNotification(const UILocalNotification& notification) {
    auto copy = std::make_shared<UILocalNotification>(notification);
    notifications().push_back(copy);
    // Saving right after notifications() relies on that call having created _store.
    _store->save(_notifications);
}

void UIApplication::cancelAllLocalNotifications() {
    notifications().clear();
    _store->save(_notifications);
}

std::vector<UILocalNotification> UIApplication::scheduledLocalNotifications() {
    std::vector<UILocalNotification> copies;
    // Copies are handed out, so callers can not change the scheduled notifications.
    for (const auto& n : notifications()) copies.push_back(*n);
    return copies;
}

void UIApplication::fireDueLocalNotifications() {
    auto& list = notifications();
    if (list.empty()) return;
    NSDate now = NSDate::date();
    bool changed = false;
    for (auto it = list.begin(); it != list.end();) {
        auto& n = **it;
        // A notification with no fire date counts as due now.
        if (n.fireDate() && now < *n.fireDate()) {
            ++it;
            continue;
        }
        changed = true;
        if (_state == UIApplicationStateActive) {
            console::line("notification", n.alertBody());
        } else {
            console::line("notification", n.alertBody() + " (shown by the system)");
            // The badge changes only outside the foreground, and a notification's badge of 0
            // leaves it as it was.
            if (n.applicationIconBadgeNumber() != 0) _applicationIconBadgeNumber = n.applicationIconBadgeNumber();
        }
        if (n.fireDate() && n.repeatInterval() == NSDayCalendarUnit) {
            // once, even when several days went by unseen
            NSTimeZone zone = n.timeZone() ? *n.timeZone() : NSTimeZone::defaultTimeZone();
            NSDate next = *n.fireDate();
            // Example: a fire date 3.5 days ago gives days = 3. Adding 3 days leaves it 0.5 days
            // ago, which is still not after now, so the loop adds one more day, ending 0.5 days
            // ahead. Days are added in the notification's zone, or the default zone when it has
            // none.
            int days = static_cast<int>((now.timeIntervalSince1970() - next.timeIntervalSince1970()) / 86400.0);
            if (days > 0) next = zone.dateByAddingDays(next, days);
            while (next <= now) next = zone.dateByAddingDays(next, 1);
            n.setFireDate(next);
            ++it;
        } else {
            // Notifications with no fire date, and those repeating by any unit but the day, go
            // once fired.
            it = list.erase(it);
        }
    }
    // The file is written only when at least one notification fired.
    if (changed) _store->save(_notifications);
}

void UIApplication::finishLaunching() {
    // As on the system, launch happens while inactive and active comes only after the delegate's
    // launch message.
    _state = UIApplicationStateInactive;
    if (_delegate) _delegate->applicationDidFinishLaunchingWithOptions(this, {});
    _state = UIApplicationStateActive;
    if (_delegate) _delegate->applicationDidBecomeActive(this);
}

void UIApplication::sendToBackground() {
    // Only an active application can go to the background; an inactive one, such as during launch,
    // is refused too.
    if (_state != UIApplicationStateActive) {
        console::line("background", "the application is not in the foreground");
        return;
    }
    if (_delegate) _delegate->applicationWillResignActive(this);
    _state = UIApplicationStateBackground;
    if (_delegate) _delegate->applicationDidEnterBackground(this);
}

void UIApplication::bringToForeground() {
    if (_state != UIApplicationStateBackground) {
        console::line("foreground", "the application is not in the background");
        return;
    }
    _state = UIApplicationStateInactive;
    if (_delegate) _delegate->applicationWillEnterForeground(this);
    _state = UIApplicationStateActive;
    if (_delegate) _delegate->applicationDidBecomeActive(this);
}

void UIApplication::receiveMemoryWarning() {
    if (_delegate) _delegate->applicationDidReceiveMemoryWarning(this);
    // The controller hears of the warning after the delegate.
    if (_keyWindow)
        if (UIViewController* controller = _keyWindow->rotatingViewController()) controller->didReceiveMemoryWarning();
}

void UIApplication::turnTo(UIInterfaceOrientation orientation) {
    const char* name = UIInterfaceOrientationName(orientation);
    UIScreen* screen = UIScreen::mainScreen();
    UIViewController* controller = _keyWindow ? _keyWindow->rotatingViewController() : nullptr;
    if (!controller) {
        console::linef("rotate", "no view controller to ask, the screen stays %s",
                       UIInterfaceOrientationName(screen->orientation()));
        return;
    }
    UIInterfaceOrientation from = screen->orientation();
    // Turning to the current orientation asks nothing.
    if (orientation == from) {
        console::linef("rotate", "the screen is already %s", name);
        return;
    }
    // As the system of the device's version asks.
    bool allowed = UIDevice::currentDevice()->systemVersion().floatValue() < 6.0f
                       ? controller->shouldAutorotateToInterfaceOrientation(orientation)
                       : controller->shouldAutorotate() &&
                             (controller->supportedInterfaceOrientations() & (1u << orientation)) != 0;
    // Below system version 6.0, a single question decides. From 6.0 on, the controller must agree
    // to turn and its mask must hold the orientation's bit. For example, with the default 7.1,
    // landscape-left (4) tests bit 1u << 4 = 16.
    if (!allowed) {
        console::linef("rotate", "the application does not turn to %s", name);
        return;
    }
    screen->setOrientation(orientation);
    // Bounds are read after the screen turns, so the window and view get the turned screen's
    // bounds.
    CGRect bounds = screen->bounds();
    _keyWindow->setFrame(bounds);
    if (controller->view()) controller->view()->setFrame(bounds);
    controller->setInterfaceOrientation(orientation);
    console::linef("rotate", "the screen turns to %s, %.0fx%.0f", name, bounds.size.width, bounds.size.height);
    // The controller hears of the rotation last, with the orientation it turned from, once the
    // frames and its orientation are already set.
    controller->didRotateFromInterfaceOrientation(from);
}

void UIApplication::terminate() {
    // Only the delegate is told; the state stays as it was, and the quit command stops the run
    // loop itself.
    if (_delegate) _delegate->applicationWillTerminate(this);
}

bool UIApplication::openURL(const NSURL* url) {
    if (!url) {
        console::line("device", "openURL: no URL, nothing opened");
        return false;
    }
    // No application is started; the address is only named.
    console::line("device", "opening " + url->absoluteString());
    return true;
}
