#pragma once

#include <memory>

class CADisplayLink;

namespace cocos2d {

// Drives the director's main loop from the device's display link on the main run loop,
// one frame per animation interval (in whole screen refreshes).
class DirectorCaller {
public:
    static DirectorCaller* getInstance();

    // Starts the frames at the director's animation interval; a second call starts afresh.
    void startMainLoop();
    void setAnimationInterval(double interval);
    bool isRunning() const { return _displayLink != nullptr; }

private:
    DirectorCaller() = default;

    std::unique_ptr<CADisplayLink> _displayLink;
};

}  // namespace cocos2d
