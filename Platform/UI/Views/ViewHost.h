#pragma once
// What a windowless View asks of the widget that shows it. ViewWidget is the one host; a view
// without a host only records what it would have asked (for tests).
#include "UI/Drawing/Geometry.h"

namespace ui {

class ViewHost {
public:
    virtual ~ViewHost() = default;

    virtual void viewNeedsDisplay(const Rect& rect) = 0;
    // Moves what is drawn by dx, dy pixels.
    virtual void viewScrollsImage(float dx, float dy) = 0;
    // Paints what needs painting now.
    virtual void viewDisplaysIfNeeded() = 0;
    virtual void viewCursorRectsChanged() = 0;
    virtual bool viewHasKeyFocus() const = 0;
};

} // namespace ui
