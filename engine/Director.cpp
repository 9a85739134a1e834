/*
 * The one director is never destroyed; it owns a scheduler and an event dispatcher and retains the
 * current engine view. Each frame runs the scheduler by the set animation interval, counts the
 * frame and drains the autorelease pool. A new interval goes through the application to the
 * display link.
 */
#include "engine/Director.h"

#include "engine/Application.h"
#include "engine/AutoreleasePool.h"
#include "engine/EventDispatcher.h"
#include "engine/GLView.h"
#include "engine/Scheduler.h"

namespace cocos2d {

Director* Director::getInstance() {
    // Allocated and never freed, so its destructor does not run at exit.
    static Director* director = new Director();  // lives until the process ends
    return director;
}

Director::Director() : _scheduler(new Scheduler()), _eventDispatcher(new EventDispatcher()) {}

Director::~Director() {
    if (_openGLView) _openGLView->release();
    _scheduler->release();
    _eventDispatcher->release();
}

void Director::setOpenGLView(GLView* view) {
    if (view == _openGLView) return;
    // Returning early on the same view and retaining before releasing keep a view held only here
    // from being freed when it is set again.
    if (view) view->retain();
    if (_openGLView) _openGLView->release();
    _openGLView = view;
}

Size Director::getWinSize() const {
    return _openGLView ? _openGLView->getDesignResolutionSize() : Size();
}

void Director::setAnimationInterval(double interval) {
    _animationInterval = interval;
    if (Application* application = Application::getInstance()) application->setAnimationInterval(interval);
}

void Director::purgeCachedData() { ++_purgeCount; }

void Director::mainLoop() {
    if (!_animating) return;
    // The delta is the set interval, not measured time, so at 1/60 every update gets about 0.0167.
    if (!_paused) _scheduler->update(static_cast<float>(_animationInterval));
    ++_totalFrames;
    // The pool is drained even while paused.
    AutoreleasePool::getInstance()->clear();
}

}  // namespace cocos2d
