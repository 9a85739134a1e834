#include "engine/GLView.h"

namespace cocos2d {

GLView* GLView::createWithRect(const std::string& viewName, Rect rect, float frameZoomFactor) {
    GLView* view = new GLView();
    view->_viewName = viewName;
    view->_frameSize = rect.size;
    view->_frameZoomFactor = frameZoomFactor;
    view->_designResolutionSize = rect.size;
    view->autorelease();
    return view;
}

void GLView::setDesignResolutionSize(float width, float height, ResolutionPolicy policy) {
    _designResolutionSize = Size(width, height);
    _resolutionPolicy = policy;
}

}  // namespace cocos2d
