#include "Strennic/Drawing/GTextPainter.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

GFieldText GLayOutFieldText(const QRectF& field, const std::string& text, const std::string& unit, const GFont& font,
    float size, long alignment)
{
    const QRectF inner = GFieldTextRect(field, alignment);
    // The value with its unit, smaller down to 8 pixels if that makes it fit; else the number alone,
    // as large as fits down to 7 pixels; cut only as a last resort. A readout never loses digits
    // to its frame while a smaller size would show them.
    const QString number = QString::fromStdString(text);
    const auto fits = [&](const QString& shown, float at) {
        return QFontMetricsF(font.ToQFont(at)).horizontalAdvance(shown) <= inner.width();
    };
    QString shown = number;
    float used = size;
    bool found = false;
    if (!unit.empty()) {
        const QString withUnit = number + QLatin1Char(' ') + QString::fromStdString(unit);
        for (float at = size; at >= std::min(size, 8.0f) && !found; at -= 1.0f)
            if (fits(withUnit, at)) {
                shown = withUnit;
                used = at;
                found = true;
            }
    }
    for (float at = size; at >= std::min(size, 7.0f) && !found; at -= 1.0f)
        if (fits(number, at)) {
            used = at;
            found = true;
        }
    if (!found)
        used = std::min(size, 7.0f);
    return { QFontMetricsF(font.ToQFont(used)).elidedText(shown, Qt::ElideRight, inner.width()), used };
}

QRectF GFieldTextRect(const QRectF& field, long alignment)
{
    return alignment == kTextInset ? field.adjusted(4, 0, -2, 0) : field.adjusted(1, 0, -1, 0);
}

void GDrawFieldText(QPainter& painter, const QRectF& field, const std::string& text, const std::string& unit,
    const GFont& font, float size, const GRGB& colour, long alignment)
{
    const QRectF inner = GFieldTextRect(field, alignment);
    const GFieldText laid = GLayOutFieldText(field, text, unit, font, size, alignment);
    const QFont qfont = font.ToQFont(laid.size);
    const QString shown = laid.text;
    Qt::Alignment align = Qt::AlignVCenter;
    switch (alignment) {
    case kTextRight:
        align |= Qt::AlignRight;
        break;
    case kTextCentred:
        align |= Qt::AlignHCenter;
        break;
    default:
        align |= Qt::AlignLeft;
        break;
    }
    painter.save();
    painter.setFont(qfont);
    painter.setPen(colour.ToQColor());
    painter.drawText(inner, static_cast<int>(align), shown);
    painter.restore();
}
