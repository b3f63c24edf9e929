/*
 * Carries out drawing requests on a QPainter owned elsewhere, turning the model's rectangles,
 * compositing operations and text origins into Qt's terms. Fills put back the composition mode
 * themselves, while lines, images and text are wrapped in the painter's save and restore, so their
 * settings do not leak into the next call. A clip is different: it lasts until the state saved
 * before it is restored.
 */
#include "UI/Drawing/PainterCanvas.h"

#include <QFontMetricsF>

namespace ui {

QPainter::CompositionMode PainterCanvas::compositionMode(CompositeOperation operation)
{
    switch (operation) {
    case CompositeOperation::Clear:
        return QPainter::CompositionMode_Clear;
    case CompositeOperation::Copy:
        return QPainter::CompositionMode_Source;
    case CompositeOperation::SourceOver:
        return QPainter::CompositionMode_SourceOver;
    case CompositeOperation::SourceIn:
        return QPainter::CompositionMode_SourceIn;
    case CompositeOperation::SourceOut:
        return QPainter::CompositionMode_SourceOut;
    case CompositeOperation::SourceAtop:
        return QPainter::CompositionMode_SourceAtop;
    case CompositeOperation::DestinationOver:
        return QPainter::CompositionMode_DestinationOver;
    case CompositeOperation::DestinationIn:
        return QPainter::CompositionMode_DestinationIn;
    case CompositeOperation::DestinationOut:
        return QPainter::CompositionMode_DestinationOut;
    case CompositeOperation::DestinationAtop:
        return QPainter::CompositionMode_DestinationAtop;
    case CompositeOperation::Xor:
        return QPainter::CompositionMode_Xor;
    case CompositeOperation::PlusDarker:
        return QPainter::CompositionMode_Darken;
    case CompositeOperation::PlusLighter:
        return QPainter::CompositionMode_Plus;
    }
    // A value that no case names draws as ordinary source-over.
    return QPainter::CompositionMode_SourceOver;
}

// Intersects with the clip already set, so nested clips can only shrink the area drawn.
void PainterCanvas::clipToRect(const Rect& rect) { m_painter.setClipRect(toQRectF(rect), Qt::IntersectClip); }

void PainterCanvas::fillRect(const Rect& rect, const QColor& color, CompositeOperation operation)
{
    if (isEmptyRect(rect))
        return;
    const QPainter::CompositionMode previous = m_painter.compositionMode();
    m_painter.setCompositionMode(compositionMode(operation));
    m_painter.fillRect(toQRectF(rect), color);
    m_painter.setCompositionMode(previous);
}

void PainterCanvas::frameRect(const Rect& rect, const QColor& color, CompositeOperation operation)
{
    if (isEmptyRect(rect))
        return;
    // Four fills rather than a pen: a pen straddles the edge and blurs at fractional offsets.
    const float inner = rect.height - 2.0f;
    // For the rectangle 10, 20, 5, 4 the top row is at y 20, the bottom row at y 23, and side
    // columns two high stand at x 10 and x 14 from y 21. The sides leave out the corners, because
    // painting them twice would show with a translucent colour.
    fillRect(Rect { rect.x, rect.y, rect.width, 1.0f }, color, operation);
    // A frame one unit high is the top row alone; a second fill would land on it again.
    if (rect.height > 1.0f)
        fillRect(Rect { rect.x, maxY(rect) - 1.0f, rect.width, 1.0f }, color, operation);
    if (inner > 0.0f) {
        fillRect(Rect { rect.x, rect.y + 1.0f, 1.0f, inner }, color, operation);
        if (rect.width > 1.0f)
            fillRect(Rect { maxX(rect) - 1.0f, rect.y + 1.0f, 1.0f, inner }, color, operation);
    }
}

void PainterCanvas::strokeLine(Point from, Point to, const QColor& color, float width)
{
    m_painter.save();
    m_painter.setRenderHint(QPainter::Antialiasing, true);
    QPen pen(color);
    pen.setWidthF(width);
    pen.setCapStyle(Qt::FlatCap);
    m_painter.setPen(pen);
    m_painter.drawLine(QPointF(from.x, from.y), QPointF(to.x, to.y));
    m_painter.restore();
}

void PainterCanvas::drawImage(const QImage& image, const Rect& destination, std::optional<Rect> source, float fraction,
    CompositeOperation operation)
{
    if (image.isNull() || isEmptyRect(destination))
        return;
    // The source is given in logical units but Qt reads image pixels: at ratio 2 a source of 4, 0,
    // 8, 8 becomes 8, 0, 16, 16.
    const qreal ratio = image.devicePixelRatio();
    QRectF from(QPointF(0, 0), QSizeF(image.size()));
    if (source)
        from = QRectF(source->x * ratio, source->y * ratio, source->width * ratio, source->height * ratio);
    m_painter.save();
    m_painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    m_painter.setCompositionMode(compositionMode(operation));
    // Multiplies the opacity in force instead of replacing it: 0.5 under 0.5 gives 0.25.
    m_painter.setOpacity(m_painter.opacity() * fraction);
    m_painter.drawImage(toQRectF(destination), image, from);
    m_painter.restore();
}

void PainterCanvas::drawText(const QString& text, Point origin, const TextAttributes& attributes)
{
    m_painter.save();
    m_painter.setRenderHint(QPainter::TextAntialiasing, true);
    m_painter.setFont(attributes.font());
    m_painter.setPen(attributes.color());
    const QFontMetricsF metrics(attributes.font());
    // The origin is the top of the line and Qt wants the baseline: origin y 100 with ascent 12
    // draws at 112.
    m_painter.drawText(QPointF(origin.x, origin.y + metrics.ascent()), text);
    m_painter.restore();
}

} // namespace ui
