// The application shell on the simulated device, with an engine application that notes
// what reaches it instead of the game's.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "app/AppController.h"
#include "app/RootViewController.h"
#include "device/LocalNotificationStore.h"
#include "device/NSBundle.h"
#include "device/NSDate.h"
#include "device/NSPathUtilities.h"
#include "device/NSString.h"
#include "device/UIApplication.h"
#include "device/UIDevice.h"
#include "device/UIScreen.h"
#include "device/UIWindow.h"
#include "engine/Application.h"
#include "engine/AutoreleasePool.h"
#include "engine/CCEAGLView.h"
#include "engine/Director.h"
#include "engine/GLView.h"
#include "kits/analytics/AnalyticsKit.h"
#include "tests/support/TestSupport.h"

using namespace cocos2d;
using testsupport::TempDir;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// The reminder's expected alert body as UTF-8 bytes, compared exactly.
const char kBody[] = "\xE4\xB8\xBB\xE4\xBA\xBA\xEF\xBC\x8C\xE4\xBD\xA0\xE5\xB7\xB2\xE7\xBB\x8F\xE4\xB8\x80\xE5\xA4\xA9"
                     "\xE6\xB2\xA1\xE6\x9C\x89\xE7\x99\xBB\xE5\xBD\x95\xE6\xB8\xB8\xE6\x88\x8F\xE4\xBA\x86\xEF\xBC"
                     "\x8C\xE8\xA3\x85\xE5\xA4\x87\xE6\x8C\xA4\xE6\xBB\xA1\xE8\x83\x8C\xE5\x8C\x85\xE5\x95\xA6!";
const char kAction[] = "\xE5\x8E\xBB\xE7\x9C\x8B\xE7\x9C\x8B";  // 去看看

// Notes what the shell sends and what it found when it did.
class RecordingApplication : public Application {
public:
    bool applicationDidFinishLaunching() override {
        // Only the first launch in the process checks for the analytics file. The launch test
        // expects it absent, showing the platform starts after this call returns.
        if (++launches == 1)
            analyticsStartedAtFirstLaunch = std::filesystem::exists(NSHomeDirectory() + "/Library/Analytics/events.jsonl");
        return launchResult;
    }
    // Each event records whether the director was paused at that moment, so its order relative to
    // pause and resume can be checked.
    void applicationDidEnterBackground() override { events.push_back(state("background")); }
    void applicationWillEnterForeground() override { events.push_back(state("foreground")); }
    void applicationScreenSizeChanged(int width, int height) override {
        events.push_back("size " + std::to_string(width) + "x" + std::to_string(height));
    }

    std::string state(const std::string& what) {
        return what + (Director::getInstance()->isPaused() ? " paused" : " running");
    }

    bool launchResult = true;
    int launches = 0;
    bool analyticsStartedAtFirstLaunch = false;
    std::vector<std::string> events;
};

// A single instance for the whole process, so launches accumulates across tests while SetUp clears
// only events.
RecordingApplication s_application;

class ShellTest : public testing::Test {
protected:
    // Each test starts from a 640x1136 portrait screen, system version 7.1, no GL view and a zero
    // badge. The clock reads the fixture's now, so a test moves time by changing now.
    void SetUp() override {
        std::filesystem::create_directories(dir / "game");
        std::filesystem::create_directories(dir / "home/Library");
        NSBundle::mainBundle()->setBundlePath(dir / "game");
        NSSetHomeDirectory(dir / "home");
        kits::analytics::AnalyticsKit::setHomeDirectory(dir / "home");
        UIDevice::currentDevice()->setSystemVersion("7.1");
        UIScreen::mainScreen()->setPortraitSize(640, 1136);
        UIScreen::mainScreen()->setOrientation(UIInterfaceOrientationPortrait);
        NSDate::setClock([this] { return now; });
        Director::getInstance()->setOpenGLView(nullptr);
        s_application.events.clear();
        application->setApplicationIconBadgeNumber(0);
    }
    void TearDown() override {
        AutoreleasePool::getInstance()->clear();
        // The clock lambda captures this, so it is dropped before the fixture goes away, along
        // with the delegate that points at the controller.
        NSDate::setClock(nullptr);
        application->setDelegate(nullptr);
    }

    // Launches a fresh controller as the device does: launch, then become active.
    void launch() {
        controller = std::make_unique<AppController>();
        application->setDelegate(controller.get());
        application->finishLaunching();
        AutoreleasePool::getInstance()->clear();  // as the next frame would
    }

    TempDir dir;
    // Fixed starting time in seconds since 1970; tests add to it to make notifications due.
    double now = 1700000000.0;
    UIApplication* application = UIApplication::sharedApplication();
    std::unique_ptr<AppController> controller;
};

}  // namespace

TEST(SystemVersion, ReadsAsFoundationsFloatValue) {
    struct Case {
        const char* text;
        float value;
    } cases[] = {{"5.1.1", 5.1f}, {"6.0", 6.0f}, {"abc", 0.0f}, {"", 0.0f}, {" 7.1", 7.1f},
                 {"10", 10.0f},   {"inf", 0.0f}, {"0x10", 0.0f}, {"6.0beta", 6.0f}};
    // Leading whitespace is skipped and reading stops at the first character that cannot continue
    // a decimal number, so "5.1.1" is 5.1 and "6.0beta" is 6. "inf", "0x10" and text without
    // digits give 0.
    for (const auto& c : cases) EXPECT_EQ(NSString(c.text).floatValue(), c.value) << c.text;
}

TEST_F(ShellTest, LaunchBuildsTheWindowAndTheEngineViewPerSystemVersionThenStartsThePlatform) {
    struct Case {
        const char* version;
        bool rootViewController;
    } cases[] = {{"5.1.1", false}, {"6.0", true}, {"abc", false}};
    // "6.0" gets a root view controller on the window, while "5.1.1" and "abc" (which reads as 0)
    // do not. In every case the root controller's view is the window's single subview.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        UIDevice::currentDevice()->setSystemVersion(c.version);
        application->setStatusBarHidden(false);
        int launches = s_application.launches;
        launch();
        // Each pass launches again, so the launch count rises by exactly one per version.
        EXPECT_EQ(s_application.launches, launches + 1);

        UIWindow* window = application->keyWindow();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->frame().size.width, 640);
        EXPECT_EQ(window->frame().size.height, 1136);
        EXPECT_EQ(window->rootViewController() != nullptr, c.rootViewController);
        ASSERT_EQ(window->subviews().size(), 1u);
        auto* root = dynamic_cast<RootViewController*>(window->subviews()[0]->viewController());
        ASSERT_NE(root, nullptr);
        EXPECT_TRUE(root->wantsFullScreenLayout());
        EXPECT_TRUE(application->isStatusBarHidden());

        auto* eaglView = dynamic_cast<CCEAGLView*>(root->view().get());
        ASSERT_NE(eaglView, nullptr);
        EXPECT_EQ(eaglView->pixelFormat(), kEAGLColorFormatRGBA8);
        EXPECT_EQ(eaglView->depthFormat(), 0x88F0u);
        EXPECT_FALSE(eaglView->preserveBackbuffer());
        EXPECT_FALSE(eaglView->multiSampling());
        EXPECT_EQ(eaglView->numberOfSamples(), 0u);
        EXPECT_TRUE(eaglView->isMultipleTouchEnabled());

        GLView* glview = Director::getInstance()->getOpenGLView();
        ASSERT_NE(glview, nullptr);
        EXPECT_EQ(glview->getEAGLView(), eaglView);
        EXPECT_TRUE(glview->getFrameSize().equals(Size(640, 1136)));
    }
    // the platform started after the engine's launch, not before it
    EXPECT_FALSE(s_application.analyticsStartedAtFirstLaunch);
    EXPECT_NE(readFile(dir / "home/Library/Analytics/events.jsonl").find("7C3B18D4F2A65E09B7D41C8E2F6A3B95"),
              std::string::npos);
}

TEST_F(ShellTest, EachActivationLeavesOneReminderDueADayLaterAndClearsTheBadge) {
    launch();
    application->setApplicationIconBadgeNumber(7);
    application->sendToBackground();
    // Time moves on while in the background, so the due date must come from the clock at
    // activation: now plus 86400 seconds.
    now += 3600.5;
    application->bringToForeground();
    EXPECT_EQ(application->applicationIconBadgeNumber(), 0);

    auto scheduled = application->scheduledLocalNotifications();
    ASSERT_EQ(scheduled.size(), 1u);
    const UILocalNotification& reminder = scheduled[0];
    ASSERT_TRUE(reminder.fireDate().has_value());
    EXPECT_EQ(reminder.fireDate()->timeIntervalSince1970(), now + 86400.0);
    ASSERT_TRUE(reminder.timeZone().has_value());
    EXPECT_EQ(reminder.timeZone()->name(), NSTimeZone::defaultTimeZone().name());
    EXPECT_EQ(reminder.repeatInterval(), 16u);
    EXPECT_EQ(reminder.alertBody(), kBody);
    EXPECT_EQ(reminder.alertAction(), kAction);
    EXPECT_EQ(reminder.soundName(), "UILocalNotificationDefaultSoundName");
    EXPECT_EQ(reminder.applicationIconBadgeNumber(), 1);

    // the store outlives the process and holds the same
    auto stored = LocalNotificationStore(dir / "home/Library/LocalNotifications.store").load();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]->alertBody(), kBody);
    EXPECT_EQ(stored[0]->fireDate()->timeIntervalSince1970(), now + 86400.0);
}

TEST_F(ShellTest, TheActionComesFromTheBundlesStringsTable) {
    // The strings file has a block comment and a line comment around the single entry. Its key is
    // the default action, so the translated value replaces it.
    writeFile(dir / "game/Localizable.strings",
              "/* the reminder */\n\"" + std::string(kAction) + "\" = \"Take a look\";\n// done\n");
    NSBundle::mainBundle()->setBundlePath(dir / "game");
    controller = std::make_unique<AppController>();
    controller->addNotification();
    EXPECT_EQ(application->scheduledLocalNotifications().at(0).alertAction(), "Take a look");

    testing::internal::CaptureStdout();
    // A truncated entry makes the file unreadable: a message is printed and the action falls back
    // to the untranslated key.
    writeFile(dir / "game/Localizable.strings", "\"broken\" = ");
    NSBundle::mainBundle()->setBundlePath(dir / "game");
    controller->addNotification();
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Localizable.strings is damaged"), std::string::npos);
    EXPECT_EQ(application->scheduledLocalNotifications().at(0).alertAction(), kAction);
}

TEST_F(ShellTest, LifecycleMessagesReachTheEngineInTheSystemsOrder) {
    launch();
    EXPECT_FALSE(Director::getInstance()->isPaused());
    unsigned purges = Director::getInstance()->getPurgeCount();
    application->sendToBackground();
    EXPECT_TRUE(Director::getInstance()->isPaused());
    application->bringToForeground();
    EXPECT_FALSE(Director::getInstance()->isPaused());
    application->receiveMemoryWarning();
    EXPECT_EQ(Director::getInstance()->getPurgeCount(), purges + 1);
    // the scripts hear of the foreground before the director resumes
    EXPECT_EQ(s_application.events, (std::vector<std::string>{"background paused", "foreground paused"}));

    // out of turn: nothing reaches the engine
    testing::internal::CaptureStdout();
    // A second foreground while already active is only logged and adds no event.
    application->bringToForeground();
    EXPECT_NE(testing::internal::GetCapturedStdout().find("foreground: "), std::string::npos);
    EXPECT_EQ(s_application.events.size(), 2u);
}

TEST_F(ShellTest, RootViewControllerAnswersAndTurnsAsTheSystemVersionAsks) {
    RootViewController root;
    EXPECT_FALSE(root.shouldAutorotateToInterfaceOrientation(UIInterfaceOrientationPortrait));
    EXPECT_FALSE(root.shouldAutorotateToInterfaceOrientation(UIInterfaceOrientationPortraitUpsideDown));
    EXPECT_TRUE(root.shouldAutorotateToInterfaceOrientation(UIInterfaceOrientationLandscapeLeft));
    EXPECT_TRUE(root.shouldAutorotateToInterfaceOrientation(UIInterfaceOrientationLandscapeRight));
    EXPECT_EQ(root.supportedInterfaceOrientations(), 26u);
    EXPECT_TRUE(root.shouldAutorotate());
    EXPECT_TRUE(root.prefersStatusBarHidden());

    struct Turn {
        const char* version;
        UIInterfaceOrientation to;
        bool turns;
    } turns[] = {
        {"5.1.1", UIInterfaceOrientationLandscapeLeft, true},  {"5.1.1", UIInterfaceOrientationPortrait, false},
        {"7.1", UIInterfaceOrientationLandscapeRight, true},   {"7.1", UIInterfaceOrientationPortrait, true},
        {"7.1", UIInterfaceOrientationPortraitUpsideDown, false},
    };
    for (const auto& t : turns) {
        SCOPED_TRACE(std::string(t.version) + " " + UIInterfaceOrientationName(t.to));
        UIDevice::currentDevice()->setSystemVersion(t.version);
        // The screen starts in the opposite kind of orientation, so every attempted turn is a real
        // change.
        UIScreen::mainScreen()->setOrientation(t.to == UIInterfaceOrientationPortrait ? UIInterfaceOrientationLandscapeLeft
                                                                                     : UIInterfaceOrientationPortrait);
        launch();
        // Launch events are cleared so only the turn's own events are compared.
        s_application.events.clear();
        testing::internal::CaptureStdout();
        application->turnTo(t.to);
        std::string console = testing::internal::GetCapturedStdout();
        if (t.turns) {
            bool landscape = UIInterfaceOrientationIsLandscape(t.to);
            // A landscape turn swaps the frame, e.g. 640x1136 is reported as 1136x640.
            EXPECT_EQ(s_application.events,
                      std::vector<std::string>{landscape ? "size 1136x640" : "size 640x1136"});
            EXPECT_EQ(UIScreen::mainScreen()->orientation(), t.to);
        } else {
            EXPECT_TRUE(s_application.events.empty());
            EXPECT_NE(console.find("rotate: the application does not turn to"), std::string::npos) << console;
        }
    }
}

TEST_F(ShellTest, ATurnBeforeTheEngineHasAnEngineViewSendsNoSizeChange) {
    RootViewController root;
    // First there is no GL view; after the next line there is one made from a rect, with no EAGL
    // view. Neither rotation may send a size change.
    root.didRotateFromInterfaceOrientation(UIInterfaceOrientationPortrait);  // no GL view at all
    Director::getInstance()->setOpenGLView(GLView::createWithRect("Tolvo", Rect(0, 0, 640, 960)));
    root.didRotateFromInterfaceOrientation(UIInterfaceOrientationPortrait);  // a GL view without one
    EXPECT_TRUE(s_application.events.empty());
}

TEST_F(ShellTest, DueNotificationsAreDeliveredAsTheSystemDoesAndRepeatingOnesMoveOn) {
    // Each notification uses UTC and badge 1; repeat 0 means it fires once.
    auto make = [&](double fire, unsigned repeat, const std::string& body) {
        auto n = UILocalNotification::create();
        n->setFireDate(NSDate::dateWithTimeIntervalSince1970(fire));
        n->setTimeZone(NSTimeZone::timeZoneWithName("UTC"));
        n->setRepeatInterval(repeat);
        n->setAlertBody(body);
        n->setApplicationIconBadgeNumber(1);
        return n;
    };
    application->cancelAllLocalNotifications();
    application->scheduleLocalNotification(*make(now + 10, NSDayCalendarUnit, "daily"));
    application->scheduleLocalNotification(*make(now + 20, 0, "once"));

    launch();  // active: the launch's own reminder replaces them
    application->cancelAllLocalNotifications();
    application->scheduleLocalNotification(*make(now + 10, NSDayCalendarUnit, "daily"));
    application->scheduleLocalNotification(*make(now + 20, 0, "once"));
    testing::internal::CaptureStdout();
    application->fireDueLocalNotifications();  // nothing due yet
    // Now is 15 seconds past the start: "daily" (+10) is due and "once" (+20) is not. The
    // repeating one moves past now, so both remain.
    now += 15;
    application->fireDueLocalNotifications();
    std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(console, "notification: daily\n");
    EXPECT_EQ(application->applicationIconBadgeNumber(), 0);  // in the foreground: no badge
    auto left = application->scheduledLocalNotifications();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_GT(left[0].fireDate()->timeIntervalSince1970(), now);

    // in the background the system shows it and sets the badge; the one-off goes
    application->sendToBackground();
    // Now is 25 seconds past the start, so "once" comes due. It is shown by the system, sets the
    // badge and is removed, leaving one.
    now += 10;
    testing::internal::CaptureStdout();
    application->fireDueLocalNotifications();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "notification: once (shown by the system)\n");
    EXPECT_EQ(application->applicationIconBadgeNumber(), 1);
    EXPECT_EQ(application->scheduledLocalNotifications().size(), 1u);
    // Restores the active state for the tests that follow.
    application->bringToForeground();
}

TEST_F(ShellTest, ADamagedStoreReadsAsNoneAndIsReplacedAtTheNextScheduling) {
    std::string path = dir / "home/Library/LocalNotifications.store";
    // The damage covers: bytes that are not the store at all, a row with too few fields, a last
    // row missing its newline, and a date out of range.
    for (const std::string& damage : {std::string("\x01\x02garbage"), std::string("tolvo-local-notifications 1\nx\ty\n"),
                                      std::string("tolvo-local-notifications 1\n1\tUTC\t16\tbody\t\t\t1"),
                                      std::string("tolvo-local-notifications 1\n-1e300\tUTC\t16\tbody\t\t\t1\n")}) {
        writeFile(path, damage);
        NSSetHomeDirectory(dir / "elsewhere");
        application->scheduledLocalNotifications();  // away from the damaged one
        NSSetHomeDirectory(dir / "home");
        testing::internal::CaptureStdout();
        EXPECT_TRUE(application->scheduledLocalNotifications().empty());
        // Each damaged file logs a "notifications: " message and reads as empty; the next
        // addNotification rewrites the store with one entry.
        EXPECT_NE(testing::internal::GetCapturedStdout().find("notifications: "), std::string::npos);
        controller = std::make_unique<AppController>();
        controller->addNotification();
        EXPECT_EQ(LocalNotificationStore(path).load().size(), 1u);
    }
}
