#pragma once

#include "engine/Geometry.h"

namespace cocos2d {

class EventDispatcher;
class GLView;
class Scheduler;

class Director {
public:
    static Director* getInstance();

    GLView* getOpenGLView() const { return _openGLView; }
    void setOpenGLView(GLView* view);
    // The design resolution of the view (its frame size until one is set).
    Size getWinSize() const;

    void setDisplayStats(bool displayStats) { _displayStats = displayStats; }
    bool isDisplayStats() const { return _displayStats; }

    // The running frames follow at once.
    void setAnimationInterval(double interval);
    double getAnimationInterval() const { return _animationInterval; }
    void startAnimation() { _animating = true; }
    void stopAnimation() { _animating = false; }
    bool isAnimating() const { return _animating; }

    void pause() { _paused = true; }
    void resume() { _paused = false; }
    bool isPaused() const { return _paused; }

    void purgeCachedData();
    unsigned int getPurgeCount() const { return _purgeCount; }

    Scheduler* getScheduler() const { return _scheduler; }
    EventDispatcher* getEventDispatcher() const { return _eventDispatcher; }

    // One frame of the main loop: the scheduler's update (unless paused), then the
    // autorelease pool is drained. Does nothing while the animation is stopped.
    void mainLoop();
    unsigned int getTotalFrames() const { return _totalFrames; }

private:
    Director();
    ~Director();

    GLView* _openGLView = nullptr;
    Scheduler* _scheduler;
    EventDispatcher* _eventDispatcher;
    double _animationInterval = 1.0 / 60;
    bool _displayStats = true;
    bool _animating = true;
    bool _paused = false;
    unsigned int _purgeCount = 0;
    unsigned int _totalFrames = 0;
};

}  // namespace cocos2d
