#include "engine/Application.h"

#include <cassert>
#include <thread>

#include "engine/Director.h"

namespace cocos2d {

Application* Application::s_sharedApplication = nullptr;

Application::Application() {
    assert(s_sharedApplication == nullptr && "one application at a time");
    s_sharedApplication = this;
}

Application::~Application() {
    if (s_sharedApplication == this) s_sharedApplication = nullptr;
}

Application* Application::getInstance() { return s_sharedApplication; }

void Application::setAnimationInterval(double interval) {
    Director::getInstance()->setAnimationInterval(interval);
}

LanguageType Application::getCurrentLanguage() { return LanguageType::ENGLISH; }

const char* Application::getCurrentLanguageCode() { return "en"; }

Platform Application::getTargetPlatform() { return Platform::OS_LINUX; }

void Application::applicationScreenSizeChanged(int, int) {}

int Application::run() {
    bool launched = applicationDidFinishLaunching();
    if (_launched) _launched(launched);
    if (!launched) return 1;

    Director* director = Director::getInstance();
    unsigned long frames = 0;
    auto next = Clock::now();
    while (!_quit) {
        if (director->isAnimating()) {
            director->mainLoop();
            if (_frameLimit && ++frames >= _frameLimit) break;
        }
        // Deadlines advance by the interval, so waking late does not stretch later frames.
        auto interval = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(director->getAnimationInterval()));
        next += interval;
        auto now = Clock::now();
        if (next < now - interval) next = now;  // fell far behind: start afresh
        if (_wait)
            _wait(next);
        else
            std::this_thread::sleep_until(next);
    }
    return 0;
}

}  // namespace cocos2d
