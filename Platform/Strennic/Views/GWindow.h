#pragma once
// What an editor's root view is attached to: a surface that shows the root
// view's picture at the root's frame and repaints the areas it is told of.
#include "Strennic/Drawing/GGeoRect.h"

class GBaseView;

class GWindow {
public:
    virtual ~GWindow() = default;
    // The root view now shown here, told when it is attached; a window that paints it keeps it
    // until the window itself detaches the root (SetWindowPtr with null).
    virtual void EditorAttached(GBaseView* root) { }
    // Part of the window (in window coordinates) that shows something new.
    virtual void InvalidateEditor(const GGeoRect<long>& area) = 0;
    // The root view's size or scale changed.
    virtual void EditorGeometryChanged() { }
};
