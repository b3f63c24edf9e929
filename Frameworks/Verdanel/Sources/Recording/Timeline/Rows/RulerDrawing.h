#pragma once
// What both rulers draw alike: their band with a light line along the top and a dark one
// along the bottom, and ticks hanging from the top, a label beside the long ones.
#include <QString>

#include "UI/Drawing/Canvas.h"

class RulerDrawing {
public:
    static void drawBackground(ui::Canvas& canvas, const ui::Rect& frame, const QColor& background);
    // An empty label makes a short tick; labelTop is the label's distance below the frame's top.
    static void drawTick(ui::Canvas& canvas, const ui::Rect& frame, float x, const QString& label, float labelTop,
        const QColor& dark, const QColor& light);
};
