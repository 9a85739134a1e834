#pragma once

// Points, sizes and rectangles of the device's screen and views, in pixels.
struct CGPoint {
    double x = 0;
    double y = 0;
};

struct CGSize {
    double width = 0;
    double height = 0;
};

struct CGRect {
    CGPoint origin;
    CGSize size;
};

inline CGRect CGRectMake(double x, double y, double width, double height) { return CGRect{{x, y}, {width, height}}; }

inline const CGRect CGRectZero{};
