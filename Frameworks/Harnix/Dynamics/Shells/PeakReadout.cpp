/*
 * Shows the control's text as a large number with a smaller unit, and turns a click, Return or
 * Space into a broadcast of the control's id. Draw reads the text afresh on each call, splits it
 * at its last space and tries smaller fonts until the line fits.
 */
#include "Harnix/Dynamics/Shells/PeakReadout.h"

#include "Strennic/Core/GEventRecord.h"
#include "Strennic/Drawing/GTextPainter.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <string>

bool PeakReadout::MouseDown(const GGeoPoint<long>&, long)
{
    Broadcast(GetID(), 0, 0, 0.0f, true);
    return true;
}

bool PeakReadout::KeyDown(long character, long modifiers)
{
    if (character == GEventRecord::kReturnChar || character == ' ') {
        Broadcast(GetID(), 0, 0, 0.0f, true);
        return true;
    }
    // Passes over GEdit and goes to GControl, so any key handling that GEdit adds does not run.
    return GControl::KeyDown(character, modifiers);
}

void PeakReadout::Draw(QPainter& painter)
{
    const QRectF field(0, 0, GetFrame().Width(), GetFrame().Height());
    painter.fillRect(field, QColor(0x10, 0x12, 0x15));
    const std::string text = GetControlValueText(0);
    // With no space in the text rfind gives npos, so substr takes the whole text as the number.
    const std::size_t space = text.rfind(' ');
    const QString number = QString::fromStdString(text.substr(0, space));
    const QString unit = space == std::string::npos ? QString() : QString::fromStdString(text.substr(space + 1));
    const qreal room = field.width() - 3.0;
    const qreal baseline = field.height() - 2.5;
    painter.setPen(GetTextColor().ToQColor());
    // Without the unit only when even the smallest size leaves no room for it.
    for (bool withUnit : { true, false }) {
        if (withUnit && unit.isEmpty())
            continue;
        for (float size = GetSize(); size >= 7.0f; size -= 1.0f) {
            const QFont big = GetFont().ToQFont(size);
            const QFont small = GetFont().ToQFont(std::max(size - 3.0f, 7.0f));
            const qreal numberWidth = QFontMetricsF(big).horizontalAdvance(number);
            const qreal unitWidth = withUnit ? QFontMetricsF(small).horizontalAdvance(unit) + 1.0 : 0.0;
            // A field 40 wide has room for 37: a number of 24 and a unit of 10 plus its gap of 1
            // fit, and against the right edge they start at 3.5 and 28.5.
            if (numberWidth + unitWidth > room || (withUnit && size < 8.0f))
                continue;
            // Centred when the field says so, else against the right edge; one baseline.
            const qreal right = GetAlignment() == kTextCentred ? field.center().x() + (numberWidth + unitWidth) / 2.0
                                                               : field.right() - 1.5;
            painter.setFont(big);
            painter.drawText(QPointF(right - unitWidth - numberWidth, baseline), number);
            if (withUnit) {
                painter.setFont(small);
                painter.drawText(QPointF(right - unitWidth + 1.0, baseline), unit);
            }
            return;
        }
    }
}
