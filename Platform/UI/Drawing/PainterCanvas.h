#pragma once
// A canvas over a QPainter: a widget's paint event or an image. Rectangles are filled on whole
// logical pixels, so lines stay crisp at every device pixel ratio.
#include <QPainter>

#include "UI/Drawing/Canvas.h"

namespace ui {

class PainterCanvas final : public Canvas {
public:
    explicit PainterCanvas(QPainter& painter)
        : m_painter(painter)
    {
    }

    QPainter& painter() { return m_painter; }

    static QPainter::CompositionMode compositionMode(CompositeOperation operation);

    void saveGraphicsState() override { m_painter.save(); }
    void restoreGraphicsState() override { m_painter.restore(); }
    void clipToRect(const Rect& rect) override;
    void fillRect(const Rect& rect, const QColor& color, CompositeOperation operation) override;
    void frameRect(const Rect& rect, const QColor& color, CompositeOperation operation) override;
    void strokeLine(Point from, Point to, const QColor& color, float width) override;
    void drawImage(const QImage& image, const Rect& destination, std::optional<Rect> source, float fraction,
        CompositeOperation operation) override;
    void drawText(const QString& text, Point origin, const TextAttributes& attributes) override;

    using Canvas::drawImage;
    using Canvas::fillRect;
    using Canvas::frameRect;

private:
    QPainter& m_painter;
};

} // namespace ui
