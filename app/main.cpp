// tolvo: the process entry. It hands the main thread to the device, as on the phone.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "app/AppDelegate.h"
#include "app/HostSetup.h"
#include "device/NSRunLoop.h"
#include "device/UIApplicationMain.h"
#include "engine/Application.h"
#include "engine/AutoreleasePool.h"
#include "engine/lua/LuaEngine.h"
#include "engine/lua/LuaStack.h"
#include "libs/stoprequest/StopRequest.h"

// The engine application. Built before any other static object of the host, so it is
// destroyed after them all.
AppDelegate s_appDelegate __attribute__((init_priority(101)));

namespace {

pthread_t s_mainThread;
volatile sig_atomic_t s_stopSignals = 0;

// The first SIGINT or SIGTERM ends the host cleanly: a script that runs now is
// interrupted, long work sees the stop request, and the run loop ends. A second one,
// for a script that runs on regardless, ends the host at once.
void onStopSignal(int signal) {
    // The script and the run loop belong to the main thread; a worker that took the
    // signal hands it on.
    if (!pthread_equal(pthread_self(), s_mainThread)) {
        pthread_kill(s_mainThread, signal);
        return;
    }
    if (s_stopSignals) _exit(128 + signal);
    s_stopSignals = 1;
    stoprequest::request();
    cocos2d::LuaStack::interrupt();
    NSRunLoop::mainRunLoop()->stop();
}

void installStopSignals() {
    s_mainThread = pthread_self();
    NSRunLoop::mainRunLoop();  // made here, before a signal handler can reach it
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);  // console lines reach a pipe as they are written
    // Started with a standard stream closed, the next file opened would take its number
    // and be read as console commands or written over with console lines.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    installStopSignals();
    // Past the file size limit a write fails (EFBIG) like any other failed write, and the
    // store that made it says so, instead of the host being killed.
    signal(SIGXFSZ, SIG_IGN);
    registerHost();

    int status = UIApplicationMain(argc, argv, nullptr, "AppController");
    // The engine's pool stands for the phone entry's autorelease pool, released once the
    // application has ended: what was autoreleased after the last frame (by an entry script
    // that failed, or before a quit that came before the first frame) goes now, while the
    // scripts' state that names it is still there.
    cocos2d::AutoreleasePool::getInstance()->clear();
    if (status != 0) return status;
    bool failed = cocos2d::Application::getInstance()->launchFailed();
    cocos2d::LuaEngine::destroyInstance();
    if (failed) {
        std::fprintf(stderr, "tolvo: the entry script src/main.lua failed\n");
        return 1;
    }
    return 0;
}
