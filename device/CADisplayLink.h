#pragma once

#include <chrono>
#include <functional>
#include <memory>

class NSRunLoop;

// Calls its target in step with the screen's refreshes (60 a second), every
// `frameInterval`-th one, from the run loop it was added to.
class CADisplayLink {
public:
    using Clock = std::chrono::steady_clock;
    using Target = std::function<void(CADisplayLink* link)>;

    static constexpr int kRefreshesPerSecond = 60;

    static std::unique_ptr<CADisplayLink> displayLinkWithTarget(Target target);
    ~CADisplayLink();
    CADisplayLink(const CADisplayLink&) = delete;
    CADisplayLink& operator=(const CADisplayLink&) = delete;

    int frameInterval() const { return _frameInterval; }
    // At least 1.
    void setFrameInterval(int interval);
    // Starts calling the target one frame from now.
    void addToRunLoop(NSRunLoop* runLoop);
    // Stops for good: removed from its run loop.
    void invalidate();
    // When the frame being shown was due.
    Clock::time_point timestamp() const { return _timestamp; }

    // The run loop's side.
    Clock::time_point nextFire() const { return _nextFire; }
    void fire(Clock::time_point now);

private:
    explicit CADisplayLink(Target target) : _target(std::move(target)) {}
    Clock::duration period() const;

    Target _target;
    int _frameInterval = 1;
    NSRunLoop* _runLoop = nullptr;
    Clock::time_point _nextFire;
    Clock::time_point _timestamp;
};
