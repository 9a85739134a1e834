/*
 * Sets up the device side of the game. At launch it builds a window sized to the main screen, puts
 * the engine's GL view in a root view controller and hands that view to the Director. Only then
 * does it run the engine application, so the engine finds a view already set. Afterwards the
 * lifecycle messages become Director and Application calls, and each activation replaces the daily
 * reminder notification.
 */
#include "app/AppController.h"

#include "app/RootViewController.h"
#include "bridge/platform/MyPlatform.h"
#include "device/NSBundle.h"
#include "device/NSDate.h"
#include "device/NSTimeZone.h"
#include "device/UIApplication.h"
#include "device/UIDevice.h"
#include "device/UILocalNotification.h"
#include "device/UIScreen.h"
#include "device/UIWindow.h"
#include "engine/Application.h"
#include "engine/CCEAGLView.h"
#include "engine/Director.h"
#include "engine/GLView.h"

using namespace cocos2d;

namespace {

const char kReminderAlertBody[] = "主人，你已经一天没有登录游戏了，装备挤满背包啦!";
const char kReminderAlertActionKey[] = "去看看";

}  // namespace

AppController::~AppController() = default;

bool AppController::applicationDidFinishLaunchingWithOptions(UIApplication*, const LaunchOptions&) {
    UIScreen* screen = UIScreen::mainScreen();
    // With no main screen, the window and then the GL view get a zero rectangle.
    window = std::make_shared<UIWindow>(screen ? screen->bounds() : CGRectZero);

    auto eaglView = CCEAGLView::viewWithFrame(window ? window->bounds() : CGRectZero, kEAGLColorFormatRGBA8,
                                              GL_DEPTH24_STENCIL8_OES, false, nullptr, false, 0);
    eaglView->setMultipleTouchEnabled(true);

    viewController = std::make_shared<RootViewController>();
    viewController->setWantsFullScreenLayout(true);
    viewController->setView(eaglView);

    // Before 6.0 a window has no root view controller.
    if (UIDevice::currentDevice()->systemVersion().floatValue() < 6.0f)
        window->addSubview(viewController->view());
    else
        window->setRootViewController(viewController);
    window->makeKeyAndVisible();

    UIApplication::sharedApplication()->setStatusBarHidden(true);

    // This must come before Application::run below, because
    // AppDelegate::applicationDidFinishLaunching creates its own 640 by 960 view only when the
    // Director has none.
    GLView* glview = GLView::createWithEAGLView(eaglView);
    Director::getInstance()->setOpenGLView(glview);

    // Runs the entry script; the platform services start whatever it did.
    Application::getInstance()->run();
    MyPlatform::initPlatform();
    return true;
}

void AppController::applicationWillResignActive(UIApplication*) { Director::getInstance()->pause(); }

// Every activation clears the icon badge and schedules the reminder again, so it falls due 24
// hours after the latest activation rather than after the first launch.
void AppController::applicationDidBecomeActive(UIApplication* application) {
    Director::getInstance()->resume();
    application->setApplicationIconBadgeNumber(0);
    addNotification();
}

void AppController::applicationDidEnterBackground(UIApplication*) {
    Application::getInstance()->applicationDidEnterBackground();
}

void AppController::applicationWillEnterForeground(UIApplication*) {
    Application::getInstance()->applicationWillEnterForeground();
}

void AppController::applicationWillTerminate(UIApplication*) {}

void AppController::applicationDidReceiveMemoryWarning(UIApplication*) { Director::getInstance()->purgeCachedData(); }

void AppController::addNotification() {
    UIApplication* application = UIApplication::sharedApplication();
    // Cancelling every pending local notification first is what keeps at most one reminder
    // scheduled.
    application->cancelAllLocalNotifications();

    auto notification = UILocalNotification::create();
    // When no notification can be made, the earlier reminders stay cancelled and nothing replaces
    // them.
    if (!notification) return;
    NSDate now = NSDate::date();
    notification->setTimeZone(NSTimeZone::defaultTimeZone());
    // 86400 seconds is 24 hours. With the daily repeat below, it fires again each day after that
    // until the next activation replaces it.
    notification->setFireDate(now.dateByAddingTimeInterval(86400.0));
    notification->setRepeatInterval(NSDayCalendarUnit);
    notification->setAlertBody(kReminderAlertBody);
    notification->setAlertAction(NSBundle::mainBundle()->localizedStringForKey(kReminderAlertActionKey, "", ""));
    notification->setSoundName(UILocalNotificationDefaultSoundName);
    notification->setApplicationIconBadgeNumber(notification->applicationIconBadgeNumber() + 1);
    application->scheduleLocalNotification(*notification);
}
