/*
 * Makes a display link that runs the director's main loop, and turns the animation interval into a
 * frame interval of whole screen refreshes, which can still change after the loop starts.
 */
#include "engine/DirectorCaller.h"

#include <cmath>

#include "device/CADisplayLink.h"
#include "device/NSRunLoop.h"
#include "engine/Director.h"

namespace cocos2d {

namespace {

int refreshesPer(double interval) {
    // Rounds to whole refreshes and clamps the result to 1 to 3600; at 60 refreshes per second,
    // 1/30 s gives 2 and 0 gives 1.
    long refreshes = std::lround(interval * CADisplayLink::kRefreshesPerSecond);
    return refreshes < 1 ? 1 : refreshes > 3600 ? 3600 : static_cast<int>(refreshes);
}

}  // namespace

DirectorCaller* DirectorCaller::getInstance() {
    static DirectorCaller* s_caller = new DirectorCaller();  // lives until the process ends
    return s_caller;
}

void DirectorCaller::startMainLoop() {
    // Assigning the unique_ptr destroys any earlier link, so a second call starts afresh.
    _displayLink = CADisplayLink::displayLinkWithTarget([](CADisplayLink*) { Director::getInstance()->mainLoop(); });
    _displayLink->setFrameInterval(refreshesPer(Director::getInstance()->getAnimationInterval()));
    _displayLink->addToRunLoop(NSRunLoop::mainRunLoop());
}

void DirectorCaller::setAnimationInterval(double interval) {
    // Before the start there is no link; startMainLoop reads the director's interval then.
    if (_displayLink) _displayLink->setFrameInterval(refreshesPer(interval));
}

}  // namespace cocos2d
