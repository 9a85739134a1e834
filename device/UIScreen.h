#pragma once

#include "device/CGGeometry.h"
#include "device/UIInterfaceOrientation.h"

// The device's one screen. Its size is given in pixels held upright; its bounds follow the
// way the device is turned (width and height swap in landscape).
class UIScreen {
public:
    static UIScreen* mainScreen();

    CGRect bounds() const;
    void setPortraitSize(int width, int height);
    UIInterfaceOrientation orientation() const { return _orientation; }
    void setOrientation(UIInterfaceOrientation orientation) { _orientation = orientation; }

private:
    UIScreen() = default;

    int _width = 640;
    int _height = 1136;
    UIInterfaceOrientation _orientation = UIInterfaceOrientationPortrait;
};
