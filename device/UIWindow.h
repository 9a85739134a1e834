#pragma once

#include <memory>

#include "device/UIView.h"
#include "device/UIViewController.h"

// The application's window: the root of its views.
class UIWindow : public UIView {
public:
    explicit UIWindow(const CGRect& frame) : UIView(frame) {}
    ~UIWindow() override;

    const std::shared_ptr<UIViewController>& rootViewController() const { return _rootViewController; }
    // Puts the controller's view in the window, filling it.
    void setRootViewController(const std::shared_ptr<UIViewController>& controller);
    // Becomes the application's key window, shown on the screen.
    void makeKeyAndVisible();
    bool isKeyWindow() const;

    // The controller the system asks about turning: the root view controller, or else (as
    // before 6.0) the controller of the first subview.
    UIViewController* rotatingViewController() const;

private:
    std::shared_ptr<UIViewController> _rootViewController;
};
