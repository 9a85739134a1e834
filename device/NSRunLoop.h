#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <vector>

class CADisplayLink;
class DeviceConsole;

// The main thread's loop: fires the display links when their frames are due, lets its
// observers look at each turn, and in between waits on the console.
class NSRunLoop {
public:
    using Clock = std::chrono::steady_clock;

    static NSRunLoop* mainRunLoop();

    // Turns until `stop`, or until the frame limit is reached. A stop that came before
    // (a signal during the launch) ends it at once.
    void run();
    // Turns until `limit` (at least once), or until `stop`.
    void runUntilDate(Clock::time_point limit);
    // Ends the run at once. Safe from a signal handler.
    void stop();

    void setConsole(DeviceConsole* console) { _console = console; }
    // Frames from now on; 0: none. Frames are the display links' (or 30 a second while
    // none is running).
    void setFrameLimit(unsigned long frames) {
        _frameLimit = frames;
        _frames = 0;
    }
    void addObserver(std::function<void()> observer) { _observers.push_back(std::move(observer)); }

    // CADisplayLink's side.
    void addDisplayLink(CADisplayLink* link);
    void removeDisplayLink(CADisplayLink* link);

private:
    NSRunLoop();
    // One turn; true when the frame limit has been reached.
    bool turn(Clock::time_point limit);
    bool countFrame();

    std::atomic<bool> _stopped{false};
    int _wake[2] = {-1, -1};
    DeviceConsole* _console = nullptr;
    unsigned long _frameLimit = 0;
    unsigned long _frames = 0;
    Clock::time_point _idleFrame;
    std::vector<CADisplayLink*> _links;
    std::vector<std::function<void()>> _observers;
};
