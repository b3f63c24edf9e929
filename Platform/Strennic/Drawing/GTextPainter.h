#pragma once
// How the editors lay a short text into a field: font, colour and alignment
// (1 left, 2 right, 3 centred, 4 left with an inset); a text too wide for the
// field is set a little smaller, then loses its unit, then shrinks, and only then its end.
#include "Strennic/Drawing/GFont.h"
#include "Strennic/Drawing/GRGB.h"

#include <QRectF>
#include <QString>

#include <string>

class QPainter;

enum GTextAlignment : long {
    kTextLeft = 1,
    kTextRight = 2,
    kTextCentred = 3,
    kTextInset = 4,
};

struct GFieldText {
    QString text; // what is shown: the value, with its unit where it fits
    float size; // the font size it is shown at
};

// Where the text goes inside a field of the given alignment.
QRectF GFieldTextRect(const QRectF& field, long alignment);
GFieldText GLayOutFieldText(const QRectF& field, const std::string& text, const std::string& unit, const GFont& font,
    float size, long alignment);

void GDrawFieldText(QPainter& painter, const QRectF& field, const std::string& text, const std::string& unit,
    const GFont& font, float size, const GRGB& colour, long alignment);
