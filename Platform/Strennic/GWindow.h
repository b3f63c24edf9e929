#pragma once
// What an editor's root view is attached to: a surface that shows the root
// view's picture at the root's frame and repaints the areas it is told of.
#include "Strennic/GGeoRect.h"

class GWindow {
public:
    virtual ~GWindow() = default;
    // Part of the window (in window coordinates) that shows something new.
    virtual void InvalidateEditor(const GGeoRect<long>& area) = 0;
    // The root view's size or scale changed.
    virtual void EditorGeometryChanged() { }
};
