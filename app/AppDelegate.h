#pragma once

#include "engine/Application.h"
#include "engine/Event.h"
#include "engine/Geometry.h"

// The game's engine application: configures the engine and the script runtime at launch
// and forwards background and foreground changes to the scripts.
class AppDelegate : private cocos2d::Application {
public:
    AppDelegate();
    ~AppDelegate() override;

    bool applicationDidFinishLaunching() override;
    void applicationDidEnterBackground() override;
    void applicationWillEnterForeground() override;

    // The design resolution for a window of this size.
    static cocos2d::Size designResolutionFor(const cocos2d::Size& winSize);
};

// Key 20 deletes backward in the text input that has the keyboard.
void keyReleasedCallback(cocos2d::EventKeyboard::KeyCode keyCode, cocos2d::Event* event);

// The one engine application of the process, built during static initialisation.
extern AppDelegate s_appDelegate;
