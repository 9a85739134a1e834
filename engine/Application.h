#pragma once

namespace cocos2d {

enum class LanguageType { ENGLISH = 0, CHINESE = 1 };

enum class Platform { OS_LINUX = 1, OS_IPHONE = 4 };

// The engine's application: one at a time. `run` calls `applicationDidFinishLaunching`
// and starts the main loop only when it returns true; the device's run loop then drives
// the frames.
class Application {
public:
    Application();
    virtual ~Application();

    virtual bool applicationDidFinishLaunching() = 0;
    virtual void applicationDidEnterBackground() = 0;
    virtual void applicationWillEnterForeground() = 0;
    virtual void setAnimationInterval(double interval);
    virtual LanguageType getCurrentLanguage();
    virtual const char* getCurrentLanguageCode();
    virtual Platform getTargetPlatform();
    virtual void applicationScreenSizeChanged(int newWidth, int newHeight);

    static Application* getInstance();

    // Launch, then the frames start when it succeeded. Returns 0 either way.
    int run();
    // Whether `run` ran a launch that returned false.
    bool launchFailed() const { return _launchFailed; }

private:
    static Application* s_sharedApplication;
    bool _launchFailed = false;
};

}  // namespace cocos2d
