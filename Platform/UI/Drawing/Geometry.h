#pragma once
// Points, sizes and the rectangle rules of the drawing model: y grows downwards, a rectangle
// holds its left and top edges but not its right and bottom ones, values are 32-bit floats.
#include <algorithm>
#include <cmath>

#include <QRectF>

#include "Foundation/Rect.h"

namespace ui {

using foundation::Rect;

struct Point {
    float x = 0.0f;
    float y = 0.0f;

    bool operator==(const Point&) const = default;
};

struct Size {
    float width = 0.0f;
    float height = 0.0f;

    bool operator==(const Size&) const = default;
};

inline float maxX(const Rect& r) { return r.x + r.width; }
inline float maxY(const Rect& r) { return r.y + r.height; }

inline bool isEmptyRect(const Rect& r) { return !(r.width > 0.0f && r.height > 0.0f); }

inline bool pointInRect(Point p, const Rect& r) { return p.x >= r.x && p.x < maxX(r) && p.y >= r.y && p.y < maxY(r); }

// The common part, or the zero rectangle when the two do not meet.
inline Rect intersectionRect(const Rect& a, const Rect& b)
{
    const float left = std::max(a.x, b.x);
    const float top = std::max(a.y, b.y);
    const float right = std::min(maxX(a), maxX(b));
    const float bottom = std::min(maxY(a), maxY(b));
    if (right <= left || bottom <= top)
        return Rect {};
    return Rect { left, top, right - left, bottom - top };
}

inline bool intersectsRect(const Rect& a, const Rect& b) { return !isEmptyRect(intersectionRect(a, b)); }

inline Rect unionRect(const Rect& a, const Rect& b)
{
    if (isEmptyRect(a))
        return b;
    if (isEmptyRect(b))
        return a;
    const float left = std::min(a.x, b.x);
    const float top = std::min(a.y, b.y);
    return Rect { left, top, std::max(maxX(a), maxX(b)) - left, std::max(maxY(a), maxY(b)) - top };
}

inline Rect insetRect(Rect r, float dx, float dy)
{
    return Rect { r.x + dx, r.y + dy, r.width - 2 * dx, r.height - 2 * dy };
}

// The nearest whole pixel, halves away from zero.
inline float roundToPixel(float value) { return std::round(value); }

inline QRectF toQRectF(const Rect& r) { return QRectF(r.x, r.y, r.width, r.height); }
inline Rect fromQRectF(const QRectF& r)
{
    return Rect { static_cast<float>(r.x()), static_cast<float>(r.y()), static_cast<float>(r.width()),
        static_cast<float>(r.height()) };
}

} // namespace ui
