#include "device/CADisplayLink.h"

#include "device/NSRunLoop.h"

std::unique_ptr<CADisplayLink> CADisplayLink::displayLinkWithTarget(Target target) {
    return std::unique_ptr<CADisplayLink>(new CADisplayLink(std::move(target)));
}

CADisplayLink::~CADisplayLink() { invalidate(); }

void CADisplayLink::setFrameInterval(int interval) {
    _frameInterval = interval < 1 ? 1 : interval;
    if (_runLoop) _nextFire = Clock::now() + period();
}

CADisplayLink::Clock::duration CADisplayLink::period() const {
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(_frameInterval) / kRefreshesPerSecond));
}

void CADisplayLink::addToRunLoop(NSRunLoop* runLoop) {
    if (_runLoop) _runLoop->removeDisplayLink(this);
    _runLoop = runLoop;
    _nextFire = Clock::now() + period();
    if (_runLoop) _runLoop->addDisplayLink(this);
}

void CADisplayLink::invalidate() {
    if (_runLoop) _runLoop->removeDisplayLink(this);
    _runLoop = nullptr;
}

void CADisplayLink::fire(Clock::time_point now) {
    _timestamp = _nextFire;
    // Deadlines advance by the period, so waking late does not stretch later frames; one
    // that fell a whole period behind starts afresh rather than catching up in a burst.
    _nextFire += period();
    if (_nextFire <= now) _nextFire = now + period();
    if (_target) _target(this);
}
