/*
 * One screen for the whole process, whose bounds swap the stored upright width and height in
 * landscape.
 */
#include "device/UIScreen.h"

UIScreen* UIScreen::mainScreen() {
    static UIScreen s_screen;
    return &s_screen;
}

CGRect UIScreen::bounds() const {
    // With the default 640 by 1136, landscape bounds are 1136 by 640.
    if (UIInterfaceOrientationIsLandscape(_orientation)) return CGRectMake(0, 0, _height, _width);
    return CGRectMake(0, 0, _width, _height);
}

void UIScreen::setPortraitSize(int width, int height) {
    _width = width;
    _height = height;
}
