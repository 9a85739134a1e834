#pragma once

#include <memory>
#include <vector>

#include "device/CGGeometry.h"

class UIViewController;

// A rectangle on the screen holding subviews. Views are shared, as retained objects are.
class UIView {
public:
    explicit UIView(const CGRect& frame) : _frame(frame) {}
    virtual ~UIView() = default;
    UIView(const UIView&) = delete;
    UIView& operator=(const UIView&) = delete;

    const CGRect& frame() const { return _frame; }
    void setFrame(const CGRect& frame) { _frame = frame; }
    CGRect bounds() const { return CGRect{{0, 0}, _frame.size}; }

    void addSubview(const std::shared_ptr<UIView>& view);
    const std::vector<std::shared_ptr<UIView>>& subviews() const { return _subviews; }

    void setMultipleTouchEnabled(bool enabled) { _multipleTouchEnabled = enabled; }
    bool isMultipleTouchEnabled() const { return _multipleTouchEnabled; }

    // The controller whose view this is, if any.
    UIViewController* viewController() const { return _viewController; }

private:
    friend class UIViewController;

    CGRect _frame;
    std::vector<std::shared_ptr<UIView>> _subviews;
    bool _multipleTouchEnabled = false;
    UIViewController* _viewController = nullptr;
};
