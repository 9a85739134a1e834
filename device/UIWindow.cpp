/*
 * A window that makes its root controller's view fill it and records itself as the application's
 * key window, giving up that role when destroyed.
 */
#include "device/UIWindow.h"

#include "device/UIApplication.h"

UIWindow::~UIWindow() {
    // Clears the application's key window so it does not go on naming a destroyed window.
    if (UIApplication::sharedApplication()->keyWindow() == this) UIApplication::sharedApplication()->setKeyWindow(nullptr);
}

void UIWindow::setRootViewController(const std::shared_ptr<UIViewController>& controller) {
    _rootViewController = controller;
    // A null controller, or one without a view, is only recorded, and any earlier root view stays
    // a subview.
    if (controller && controller->view()) {
        // The view takes the window's bounds at origin 0,0.
        controller->view()->setFrame(bounds());
        addSubview(controller->view());
    }
}

void UIWindow::makeKeyAndVisible() { UIApplication::sharedApplication()->setKeyWindow(this); }

bool UIWindow::isKeyWindow() const { return UIApplication::sharedApplication()->keyWindow() == this; }

UIViewController* UIWindow::rotatingViewController() const {
    if (_rootViewController) return _rootViewController.get();
    // Otherwise the first subview's controller, which is null when that view has none.
    return subviews().empty() ? nullptr : subviews().front()->viewController();
}
