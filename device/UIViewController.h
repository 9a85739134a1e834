/*
 * A base controller that holds a shared view and answers questions about rotation, the status bar
 * and memory with fixed defaults that subclasses override. The view is set through setView, so the
 * view's pointer back to its controller stays right. The orientation is only stored here; nothing
 * in this class derives it from the screen.
 */
#pragma once

#include <memory>

#include "device/UIInterfaceOrientation.h"
#include "device/UIView.h"

// Holds a view and answers the system's questions about it. Made without a nib or a
// bundle; the answers below are the system's defaults.
class UIViewController {
public:
    UIViewController() = default;
    virtual ~UIViewController();
    UIViewController(const UIViewController&) = delete;
    UIViewController& operator=(const UIViewController&) = delete;

    const std::shared_ptr<UIView>& view() const { return _view; }
    // Clears the old view's pointer back to this controller, then points the new view at it; a
    // null view leaves none.
    void setView(const std::shared_ptr<UIView>& view);
    void setWantsFullScreenLayout(bool wants) { _wantsFullScreenLayout = wants; }
    bool wantsFullScreenLayout() const { return _wantsFullScreenLayout; }
    UIInterfaceOrientation interfaceOrientation() const { return _interfaceOrientation; }
    void setInterfaceOrientation(UIInterfaceOrientation orientation) { _interfaceOrientation = orientation; }

    // Asked before 6.0.
    virtual bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation orientation) {
        // The older rule allows only upright portrait, while the newer mask allows every
        // orientation but upside-down, so the two defaults give different answers.
        return orientation == UIInterfaceOrientationPortrait;
    }
    // Asked from 6.0 on.
    virtual unsigned supportedInterfaceOrientations() { return UIInterfaceOrientationMaskAllButUpsideDown; }
    virtual bool shouldAutorotate() { return true; }
    virtual void didRotateFromInterfaceOrientation(UIInterfaceOrientation fromInterfaceOrientation) {}
    virtual bool prefersStatusBarHidden() { return false; }
    virtual void didReceiveMemoryWarning() {}
    virtual void viewDidUnload() {}

private:
    std::shared_ptr<UIView> _view;
    bool _wantsFullScreenLayout = false;
    UIInterfaceOrientation _interfaceOrientation = UIInterfaceOrientationPortrait;
};
