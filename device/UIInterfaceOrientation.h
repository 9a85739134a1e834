/*
 * Declares the interface orientations, their bit masks, and the console names for them. Each mask
 * puts an orientation's bit at the orientation's value, so an orientation o is in a mask m when (m
 * & (1u << o)) is not 0.
 */
#pragma once

#include <string>

// Values start at 1, so bit 0 of a mask is never used. Note that landscape right is 3 and left is
// 4.
enum UIInterfaceOrientation {
    UIInterfaceOrientationPortrait = 1,
    UIInterfaceOrientationPortraitUpsideDown = 2,
    UIInterfaceOrientationLandscapeRight = 3,
    UIInterfaceOrientationLandscapeLeft = 4,
};

// Masks: one bit per orientation, at the orientation's value.
enum UIInterfaceOrientationMask : unsigned {
    UIInterfaceOrientationMaskPortrait = 1u << UIInterfaceOrientationPortrait,
    UIInterfaceOrientationMaskPortraitUpsideDown = 1u << UIInterfaceOrientationPortraitUpsideDown,
    UIInterfaceOrientationMaskLandscapeRight = 1u << UIInterfaceOrientationLandscapeRight,
    UIInterfaceOrientationMaskLandscapeLeft = 1u << UIInterfaceOrientationLandscapeLeft,
    // 26 is 2 + 8 + 16: portrait, landscape right and landscape left, leaving out upside down's
    // bit 4.
    UIInterfaceOrientationMaskAllButUpsideDown = 26,
};

// Both upright orientations give false.
inline bool UIInterfaceOrientationIsLandscape(UIInterfaceOrientation orientation) {
    return orientation == UIInterfaceOrientationLandscapeLeft || orientation == UIInterfaceOrientationLandscapeRight;
}

// The console's names: "portrait", "portrait-upside-down", "landscape-left", "landscape-right".
const char* UIInterfaceOrientationName(UIInterfaceOrientation orientation);
// False for any other text.
bool UIInterfaceOrientationFromName(const std::string& name, UIInterfaceOrientation* orientation);
