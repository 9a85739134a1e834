#pragma once

#include <memory>
#include <string>

#include "engine/Geometry.h"
#include "engine/Ref.h"

class CCEAGLView;

namespace cocos2d {

enum class ResolutionPolicy {
    EXACT_FIT = 0,
    NO_BORDER = 1,
    SHOW_ALL = 2,
    FIXED_HEIGHT = 3,
    FIXED_WIDTH = 4,
    UNKNOWN = 5,
};

// The engine's view: a frame and a design resolution. Headless: no window, no drawing.
class GLView : public Ref {
public:
    static GLView* createWithRect(const std::string& viewName, Rect rect, float frameZoomFactor = 1.0f);
    // Around the device's view that the platform made; the frame is its size in pixels.
    static GLView* createWithEAGLView(const std::shared_ptr<CCEAGLView>& eaglView);

    // The device's view, when made around one.
    CCEAGLView* getEAGLView() const { return _eaglView.get(); }

    const std::string& getViewName() const { return _viewName; }
    const Size& getFrameSize() const { return _frameSize; }
    float getFrameZoomFactor() const { return _frameZoomFactor; }

    void setDesignResolutionSize(float width, float height, ResolutionPolicy policy);
    // The frame size until a design resolution is set.
    const Size& getDesignResolutionSize() const { return _designResolutionSize; }
    ResolutionPolicy getResolutionPolicy() const { return _resolutionPolicy; }

private:
    GLView() = default;

    std::string _viewName;
    Size _frameSize;
    float _frameZoomFactor = 1.0f;
    Size _designResolutionSize;
    ResolutionPolicy _resolutionPolicy = ResolutionPolicy::UNKNOWN;
    std::shared_ptr<CCEAGLView> _eaglView;
};

}  // namespace cocos2d
