#pragma once
// The loop-media layer's colours and text attributes as the drawing code takes them.
#include <QColor>

#include "Plinthe/Support/TimelineAppearance.h"
#include "UI/Drawing/Fonts.h"
#include "UI/Drawing/TextAttributes.h"

inline QColor toQColor(const LoopColor& color)
{
    return QColor::fromRgbF(color.red, color.green, color.blue, color.alpha);
}

inline ui::TextAttributes toTextAttributes(const LoopTextAttributes& attributes)
{
    return ui::TextAttributes(
        attributes.bold ? ui::Fonts::boldSystemFont(attributes.fontSize) : ui::Fonts::systemFont(attributes.fontSize),
        toQColor(attributes.color));
}
