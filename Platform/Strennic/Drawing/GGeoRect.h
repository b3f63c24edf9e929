#pragma once
// Points and rectangles of the editor toolkit, in pixels: left and top
// inclusive, right and bottom exclusive.
#include <algorithm>

template <typename T> struct GGeoPoint {
    T x {};
    T y {};
};

template <typename T> struct GGeoRect {
    T left {};
    T top {};
    T right {};
    T bottom {};

    T Width() const { return right - left; }
    T Height() const { return bottom - top; }
    bool IsEmpty() const { return !(right > left) || !(bottom > top); }
    bool Contains(T x, T y) const { return x >= left && x < right && y >= top && y < bottom; }
    GGeoRect Offset(T dx, T dy) const { return { left + dx, top + dy, right + dx, bottom + dy }; }
    GGeoRect Intersect(const GGeoRect& o) const
    {
        return { std::max(left, o.left), std::max(top, o.top), std::min(right, o.right), std::min(bottom, o.bottom) };
    }
    GGeoRect Unite(const GGeoRect& o) const
    {
        if (IsEmpty())
            return o;
        if (o.IsEmpty())
            return *this;
        return { std::min(left, o.left), std::min(top, o.top), std::max(right, o.right), std::max(bottom, o.bottom) };
    }
    // Left, top, right and bottom put in order, whichever way they were given.
    GGeoRect Normalized() const
    {
        return { std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom) };
    }
    bool operator==(const GGeoRect&) const = default;
};
