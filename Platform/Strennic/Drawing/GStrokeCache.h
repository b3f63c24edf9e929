#pragma once
// Antialiased strokes that editors draw again and again (a knob's arc at each
// of its positions, a fader's value bar), kept as premultiplied images and
// blitted. Qt's raster engine hands any fill of more than a few dozen spans to
// its worker threads, and waking them costs many times the fill itself; a blit
// stays on the painting thread. A kept image holds exactly what the stroke
// blends, so the picture is the same to the bit.
#include <QPen>
#include <QPointF>
#include <QRectF>

#include <cstddef>

class QPainter;

class GStrokeCache {
public:
    // As QPainter::drawArc and drawLine with this pen, antialiased.
    static void DrawArc(QPainter& painter, const QPen& pen, const QRectF& box, int startAngle, int spanAngle);
    static void DrawLine(QPainter& painter, const QPen& pen, const QPointF& from, const QPointF& to);

    // What the kept images hold; the least recently drawn go first beyond the limit.
    static std::size_t GetByteCount();
    static std::size_t GetImageCount();
    static void Clear();
    // Answers the limit it replaces.
    static std::size_t SetByteLimit(std::size_t bytes);

    static constexpr std::size_t kDefaultByteLimit = 16u << 20;
};
