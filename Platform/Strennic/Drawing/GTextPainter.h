#pragma once
// How the editors lay a short text into a field: font, colour and alignment
// (1 left, 2 right, 3 centred, 4 left with an inset); a text too wide for the
// field loses its unit first, then its end.
#include "Strennic/Drawing/GFont.h"
#include "Strennic/Drawing/GRGB.h"

#include <QRectF>

#include <string>

class QPainter;

enum GTextAlignment : long {
    kTextLeft = 1,
    kTextRight = 2,
    kTextCentred = 3,
    kTextInset = 4,
};

void GDrawFieldText(QPainter& painter, const QRectF& field, const std::string& text, const std::string& unit,
    const GFont& font, float size, const GRGB& colour, long alignment);
