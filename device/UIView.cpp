/*
 * Adds a subview once and ignores null, the view itself and repeats.
 */
#include "device/UIView.h"

#include <algorithm>

void UIView::addSubview(const std::shared_ptr<UIView>& view) {
    if (!view || view.get() == this) return;
    if (std::find(_subviews.begin(), _subviews.end(), view) == _subviews.end()) _subviews.push_back(view);
}
