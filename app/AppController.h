#pragma once

#include <memory>

#include "device/UIApplicationDelegate.h"

class RootViewController;
class UIWindow;

// The application's delegate on the device: builds the window and the engine's view, runs
// the engine application, starts the platform services, turns the lifecycle messages into
// engine calls and keeps the daily reminder scheduled.
class AppController : public UIApplicationDelegate {
public:
    ~AppController() override;

    bool applicationDidFinishLaunchingWithOptions(UIApplication* application,
                                                  const LaunchOptions& launchOptions) override;
    void applicationWillResignActive(UIApplication* application) override;
    void applicationDidBecomeActive(UIApplication* application) override;
    void applicationDidEnterBackground(UIApplication* application) override;
    void applicationWillEnterForeground(UIApplication* application) override;
    void applicationWillTerminate(UIApplication* application) override;
    void applicationDidReceiveMemoryWarning(UIApplication* application) override;

    // Replaces the reminder: at most one is ever scheduled, due 24 hours from now.
    void addNotification();

private:
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<RootViewController> viewController;
};
