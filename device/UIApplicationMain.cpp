/*
 * Starts the device and runs it. It registers command-line options and console commands, parses
 * the arguments, checks the folders, runs the host's preparation, and makes the named delegate.
 * The delegate is tied to the shared application, launched, and then the main run loop runs until
 * it stops. Option handlers write into one Settings record or straight into device singletons.
 * Each failure before the loop prints one line to standard error and returns 2, while help prints
 * usage and returns 0.
 */
#include "device/UIApplicationMain.h"

#include <errno.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "device/DeviceConsole.h"
#include "device/DeviceOptions.h"
#include "device/NSBundle.h"
#include "device/NSDate.h"
#include "device/NSPathUtilities.h"
#include "device/NSRunLoop.h"
#include "device/NSTimeZone.h"
#include "device/Reachability.h"
#include "device/UIApplication.h"
#include "device/UIDevice.h"
#include "device/UIPasteboard.h"
#include "device/UIScreen.h"
#include "libs/console/ConsoleLine.h"

namespace {

// What the options gather for the start: the bundle path, the home (empty means the default), and
// the frame limit (0 unless --frames gave a number above 0).
struct Settings {
    std::string bundle = ".";
    std::string home;
    unsigned long frames = 0;
};

// Kept in a function-local static, so it can be set before UIApplicationMain runs.
std::function<bool(std::string*)>& preparation() {
    static std::function<bool(std::string*)> s_preparation;
    return s_preparation;
}

// Example: with XDG_DATA_HOME=/data, the result is /data/tolvo. Without it, HOME=/u gives
// /u/.local/share/tolvo. With neither set, the result is ./.local/share/tolvo, which is relative
// and later made absolute.
std::string defaultHome() {
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) return std::string(data) + "/tolvo";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.local/share/tolvo";
}

bool parseWhole(const std::string& text, unsigned long max, unsigned long* value) {
    // The first character must be a digit because strtoul would otherwise accept leading spaces or
    // a minus sign and wrap. For example, "-5" fails here, while "12x" fails below on the leftover
    // character, and "0" fails as zero.
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    char* end = nullptr;
    errno = 0;
    unsigned long v = std::strtoul(text.c_str(), &end, 10);
    // A range error sets errno, so a number too large for unsigned long fails, as does any value
    // above max.
    if (errno || *end || v == 0 || v > max) return false;
    *value = v;
    return true;
}

// The handlers keep the settings pointer, so the record must outlive the parse; UIApplicationMain
// keeps it static.
void addOptions(Settings* settings) {
    DeviceOptions::add("--root", "GAME", "the game folder, the application's bundle, holding src/main.lua "
                       "(default: the current directory)",
                       [settings](const std::string& value, std::string*) {
                           settings->bundle = value;
                           return true;
                       });
    DeviceOptions::add("--home", "HOME", "the application's home; its Documents/ is the writable path "
                       "(default: $XDG_DATA_HOME/tolvo or ~/.local/share/tolvo)",
                       [settings](const std::string& value, std::string*) {
                           settings->home = value;
                           return true;
                       });
    DeviceOptions::add("--frames", "N", "stop after N frames",
                       [settings](const std::string& value, std::string* error) {
                           // On failure the frame count keeps its last value.
                           if (parseWhole(value, ULONG_MAX, &settings->frames)) return true;
                           *error = "--frames needs a whole number above 0, not '" + console::escaped(value) + "'";
                           return false;
                       });
    DeviceOptions::add("--system-version", "TEXT", "the system version the device reports (default 7.1)",
                       [](const std::string& value, std::string*) {
                           UIDevice::currentDevice()->setSystemVersion(value);
                           return true;
                       });
    DeviceOptions::add("--screen", "WxH", "the screen's size in pixels, held upright (default 640x1136)",
                       [](const std::string& value, std::string* error) {
                           // Example: "640x1136" splits at 3 into "640" and "1136". "640x" leaves
                           // an empty height and fails. With INT_MAX as the bound, the later casts
                           // to int keep the value.
                           size_t x = value.find('x');
                           unsigned long width = 0, height = 0;
                           if (x == std::string::npos || !parseWhole(value.substr(0, x), INT_MAX, &width) ||
                               !parseWhole(value.substr(x + 1), INT_MAX, &height)) {
                               *error = "--screen needs WIDTHxHEIGHT, two whole numbers above 0, not '" + console::escaped(value) + "'";
                               return false;
                           }
                           UIScreen::mainScreen()->setPortraitSize(static_cast<int>(width), static_cast<int>(height));
                           return true;
                       });
    DeviceOptions::add("--network", "NETWORK", "the device's network: none, wifi or cellular (default wifi)",
                       [](const std::string& value, std::string* error) {
                           auto network = Reachability::networkNamed(value);
                           if (!network) {
                               *error = "--network needs none, wifi or cellular, not '" + console::escaped(value) + "'";
                               return false;
                           }
                           Reachability::setNetwork(*network);
                           return true;
                       });
}

// A command that takes no arguments.
void addPlainCommand(const char* name, const char* usage, std::function<void()> action) {
    // The name is a string literal, so capturing the pointer stays valid for the whole run.
    DeviceConsole::addCommand(name, usage, [name, action = std::move(action)](const std::vector<std::string>& args) {
        if (!args.empty()) {
            console::line(name, "takes no arguments");
            return;
        }
        action();
    });
}

// Prints one console line per scheduled notification, then the badge, for the notifications
// command.
void listNotifications() {
    UIApplication* application = UIApplication::sharedApplication();
    for (const auto& n : application->scheduledLocalNotifications()) {
        NSTimeZone zone = n.timeZone() ? *n.timeZone() : NSTimeZone::defaultTimeZone();
        // A missing time zone shows the default zone, and a missing fire date shows as "now",
        // matching how firing treats them.
        std::string fire = n.fireDate() ? zone.iso8601StringFromDate(*n.fireDate()) : "now";
        // 0 prints none, the day unit prints day, and any other unit prints as its number.
        std::string repeat = n.repeatInterval() == 0                   ? "none"
                             : n.repeatInterval() == NSDayCalendarUnit ? "day"
                                                                       : std::to_string(n.repeatInterval());
        console::line("notifications", "fire " + fire + " (" + zone.name() + "), repeat " + repeat + ", body \"" +
                                           n.alertBody() + "\", action \"" + n.alertAction() + "\", sound " +
                                           n.soundName() + ", badge " + std::to_string(n.applicationIconBadgeNumber()));
    }
    console::line("notifications", "application icon badge " + std::to_string(application->applicationIconBadgeNumber()));
}

// All commands act on the one shared application, captured at registration.
void addCommands() {
    UIApplication* application = UIApplication::sharedApplication();
    addPlainCommand("background", "background             the application resigns active and enters the background",
                    [application] { application->sendToBackground(); });
    addPlainCommand("foreground", "foreground             the application enters the foreground and becomes active",
                    [application] { application->bringToForeground(); });
    addPlainCommand("memory-warning", "memory-warning         memory runs low",
                    [application] { application->receiveMemoryWarning(); });
    DeviceConsole::addCommand(
        "rotate", "rotate ORIENTATION     turn the device: portrait, portrait-upside-down, landscape-left, landscape-right",
        [application](const std::vector<std::string>& args) {
            UIInterfaceOrientation orientation{};
            if (args.size() != 1 || !UIInterfaceOrientationFromName(args[0], &orientation)) {
                console::line("rotate", "needs one of portrait, portrait-upside-down, landscape-left, landscape-right");
                return;
            }
            application->turnTo(orientation);
        });
    addPlainCommand("notifications", "notifications          list the scheduled local notifications and the badge",
                    listNotifications);
    DeviceConsole::addLineCommand("clipboard", "clipboard TEXT         the rest of the line, as typed, goes on the clipboard",
                                  [](const std::string& text) {
                                      // The clipboard is cleared only by clipboard-clear, so empty
                                      // text is refused here.
                                      if (text.empty()) {
                                          console::line("clipboard", "needs the text (clipboard-clear empties it)");
                                          return;
                                      }
                                      UIPasteboard::generalPasteboard().setString(text);
                                  });
    addPlainCommand("clipboard-clear", "clipboard-clear        the clipboard holds no text any more",
                    [] { UIPasteboard::generalPasteboard().setString(std::nullopt); });
    DeviceConsole::addCommand("network", "network NETWORK        the device's network changes: none, wifi or cellular",
                              [](const std::vector<std::string>& args) {
                                  // Anything but exactly one known name is refused and leaves the
                                  // network as it was.
                                  auto network = args.size() == 1 ? Reachability::networkNamed(args[0]) : std::nullopt;
                                  if (!network) {
                                      console::line("network", "needs one of none, wifi, cellular");
                                      return;
                                  }
                                  Reachability::setNetwork(*network);
                              });
    // The delegate hears of termination before the loop is told to stop, so it runs while the
    // device is still up.
    addPlainCommand("quit", "quit                   the application terminates and the host ends", [application] {
        application->terminate();
        NSRunLoop::mainRunLoop()->stop();
    });
}

// Prints the program's short name and the message on standard error; 2 is the start's failure
// status.
int fail(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, message.c_str());
    return 2;
}

bool makeDirectories(const std::string& path, std::string* error) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    // create_directories reports no error for a path that already exists, so the directory check
    // also catches a path held by a plain file.
    if (ec || !std::filesystem::is_directory(path)) {
        *error = "can not create the directory " + path + (ec ? " (" + ec.message() + ")" : "");
        return false;
    }
    return true;
}

// The bundle and the home, as absolute paths; the home with its Documents/ and Library/.
bool setUpFolders(const Settings& settings, std::string* error) {
    std::error_code ec;
    // The bundle must already exist; unlike the home, it is never created.
    if (!std::filesystem::is_directory(settings.bundle, ec)) {
        *error = "the game folder " + settings.bundle + " does not exist";
        return false;
    }
    NSBundle::mainBundle()->setBundlePath(std::filesystem::absolute(settings.bundle, ec).lexically_normal().string());
    // An empty --home means the default home.
    std::string home = settings.home.empty() ? defaultHome() : settings.home;
    // Example: "/h/" stays "/h/" after normalising and is trimmed to "/h", so the joined paths
    // never hold "//". A lone "/" is kept.
    home = std::filesystem::absolute(home, ec).lexically_normal().string();
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    // Library/Preferences is created along with Library, so both needed folders exist before the
    // home is published.
    if (!makeDirectories(home + "/Documents", error) || !makeDirectories(home + "/Library/Preferences", error))
        return false;
    NSSetHomeDirectory(home);
    return true;
}

}  // namespace

void UIApplicationSetPreparation(std::function<bool(std::string* error)> function) {
    preparation() = std::move(function);
}

// Options and commands are registered before the parse, because parsing runs option handlers and
// help prints the console's usage.
int UIApplicationMain(int argc, char** argv, const char* principalClassName, const char* delegateClassName) {
    // Static, because the option handlers keep a pointer to it.
    static Settings settings;
    addOptions(&settings);
    addCommands();

    bool help = false;
    std::string error;
    // Option handlers have already changed the device by the time a later option fails.
    if (!DeviceOptions::parse(argc, argv, &help, &error)) return fail(error);
    if (help) {
        std::printf("usage: %s [options]\n%sconsole commands, one a line on standard input:\n%s",
                    program_invocation_short_name, DeviceOptions::usage().c_str(), DeviceConsole::usage().c_str());
        return 0;
    }
    // Only the default application class exists, so any name given here is refused.
    if (principalClassName) return fail(std::string("no application class named '") + principalClassName + "'");
    if (!setUpFolders(settings, &error)) return fail(error);
    // Preparation runs after the bundle and home are set, and before any delegate exists.
    if (preparation() && !preparation()(&error)) return fail(error);
    auto delegate = UIApplicationDelegate::instantiate(delegateClassName ? delegateClassName : "");
    if (!delegate)
        return fail(std::string("no application delegate class named '") + (delegateClassName ? delegateClassName : "") +
                    "'");

    UIApplication* application = UIApplication::sharedApplication();
    // The application holds a plain pointer; the delegate is owned here and is unset before it is
    // destroyed on return.
    application->setDelegate(delegate.get());
    NSRunLoop* runLoop = NSRunLoop::mainRunLoop();
    // The console lives in this frame, so the run loop gives it up before returning.
    DeviceConsole console(STDIN_FILENO);
    runLoop->setConsole(&console);
    runLoop->setFrameLimit(settings.frames);
    // Due notifications are fired each time the run loop calls its observers.
    runLoop->addObserver([application] { application->fireDueLocalNotifications(); });

    // Launch and becoming active happen before the loop runs, so the delegate is active when the
    // first frame comes.
    application->finishLaunching();
    runLoop->run();

    runLoop->setConsole(nullptr);
    application->setDelegate(nullptr);
    return 0;
}
