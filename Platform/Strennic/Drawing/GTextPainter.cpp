#include "Strennic/Drawing/GTextPainter.h"

#include <QFontMetricsF>
#include <QPainter>

void GDrawFieldText(QPainter& painter, const QRectF& field, const std::string& text, const std::string& unit,
    const GFont& font, float size, const GRGB& colour, long alignment)
{
    const QFont qfont = font.ToQFont(size);
    const QFontMetricsF metrics(qfont);
    const QRectF inner = alignment == kTextInset ? field.adjusted(4, 0, -2, 0) : field.adjusted(1, 0, -1, 0);
    QString shown = QString::fromStdString(text);
    if (!unit.empty()) {
        const QString withUnit = shown + QLatin1Char(' ') + QString::fromStdString(unit);
        if (metrics.horizontalAdvance(withUnit) <= inner.width())
            shown = withUnit;
    }
    shown = metrics.elidedText(shown, Qt::ElideRight, inner.width());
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
