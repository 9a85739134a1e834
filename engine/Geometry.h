/*
 * Plain float size, point and rectangle values, each zero by default.
 */
#pragma once

namespace cocos2d {

struct Size {
    float width = 0;
    float height = 0;
    Size() = default;
    Size(float w, float h) : width(w), height(h) {}
    // Compares exactly, so sizes that differ only by float rounding count as unequal.
    bool equals(const Size& o) const { return width == o.width && height == o.height; }
};

struct Vec2 {
    float x = 0;
    float y = 0;
};

struct Rect {
    Vec2 origin;
    Size size;
    Rect() = default;
    Rect(float x, float y, float w, float h) : origin{x, y}, size(w, h) {}
};

}  // namespace cocos2d
