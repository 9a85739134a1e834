// tolvo: the desktop entry of the game host.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/AppDelegate.h"
#include "app/HostConsole.h"
#include "app/HostSetup.h"
#include "engine/Application.h"
#include "engine/Director.h"
#include "engine/EventDispatcher.h"
#include "engine/lua/LuaEngine.h"
#include "libs/stoprequest/StopRequest.h"

// The engine application. Built before any other static object of the host, so it is
// destroyed after them all.
AppDelegate s_appDelegate __attribute__((init_priority(101)));

namespace {

const char kUsage[] =
    "usage: tolvo [--root GAME] [--home HOME] [--frames N]\n"
    "  --root GAME   the game folder, holding src/main.lua (default: the current directory)\n"
    "  --home HOME   the application's home; its Documents/ is the writable path\n"
    "                (default: $XDG_DATA_HOME/tolvo or ~/.local/share/tolvo)\n"
    "  --frames N    stop after N frames\n"
    "console commands: background, foreground, key-press N, key-release N, quit,\n"
    "  account login NAME, account logout (the player on the account kit's screens)\n";

int fail(const char* format, const std::string& what) {
    std::fprintf(stderr, "tolvo: ");
    std::fprintf(stderr, format, what.c_str());
    std::fprintf(stderr, "\n");
    return 2;
}

void onSignal(int) {
    stoprequest::request();
    if (auto* app = cocos2d::Application::getInstance()) app->quit();
}

bool parseCount(const std::string& text, long min, long max, long* value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text.c_str(), &end, 10);
    if (errno || *end || v < min || v > max) return false;
    *value = v;
    return true;
}

std::string defaultHome() {
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) return std::string(data) + "/tolvo";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.local/share/tolvo";
}

void dispatchKey(const std::vector<std::string>& args, bool pressed) {
    long code = 0;
    if (args.size() != 1 || !parseCount(args[0], INT32_MIN, INT32_MAX, &code)) {
        std::printf("tolvo: usage: %s N (an integer key code)\n", pressed ? "key-press" : "key-release");
        std::fflush(stdout);
        return;
    }
    cocos2d::EventKeyboard event(static_cast<cocos2d::EventKeyboard::KeyCode>(code), pressed);
    cocos2d::Director::getInstance()->getEventDispatcher()->dispatchEvent(&event);
}

}  // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);  // console lines reach a pipe as they are written
    // First of all, so that a stop asked for during start-up is not lost.
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // Started with a standard stream closed, the next file opened would take its number
    // and be read as console commands or written over with console lines.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);

    HostOptions options;
    options.root = ".";
    options.home = defaultHome();
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg != "--root" && arg != "--home" && arg != "--frames") return fail("unknown option '%s' (see --help)", arg);
        if (i + 1 >= argc) return fail("%s needs a value", arg);
        std::string value = argv[++i];
        if (arg == "--root") {
            options.root = value;
        } else if (arg == "--home") {
            options.home = value;
        } else {
            long frames = 0;
            if (!parseCount(value, 1, LONG_MAX, &frames)) return fail("--frames needs a whole number above 0, not '%s'", value);
            options.frames = static_cast<unsigned long>(frames);
        }
    }

    std::string error;
    if (!prepareHost(options, &error)) return fail("%s", error);

    auto* app = cocos2d::Application::getInstance();
    HostConsole console(STDIN_FILENO);
    console.addCommand("background", [app](const std::vector<std::string>&) { app->applicationDidEnterBackground(); });
    console.addCommand("foreground", [app](const std::vector<std::string>&) { app->applicationWillEnterForeground(); });
    console.addCommand("key-press", [](const std::vector<std::string>& args) { dispatchKey(args, true); });
    console.addCommand("key-release", [](const std::vector<std::string>& args) { dispatchKey(args, false); });
    console.addCommand("quit", [app](const std::vector<std::string>&) { app->quit(); });
    addHostCommands(console);

    app->setWaitFunction([&console](auto deadline) { console.waitUntil(deadline); });
    app->setLaunchedCallback([](bool) { startPlatformServices(); });
    app->setFrameLimit(options.frames);
    int status = app->run();
    cocos2d::LuaEngine::destroyInstance();
    if (status != 0) {
        std::fprintf(stderr, "tolvo: the entry script src/main.lua failed\n");
        return 1;
    }
    return 0;
}
