#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

class UIApplication;

// What the application object tells its delegate. Every message but the launch is
// optional: the defaults do nothing.
class UIApplicationDelegate {
public:
    using LaunchOptions = std::map<std::string, std::string>;
    using Factory = std::function<std::unique_ptr<UIApplicationDelegate>()>;

    virtual ~UIApplicationDelegate() = default;

    virtual bool applicationDidFinishLaunchingWithOptions(UIApplication* application,
                                                          const LaunchOptions& launchOptions) = 0;
    virtual void applicationWillResignActive(UIApplication* application) {}
    virtual void applicationDidBecomeActive(UIApplication* application) {}
    virtual void applicationDidEnterBackground(UIApplication* application) {}
    virtual void applicationWillEnterForeground(UIApplication* application) {}
    virtual void applicationWillTerminate(UIApplication* application) {}
    virtual void applicationDidReceiveMemoryWarning(UIApplication* application) {}

    // Delegate classes by name, as the runtime finds a class from its name.
    static void registerClass(const std::string& name, Factory factory);
    // None when no class has that name.
    static std::unique_ptr<UIApplicationDelegate> instantiate(const std::string& name);
};
