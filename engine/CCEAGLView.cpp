/*
 * Builds the engine's device view, keeping the formats it is given, and reports its size in whole
 * pixels from its bounds.
 */
#include "engine/CCEAGLView.h"

std::shared_ptr<CCEAGLView> CCEAGLView::viewWithFrame(const CGRect& frame, const std::string& pixelFormat,
                                                      unsigned depthFormat, bool preserveBackbuffer, void*,
                                                      bool multiSampling, unsigned numberOfSamples) {
    // The constructor is private, so make_shared cannot reach it; the view is made with new and
    // handed straight to a shared_ptr.
    std::shared_ptr<CCEAGLView> view(new CCEAGLView(frame));
    view->_pixelFormat = pixelFormat;
    view->_depthFormat = depthFormat;
    view->_preserveBackbuffer = preserveBackbuffer;
    view->_multiSampling = multiSampling;
    view->_numberOfSamples = numberOfSamples;
    return view;
}

// The cast truncates toward zero, so a width of 320.7 gives 320.
int CCEAGLView::getWidth() const { return static_cast<int>(bounds().size.width); }

int CCEAGLView::getHeight() const { return static_cast<int>(bounds().size.height); }
