#include "device/NSRunLoop.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "device/CADisplayLink.h"
#include "device/DeviceConsole.h"

namespace {

// The pace of frames counted for a frame limit while no display link runs.
const auto kIdleFrame = std::chrono::duration_cast<NSRunLoop::Clock::duration>(std::chrono::duration<double>(1.0 / 30));

}  // namespace

NSRunLoop* NSRunLoop::mainRunLoop() {
    static NSRunLoop* s_main = new NSRunLoop();  // a signal handler may reach it up to the very end
    return s_main;
}

NSRunLoop::NSRunLoop() {
    // A stop writes here, so that it ends a wait at once, whenever it comes.
    if (::pipe2(_wake, O_CLOEXEC | O_NONBLOCK) != 0) _wake[0] = _wake[1] = -1;
}

void NSRunLoop::stop() {
    _stopped = true;
    if (_wake[1] >= 0) {
        char byte = 1;
        ssize_t written = ::write(_wake[1], &byte, 1);
        (void)written;  // a full pipe already wakes the loop
    }
}

void NSRunLoop::run() {
    while (!_stopped)
        if (turn(Clock::time_point::max())) return;
    _stopped = false;
}

void NSRunLoop::runUntilDate(Clock::time_point limit) {
    do {
        if (turn(limit)) return;
    } while (!_stopped && Clock::now() < limit);
    _stopped = false;
}

void NSRunLoop::addDisplayLink(CADisplayLink* link) {
    if (std::find(_links.begin(), _links.end(), link) == _links.end()) _links.push_back(link);
}

void NSRunLoop::removeDisplayLink(CADisplayLink* link) {
    _links.erase(std::remove(_links.begin(), _links.end(), link), _links.end());
}

bool NSRunLoop::countFrame() { return _frameLimit && ++_frames >= _frameLimit; }

bool NSRunLoop::turn(Clock::time_point limit) {
    auto now = Clock::now();
    if (_links.empty()) {
        if (_frameLimit) {
            if (_idleFrame == Clock::time_point()) {
                _idleFrame = now + kIdleFrame;
            } else if (now >= _idleFrame) {
                _idleFrame += kIdleFrame;
                if (_idleFrame <= now) _idleFrame = now + kIdleFrame;
                if (countFrame()) return true;
            }
        }
    } else {
        _idleFrame = Clock::time_point();
        auto links = _links;
        for (CADisplayLink* link : links) {
            // an earlier target may have invalidated it
            if (std::find(_links.begin(), _links.end(), link) == _links.end()) continue;
            if (link->nextFire() <= now) {
                link->fire(now);
                if (countFrame()) return true;
            }
        }
    }
    for (size_t i = 0; i < _observers.size(); ++i) _observers[i]();
    if (_stopped) return false;

    auto deadline = limit;
    for (CADisplayLink* link : _links) deadline = std::min(deadline, link->nextFire());
    if (_links.empty() && _idleFrame != Clock::time_point()) deadline = std::min(deadline, _idleFrame);
    static DeviceConsole s_noConsole(-1);  // waits for the deadline or a stop only
    (_console ? _console : &s_noConsole)->waitUntil(deadline, _wake[0]);
    return false;
}
