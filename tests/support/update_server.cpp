// tolvo-update-server: a local update server on 127.0.0.1 for the demo and for manual
// runs. Serves GET /version (the version text) and GET /package.zip (a zip made at start
// from a folder). Prints "port N" once it listens; stops on SIGINT or SIGTERM.
#include <httplib.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/MemoryZip.h"

namespace {

// Printed only for --help or -h, on standard output with exit status 0; every option error goes
// through fail instead.
const char kUsage[] =
    "usage: tolvo-update-server --version TEXT --package-dir DIR [--port N]\n"
    "                           [--package-status CODE] [--corrupt-package]\n"
    "  --version TEXT         body of /version\n"
    "  --package-dir DIR      folder zipped into /package.zip (its contents at the zip's root)\n"
    "  --port N               port on 127.0.0.1 (default 0: any free port)\n"
    "  --package-status CODE  answer /package.zip with this status and no package (e.g. 404)\n"
    "  --corrupt-package      answer /package.zip with bytes that are not a zip file\n";

// Writes the message to standard error after the program's name and gives 2, the exit status main
// returns for every usage or startup error.
int fail(const std::string& message) {
    std::fprintf(stderr, "tolvo-update-server: %s\n", message.c_str());
    return 2;
}

// Accepts only a decimal number within [min, max] with nothing after it. For example, "80x" leaves
// end on 'x', "70000" is above a port's 65535, and an overflow sets errno; each of these fails and
// leaves *value untouched.
bool parseNumber(const std::string& text, long min, long max, long* value) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || errno || *end || v < min || v > max) return false;
    *value = v;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string version, packageDir;
    long port = 0, packageStatus = 200;
    bool haveVersion = false, corrupt = false;
    // Options may come in any order, and a repeated one overrides the earlier value. --help stops
    // the parse only if no earlier option has already failed.
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--corrupt-package") {
            corrupt = true;
            continue;
        }
        if (arg != "--version" && arg != "--package-dir" && arg != "--port" && arg != "--package-status")
            return fail("unknown option '" + arg + "' (see --help)");
        // Each remaining option takes the next argument as its value, so a trailing "--port" with
        // nothing after it fails here.
        if (i + 1 >= argc) return fail(arg + " needs a value");
        std::string value = argv[++i];
        if (arg == "--version") {
            version = value;
            haveVersion = true;
        } else if (arg == "--package-dir") {
            packageDir = value;
        } else if (arg == "--port") {
            if (!parseNumber(value, 0, 65535, &port)) return fail("--port needs a number from 0 to 65535");
        } else if (!parseNumber(value, 100, 599, &packageStatus)) {
            return fail("--package-status needs an HTTP status code");
        }
    }
    if (!haveVersion) return fail("--version is required (see --help)");
    // The folder must exist even with --corrupt-package, although that package never reads it.
    if (packageDir.empty() || !std::filesystem::is_directory(packageDir))
        return fail("--package-dir needs an existing folder");

    // The zip is built once at start, so later changes to the folder are not served. An empty
    // result means minizip failed.
    std::string package = corrupt ? std::string("this is not a zip file\n") : memoryzip::build(memoryzip::entriesOf(packageDir));
    if (package.empty()) return fail("could not build the package from " + packageDir);

    // Signals are taken by one thread that stops the server; the others never see them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Threads created later inherit this mask, so it must be set before the server or the stopper
    // start any thread.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    httplib::Server server;
    server.Get("/version", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(version, "text/plain");
    });
    server.Get("/package.zip", [&](const httplib::Request&, httplib::Response& res) {
        // Any status but 200 replaces the package, so "--package-status 200" behaves as if the
        // option were left out.
        if (packageStatus != 200) {
            res.status = static_cast<int>(packageStatus);
            res.set_content("no package here\n", "text/plain");
            return;
        }
        res.set_content(package, "application/zip");
    });

    // With port 0 the system picks a free port and bind_to_any_port returns its number. A fixed
    // port is kept only if its bind succeeded; otherwise bound is -1.
    int bound = port == 0 ? server.bind_to_any_port("127.0.0.1")
                          : (server.bind_to_port("127.0.0.1", static_cast<int>(port)) ? static_cast<int>(port) : -1);
    if (bound <= 0) return fail("can not listen on 127.0.0.1:" + std::to_string(port));
    std::printf("port %d\n", bound);
    // Flushed so that a parent reading through a pipe sees the port at once, not when the buffer
    // fills.
    std::fflush(stdout);

    std::thread stopper([&] {
        int signal = 0;
        // Returns once either blocked signal is pending. stop() then makes listen_after_bind
        // return in the main thread.
        sigwait(&signals, &signal);
        server.stop();
    });
    server.listen_after_bind();
    ::kill(::getpid(), SIGTERM);  // ends the stopper when the server ended by itself
    stopper.join();
    return 0;
}
