/*
 * Keeps the view's pointer back to its controller in step, clearing it only while it still names
 * this controller.
 */
#include "device/UIViewController.h"

UIViewController::~UIViewController() {
    if (_view && _view->_viewController == this) _view->_viewController = nullptr;
}

void UIViewController::setView(const std::shared_ptr<UIView>& view) {
    if (_view && _view->_viewController == this) _view->_viewController = nullptr;
    _view = view;
    if (_view) _view->_viewController = this;
}
