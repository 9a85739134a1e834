// Figures of the idle host: CPU use at 30 frames per second, frame pacing, start-up time;
// and its peak memory and end with something other than a store in every store's place.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "device/NSRunLoop.h"
#include "engine/Application.h"
#include "engine/Director.h"
#include "engine/Scheduler.h"
#include "tests/support/TestSupport.h"

using Clock = std::chrono::steady_clock;

namespace {

// Starts the host on the given root and home with its input read from /dev/null, and puts the
// descriptor of its output that testsupport::spawnProgram hands back in *out. This function closes
// its own /dev/null descriptor as soon as the spawn call returns.
pid_t spawnHost(const std::string& root, const std::string& home, int* out) {
    int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    pid_t pid = testsupport::spawnProgram({TOLVO_BINARY, "--root", root, "--home", home}, input, out);
    ::close(input);
    return pid;
}

// Reads until the marker line arrives.
bool waitForLine(int fd, const std::string& marker) {
    std::string seen;
    char buffer[4096];
    // Bytes pile up across reads, so a marker split between two reads is still found. The loop
    // returns false when the output ends (read gives 0) or fails (-1). Bytes that arrived after
    // the marker are dropped along with `seen`.
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
        seen.append(buffer, static_cast<size_t>(n));
        if (seen.find(marker) != std::string::npos) return true;
    }
    return false;
}

// CPU time of a process so far, in seconds (the scheduler's own count, in nanoseconds).
double cpuSeconds(pid_t pid) {
    // strtod stops at the first space, so only the first field of schedstat is read. For example,
    // "123456789 4567 89" gives 0.123456789 s. An empty file gives 0.
    std::string stat = testsupport::readFile("/proc/" + std::to_string(pid) + "/schedstat");
    return std::strtod(stat.c_str(), nullptr) / 1e9;
}

// The script prints "idle ready" and then leaves the host running its frames. What is measured is
// the CPU the host spends with nothing to do.
void idleCpu(const testsupport::TempDir& dir) {
    testsupport::writeFile(dir / "idle/src/main.lua", "print('idle ready')\n");
    int out = -1;
    pid_t pid = spawnHost(dir / "idle", dir / "home", &out);
    // The result is not checked: if the output ends first, the measurement still runs on whatever
    // the process is doing.
    waitForLine(out, "idle ready");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // past the first frames
    // CPU is taken as the difference of two samples around a 10 s sleep, so the start-up work
    // before the window is left out.
    double cpuBefore = cpuSeconds(pid);
    auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    double cpu = cpuSeconds(pid) - cpuBefore;
    double wall = std::chrono::duration<double>(Clock::now() - start).count();
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    ::close(out);
    // The percentage is CPU seconds over wall seconds. For example, 0.05 s over 10.00 s prints
    // 0.500%. The doubled %% prints a literal percent sign.
    std::printf("idle host at 30 fps: %.4f s CPU over %.2f s = %.3f%% of one core (target < 1%%)\n", cpu, wall,
                100.0 * cpu / wall);
}

// An application whose launch sets the director's frame interval to 1/30 s. The background and
// foreground hooks are left empty.
class PacedApplication : public cocos2d::Application {
public:
    bool applicationDidFinishLaunching() override {
        cocos2d::Director::getInstance()->setAnimationInterval(1.0 / 30);
        return true;
    }
    void applicationDidEnterBackground() override {}
    void applicationWillEnterForeground() override {}
};

// The engine's frames as the device's run loop drives them: a posted function notes each
// frame's time and posts itself again for the next.
void framePacing() {
    PacedApplication app;
    std::vector<Clock::time_point> frames;
    // Reserving more than the 302-frame limit means push_back does not reallocate inside the timed
    // callback.
    frames.reserve(400);
    auto* scheduler = cocos2d::Director::getInstance()->getScheduler();
    // `note` captures itself by reference, so each run records a timestamp and queues the same
    // function again for the next frame.
    std::function<void()> note = [&] {
        frames.push_back(Clock::now());
        scheduler->performFunctionInCocosThread(note);
    };
    scheduler->performFunctionInCocosThread(note);
    app.run();
    // The frame limit is set on the device's main run loop before run(), so run() comes back after
    // a bounded number of frames.
    NSRunLoop::mainRunLoop()->setFrameLimit(302);
    NSRunLoop::mainRunLoop()->run();
    // n recorded frames give n-1 intervals.
    std::vector<double> intervals;
    for (size_t i = 1; i < frames.size(); ++i)
        intervals.push_back(std::chrono::duration<double>(frames[i] - frames[i - 1]).count());
    double mean = std::accumulate(intervals.begin(), intervals.end(), 0.0) / intervals.size();
    auto [lo, hi] = std::minmax_element(intervals.begin(), intervals.end());
    // The deviation is |mean − 1/30| × 30 × 100. For example, a mean of 0.0334 s gives 0.0000667 ×
    // 30 × 100 = 0.200%.
    std::printf("frame interval over %zu frames: mean %.4f ms (target 33.3333 ms, off by %.3f%%, limit 1%%), "
                "min %.3f ms, max %.3f ms\n",
                intervals.size(), mean * 1e3, 100.0 * std::fabs(mean - 1.0 / 30) * 30, *lo * 1e3, *hi * 1e3);
}

// The script writes one line, flushes it and exits. Each run is timed from just before the spawn
// to the moment that line is read.
void startUp(const testsupport::TempDir& dir) {
    testsupport::writeFile(dir / "start/src/main.lua", "io.write('first line\\n') io.flush() os.exit(0)\n");
    std::vector<double> times;
    for (int i = 0; i < 20; ++i) {
        int out = -1;
        auto start = Clock::now();
        pid_t pid = spawnHost(dir / "start", dir / "home", &out);
        // The clock stops as soon as the marker is read, so the host's exit and the waitpid are
        // outside the timing.
        bool seen = waitForLine(out, "first line");
        auto end = Clock::now();
        ::close(out);
        ::waitpid(pid, nullptr, 0);
        // Runs whose output ended without the marker are dropped from the figures.
        if (seen) times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    // After sorting, front() is the minimum, back() the maximum and times[size/2] the median. With
    // 20 runs that is index 10, the upper of the two middle values.
    std::sort(times.begin(), times.end());
    double mean = std::accumulate(times.begin(), times.end(), 0.0) / times.size();
    std::printf("process start to the first line of src/main.lua over %zu runs: mean %.2f ms, min %.2f ms, "
                "median %.2f ms, max %.2f ms (target < 20 ms)\n",
                times.size(), mean, times.front(), times[times.size() / 2], times.back());
}

// The same thing in the place of every store the host reads or writes at start: how much
// memory the host takes at most, and how soon it ends after "quit".
void damagedStores(const testsupport::TempDir& dir) {
    testsupport::writeFile(dir / "stores/src/main.lua",
                           "local m = cc.AssetsManager:new('http://127.0.0.1:1/p.zip', 'http://127.0.0.1:1/v', '" +
                               dir / "storage" + "')\nprint('stores ready [' .. m:getVersion() .. ']')\n");
    // Five store paths, relative to the home given to the host.
    const char* places[] = {"Library/Preferences/UserDefault.store", "Library/LocalNotifications.store",
                            "Library/LocalNotifications.store.tmp", "Library/Analytics/events.jsonl",
                            "Library/AccountKit/accounts.sqlite3"};
    // Each entry puts one kind of file in all five places. "nothing" leaves them absent and serves
    // as the baseline.
    const struct {
        const char* name;
        std::function<void(const std::string&)> make;
    } damages[] = {
        {"nothing", [](const std::string&) {}},
        {"a 64 GB sparse file",
         [](const std::string& path) {
             testsupport::writeFile(path, "");
             // 64ULL << 30 is 68,719,476,736 bytes. resize_file extends the empty file to that
             // size without writing any data.
             std::filesystem::resize_file(path, 64ULL << 30);
         }},
        {"a link to /dev/zero", [](const std::string& path) { std::filesystem::create_symlink("/dev/zero", path); }},
        {"a FIFO", [](const std::string& path) { ::mkfifo(path.c_str(), 0644); }},
    };
    int n = 0;
    for (const auto& damage : damages) {
        // Each damage gets its own home, stores-home-1 to stores-home-4, so leftovers of one kind
        // never meet the next.
        const std::string home = dir / ("stores-home-" + std::to_string(++n));
        for (const char* place : places) {
            // The parent directories come first, because each make callback creates only the final
            // path component.
            std::filesystem::create_directories(std::filesystem::path(home + "/" + place).parent_path());
            damage.make(home + "/" + place);
        }
        int in = -1, out = -1;
        pid_t pid = testsupport::startProgram({TOLVO_BINARY, "--root", dir / "stores", "--home", home}, &in, &out);
        // A failed start ends the whole loop, so later damages are not measured.
        if (pid < 0) return;
        bool ready = waitForLine(out, "stores ready");
        // "quit" is sent even when the marker never came. The exit time is measured from just
        // before the write until wait4 returns.
        auto quit = Clock::now();
        ssize_t written = ::write(in, "quit\n", 5);
        (void)written;
        rusage usage{};
        int status = 0;
        ::wait4(pid, &status, 0, &usage);
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - quit).count();
        ::close(in);
        ::close(out);
        // A host ended by a signal reports status -1.
        std::printf("%s in every store's place: %s, host ended %.1f ms after quit with status %d, peak memory "
                    "%.1f MiB (limit 256 MiB)\n",
                    damage.name, ready ? "launched" : "NOT LAUNCHED", ms, WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                    usage.ru_maxrss / 1024.0);
        std::filesystem::remove_all(home);
    }
}

}  // namespace

// All parts share one temp dir, each using its own subdirectory. framePacing runs the engine
// inside this process, while the other three start the host binary as children.
int main() {
    testsupport::TempDir dir;
    damagedStores(dir);
    startUp(dir);
    framePacing();
    idleCpu(dir);
    return 0;
}
