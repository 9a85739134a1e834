/*
 * Makes engine views whose design resolution starts equal to the frame size, taken either from a
 * rectangle or from the device view's size.
 */
#include "engine/GLView.h"

#include "engine/CCEAGLView.h"

namespace cocos2d {

GLView* GLView::createWithRect(const std::string& viewName, Rect rect, float frameZoomFactor) {
    GLView* view = new GLView();
    view->_viewName = viewName;
    view->_frameSize = rect.size;
    view->_frameZoomFactor = frameZoomFactor;
    view->_designResolutionSize = rect.size;
    // The view goes into the autorelease pool, so a caller that keeps it must retain it, as
    // setOpenGLView does.
    view->autorelease();
    return view;
}

GLView* GLView::createWithEAGLView(const std::shared_ptr<CCEAGLView>& eaglView) {
    // A null device view gives a zero frame; a 640 by 1136 view gives a 640 by 1136 frame and
    // design size.
    Size size = eaglView ? Size(static_cast<float>(eaglView->getWidth()), static_cast<float>(eaglView->getHeight()))
                         : Size();
    GLView* view = createWithRect("", Rect(0, 0, size.width, size.height), 1.0f);
    view->_eaglView = eaglView;
    return view;
}

void GLView::setDesignResolutionSize(float width, float height, ResolutionPolicy policy) {
    _designResolutionSize = Size(width, height);
    _resolutionPolicy = policy;
}

}  // namespace cocos2d
