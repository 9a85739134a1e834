/*
 * Configures the engine once the device hands over. It sets a GL view if none was given, a design
 * resolution from the window's aspect and the frame rate. It then installs the Lua engine with the
 * voice library, the shell's script functions and a key listener, and runs src/main.lua.
 * Background and foreground changes go to the scripts' global functions and to the animation and
 * background music.
 */
#include "app/AppDelegate.h"

#include "app/ScriptFunctions.h"
#include "bridge/voice/LibGotyeApi.h"
#include "engine/Director.h"
#include "engine/EventDispatcher.h"
#include "engine/EventListenerKeyboard.h"
#include "engine/GLView.h"
#include "engine/IMEDispatcher.h"
#include "engine/SimpleAudioEngine.h"
#include "engine/lua/LuaEngine.h"
#include "libs/console/ConsoleLine.h"

using namespace cocos2d;

AppDelegate::AppDelegate() = default;

AppDelegate::~AppDelegate() { CocosDenshion::SimpleAudioEngine::end(); }

Size AppDelegate::designResolutionFor(const Size& winSize) {
    float ratio = winSize.height / winSize.width;
    // For example, 768 by 1024 gives a ratio of about 1.33 and so 720 by 960, while 640 by 1136
    // gives 1.775, a height of 1136 and so 640 by 1136.
    if (ratio <= 1.5f) return Size(720, 960);
    // A ratio that is not a number lands here too; the height is truncated, not rounded.
    // Conversions out of the int range saturate, as the device's do.
    float height = ratio * 640.0f;
    // NaN is the only value unequal to itself, and a 0 by 0 window produces it.
    if (height != height) return Size(640, 0);
    if (height >= 2147483648.0f) return Size(640, 2147483648.0f);
    return Size(640, static_cast<float>(static_cast<int>(height)));
}

bool AppDelegate::applicationDidFinishLaunching() {
    Director* director = Director::getInstance();
    GLView* glview = director->getOpenGLView();
    if (!glview) {
        // This is reached only when no view was set beforehand, as AppController sets one on the
        // device.
        glview = GLView::createWithRect("Tolvo", Rect(0, 0, 640, 960), 1.0f);
        director->setOpenGLView(glview);
    }

    Size winSize = director->getWinSize();
    Size design = designResolutionFor(winSize);
    glview->setDesignResolutionSize(design.width, design.height, ResolutionPolicy::SHOW_ALL);

    director->setDisplayStats(false);
    director->setAnimationInterval(1.0 / 30);

    LuaEngine* engine = LuaEngine::getInstance();
    ScriptEngineManager::getInstance()->setScriptEngine(engine);

    lua_State* L = engine->getLuaStack()->getLuaState();
    // Protected: a script that the engine ran already may hold the name "libgotyeapi" with
    // something else, and the error must not end the launch.
    if (lua_cpcall(L, luaopen_libgotyeapi, nullptr) != 0) {
        const char* error = lua_tostring(L, -1);
        console::line("libgotyeapi", std::string("the table can not be opened: ") + (error ? error : "(no message)"));
        // Pops the error message so the stack is left as it was before the protected call.
        lua_pop(L, 1);
    }
    registerScriptFunctions(L);

    EventListenerKeyboard* listener = EventListenerKeyboard::create();
    listener->onKeyReleased = keyReleasedCallback;
    director->getEventDispatcher()->addEventListenerWithFixedPriority(listener, 1);

    // The launch succeeds only when the entry script returns 0.
    return engine->executeScriptFile("src/main.lua") == 0;
}

void AppDelegate::applicationDidEnterBackground() {
    // Scripts hear of the deactivation before animation stops. On the way back, below, they hear
    // last, after animation and music have resumed.
    LuaEngine::getInstance()->executeString("applicationOnDeactive()");
    Director::getInstance()->stopAnimation();
    CocosDenshion::SimpleAudioEngine::getInstance()->pauseBackgroundMusic();
}

void AppDelegate::applicationWillEnterForeground() {
    Director::getInstance()->startAnimation();
    CocosDenshion::SimpleAudioEngine::getInstance()->resumeBackgroundMusic();
    LuaEngine::getInstance()->executeString("applicationOnActive()");
}

void keyReleasedCallback(EventKeyboard::KeyCode keyCode, Event*) {
    if (static_cast<int>(keyCode) == 20) IMEDispatcher::sharedDispatcher()->dispatchDeleteBackward();
}
