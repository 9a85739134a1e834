#pragma once

#include <atomic>
#include <chrono>
#include <functional>

namespace cocos2d {

enum class LanguageType { ENGLISH = 0, CHINESE = 1 };

enum class Platform { OS_LINUX = 1, OS_IPHONE = 4 };

// The engine's application: one at a time. `run` calls `applicationDidFinishLaunching`
// and starts the main loop only when it returns true.
class Application {
public:
    using Clock = std::chrono::steady_clock;
    // Waits until the deadline; a host puts its input handling here.
    using WaitFunction = std::function<void(Clock::time_point deadline)>;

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

    // Launch, then frames at the director's animation interval until `quit` or the
    // frame limit. Returns 0 after a normal stop, 1 when the launch failed.
    int run();

    void setWaitFunction(WaitFunction wait) { _wait = std::move(wait); }
    // Told the launch's result before the first frame.
    void setLaunchedCallback(std::function<void(bool)> launched) { _launched = std::move(launched); }
    // 0: no limit.
    void setFrameLimit(unsigned long frames) { _frameLimit = frames; }
    // Safe from a signal handler.
    void quit() { _quit = true; }

private:
    static Application* s_sharedApplication;
    WaitFunction _wait;
    std::function<void(bool)> _launched;
    unsigned long _frameLimit = 0;
    std::atomic<bool> _quit{false};
};

}  // namespace cocos2d
