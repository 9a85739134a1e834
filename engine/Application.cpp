/*
 * The base application registers itself as the one shared instance when made and unregisters when
 * destroyed. run launches it and, only on success, hands the frames to the director caller. The
 * language and platform answers are fixed.
 */
#include "engine/Application.h"

#include <cassert>

#include "engine/DirectorCaller.h"

namespace cocos2d {

Application* Application::s_sharedApplication = nullptr;

Application::Application() {
    // A second live application trips the assert; with asserts off, the newer one takes the shared
    // pointer.
    assert(s_sharedApplication == nullptr && "one application at a time");
    s_sharedApplication = this;
}

Application::~Application() {
    // Clears the pointer only while it still names this object.
    if (s_sharedApplication == this) s_sharedApplication = nullptr;
}

Application* Application::getInstance() { return s_sharedApplication; }

void Application::setAnimationInterval(double interval) {
    // Goes to the display link, so a running loop changes pace at once.
    DirectorCaller::getInstance()->setAnimationInterval(interval);
}

LanguageType Application::getCurrentLanguage() { return LanguageType::ENGLISH; }

const char* Application::getCurrentLanguageCode() { return "en"; }

Platform Application::getTargetPlatform() { return Platform::OS_LINUX; }

void Application::applicationScreenSizeChanged(int, int) {}

int Application::run() {
    _launchFailed = !applicationDidFinishLaunching();
    if (!_launchFailed) DirectorCaller::getInstance()->startMainLoop();
    return 0;
}

}  // namespace cocos2d
