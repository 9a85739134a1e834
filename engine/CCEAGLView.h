#pragma once

#include <memory>
#include <string>

#include "device/UIView.h"

// The formats the engine's view is made with.
inline const std::string kEAGLColorFormatRGBA8 = "EAGLColorFormatRGBA8";
inline const std::string kEAGLColorFormatRGB565 = "EAGLColorFormatRGB565";
constexpr unsigned GL_DEPTH24_STENCIL8_OES = 0x88F0;

// The engine's OpenGL ES view: a view on the device that the engine draws into. Headless:
// it keeps its formats and its size.
class CCEAGLView : public UIView {
public:
    static std::shared_ptr<CCEAGLView> viewWithFrame(const CGRect& frame, const std::string& pixelFormat,
                                                     unsigned depthFormat, bool preserveBackbuffer,
                                                     void* sharegroup, bool multiSampling,
                                                     unsigned numberOfSamples);

    const std::string& pixelFormat() const { return _pixelFormat; }
    unsigned depthFormat() const { return _depthFormat; }
    bool preserveBackbuffer() const { return _preserveBackbuffer; }
    bool multiSampling() const { return _multiSampling; }
    unsigned numberOfSamples() const { return _numberOfSamples; }

    // The drawable's size in pixels, whole numbers.
    int getWidth() const;
    int getHeight() const;

private:
    explicit CCEAGLView(const CGRect& frame) : UIView(frame) {}

    std::string _pixelFormat;
    unsigned _depthFormat = 0;
    bool _preserveBackbuffer = false;
    bool _multiSampling = false;
    unsigned _numberOfSamples = 0;
};
