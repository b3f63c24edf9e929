/*
 * Draws markers, section pieces, glyph strips, panels, an icon and a metal texture into the
 * caller's QPainter, working out each shape from the size passed in. Several build on others:
 * marker and playhead go through pointer, well goes through panel, and glyphStrip calls glyph for
 * each cell. Many coordinates sit at half units so that a line one unit wide fills whole pixels.
 * Only glyph and glyphStrip put the painter's pen, brush and hints back; the others leave theirs
 * set, so use a fresh painter or save and restore around them.
 */
#include "ArtPainter.h"

#include <cmath>
#include <cstdint>
#include <numbers>

#include <QLinearGradient>
#include <QPainterPath>

namespace art {

namespace {

const QColor kInk(52, 58, 70);
const QColor kOnWash(76, 130, 224);

// A small fixed-seed generator, so the metal grain is the same on every build.
class Grain {
public:
    explicit Grain(std::uint32_t seed)
        : m_state(seed)
    {
    }
    double next()
    {
        // Unsigned arithmetic wraps modulo 2^32, which the generator relies on. The low bits of
        // such a sequence repeat in short cycles, so the shift below drops eight of them.
        m_state = m_state * 1664525u + 1013904223u;
        // The remaining 24 bits divided by 2^24 lie in [0, 1). The largest result is 16777215 /
        // 16777216, so a product with a height stays below that height.
        return static_cast<double>(m_state >> 8) / static_cast<double>(1u << 24);
    }

private:
    std::uint32_t m_state;
};

} // namespace

// A tab with straight sides down to the shoulder, then a point at the bottom centre.
void pointer(QPainter& painter, QSizeF size, qreal shoulder, QColor top, QColor bottom, QColor outline)
{
    // The shoulder is measured down from the top edge. It has to stay above the tip at h - 0.3, or
    // the tip is no longer the lowest point.
    const qreal w = size.width();
    const qreal h = size.height();
    QPainterPath path;
    path.moveTo(0.5, 0.5);
    path.lineTo(w - 0.5, 0.5);
    path.lineTo(w - 0.5, shoulder);
    path.lineTo(w / 2.0, h - 0.3);
    path.lineTo(0.5, shoulder);
    path.closeSubpath();
    QLinearGradient body(0, 0, 0, h);
    body.setColorAt(0.0, top);
    body.setColorAt(1.0, bottom);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(outline, 1.0));
    painter.setBrush(body);
    painter.drawPath(path);
}

void marker(QPainter& painter, QSizeF size, QColor fill, QColor outline)
{
    // A shoulder half a width above the bottom gives the point sides of about 45 degrees. For 11
    // by 12 it is 12 - 5.5 = 6.5, and each side then runs 5 units across and 5.2 down.
    pointer(painter, size, size.height() - size.width() / 2.0, fill.lighter(118), fill, outline);
}

void playhead(QPainter& painter, QSizeF size)
{
    // Here the shoulder depends on the height alone: 10 units give 4.5, so the point takes more
    // than half of the shape.
    pointer(painter, size, size.height() * 0.45, QColor(238, 82, 72), QColor(196, 34, 34), QColor(120, 18, 18));
}

void endOfPattern(QPainter& painter, QSizeF size)
{
    const qreal w = size.width();
    const qreal h = size.height();
    QPainterPath path;
    path.moveTo(w / 2.0, 0.4);
    path.lineTo(w - 0.5, h - 0.5);
    path.lineTo(0.5, h - 0.5);
    path.closeSubpath();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(34, 56, 120), 1.0));
    painter.setBrush(QColor(64, 98, 189));
    painter.drawPath(path);
}

// Starts with all four corners rounded, squares off the ends not asked for, then strokes the
// joined outline once so that no seam crosses the middle. Without edge the frame is left out, but
// the light line is still drawn.
void section(QPainter& painter, QSizeF size, bool roundLeft, bool roundRight, bool small, bool edge)
{
    const QRectF box(0.5, 0.5, size.width() - 1.0, size.height() - 1.0);
    const qreal radius = small ? 3.0 : 6.0;
    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    // Square ends are united with the rounded body (added as subpaths they would cancel it out
    // under the even-odd rule).
    const auto square = [&](qreal left) {
        // Each square covers half of the box, so it always hides the rounded corners on its side.
        // For a 24 unit piece the box runs from 0.5 to 23.5 and the halves meet at 12.
        QPainterPath half;
        half.addRect(QRectF(left, box.top(), box.width() / 2.0, box.height()));
        path = path.united(half);
    };
    if (!roundLeft)
        square(box.left());
    if (!roundRight)
        square(box.center().x());
    QLinearGradient body(0, 0, 0, size.height());
    body.setColorAt(0.0, QColor(205, 222, 244));
    body.setColorAt(0.5, QColor(183, 204, 232));
    body.setColorAt(1.0, QColor(160, 185, 220));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(edge ? QPen(QColor(64, 76, 102), 1.0) : Qt::NoPen);
    painter.setBrush(body);
    painter.drawPath(path);
    // A light line under the top edge gives the piece some relief.
    painter.setPen(QPen(QColor(255, 255, 255, 120), 1.0));
    // On a rounded side the light line begins where the corner ends, on a square side just inside
    // the frame. A 24 unit piece with only its left side rounded, at radius 6, gets a line from 6
    // to 23.
    const qreal inset = roundLeft ? radius : 1.0;
    const qreal insetRight = roundRight ? radius : 1.0;
    painter.drawLine(QPointF(inset, 1.5), QPointF(size.width() - insetRight, 1.5));
}

// Most cases only collect shapes in path, which is filled once after the switch. Arcs are stroked
// on the spot because they are lines without an area. The save and restore pair lets a case change
// pen and brush without affecting the caller.
void glyph(QPainter& painter, QRectF box, Glyph kind, QColor color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    // A quarter is trimmed from each side, so a 20 unit box leaves g as 10 by 10, starting 5 units
    // in. Pen widths below are taken from box, not g: 0.09 of 20 is 1.8.
    const QRectF g = box.adjusted(box.width() * 0.25, box.height() * 0.25, -box.width() * 0.25, -box.height() * 0.25);
    QPainterPath path;
    switch (kind) {
    case Glyph::Play:
        path.moveTo(g.left(), g.top());
        path.lineTo(g.right(), g.center().y());
        path.lineTo(g.left(), g.bottom());
        break;
    case Glyph::Stop:
        path.addRect(g.adjusted(1, 1, -1, -1));
        break;
    case Glyph::Record:
        // Record sets its own red and ignores color, so in a strip its off and on cells differ
        // only by the wash behind them.
        painter.setBrush(QColor(204, 40, 40));
        path.addEllipse(g);
        break;
    case Glyph::ToStart:
        path.addRect(QRectF(g.left(), g.top(), g.width() * 0.18, g.height()));
        // moveTo starts a second subpath, separate from the bar. The triangle's tip stops at 0.22
        // of the width, leaving a gap of 0.04 after the bar.
        path.moveTo(g.right(), g.top());
        path.lineTo(g.left() + g.width() * 0.22, g.center().y());
        path.lineTo(g.right(), g.bottom());
        break;
    case Glyph::Forward:
        path.moveTo(g.left(), g.top());
        path.lineTo(g.center().x(), g.center().y());
        path.lineTo(g.left(), g.bottom());
        path.moveTo(g.center().x(), g.top());
        path.lineTo(g.right(), g.center().y());
        path.lineTo(g.center().x(), g.bottom());
        break;
    case Glyph::Loop: {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(color, box.width() * 0.09, Qt::SolidLine, Qt::RoundCap));
        // Qt counts angles in sixteenths of a degree, anticlockwise from three o'clock. The arc
        // runs from 30 to 330 degrees and leaves a 60 degree gap on the right. path stays empty,
        // so the fill after the switch adds nothing.
        painter.drawArc(g, 30 * 16, 300 * 16);
        break;
    }
    case Glyph::Metronome:
        path.moveTo(g.center().x() - g.width() * 0.15, g.top());
        path.lineTo(g.center().x() + g.width() * 0.15, g.top());
        path.lineTo(g.right(), g.bottom());
        path.lineTo(g.left(), g.bottom());
        break;
    case Glyph::Pause:
        path.addRect(QRectF(g.left() + 1, g.top(), g.width() * 0.3, g.height()));
        path.addRect(QRectF(g.right() - 1 - g.width() * 0.3, g.top(), g.width() * 0.3, g.height()));
        break;
    case Glyph::Speaker:
        path.addRect(QRectF(g.left(), g.center().y() - g.height() * 0.2, g.width() * 0.3, g.height() * 0.4));
        path.moveTo(g.left() + g.width() * 0.3, g.center().y() - g.height() * 0.2);
        path.lineTo(g.right() - g.width() * 0.2, g.top());
        path.lineTo(g.right() - g.width() * 0.2, g.bottom());
        path.lineTo(g.left() + g.width() * 0.3, g.center().y() + g.height() * 0.2);
        break;
    case Glyph::Headphones:
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(color, box.width() * 0.08));
        // The upper half of the ellipse ends at the vertical centre, where the two ear pieces
        // begin. The pen and brush are then switched back, since those pieces are filled, not
        // outlined.
        painter.drawArc(g, 0, 180 * 16);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        path.addRect(QRectF(g.left(), g.center().y(), g.width() * 0.25, g.height() * 0.5));
        path.addRect(QRectF(g.right() - g.width() * 0.25, g.center().y(), g.width() * 0.25, g.height() * 0.5));
        break;
    case Glyph::Home:
        path.moveTo(g.center().x(), g.top());
        path.lineTo(g.right(), g.center().y());
        path.lineTo(g.right() - g.width() * 0.15, g.center().y());
        path.lineTo(g.right() - g.width() * 0.15, g.bottom());
        path.lineTo(g.left() + g.width() * 0.15, g.bottom());
        path.lineTo(g.left() + g.width() * 0.15, g.center().y());
        path.lineTo(g.left(), g.center().y());
        break;
    case Glyph::Computer:
        path.addRect(QRectF(g.left(), g.top(), g.width(), g.height() * 0.65));
        path.addRect(QRectF(
            g.center().x() - g.width() * 0.25, g.bottom() - g.height() * 0.15, g.width() * 0.5, g.height() * 0.15));
        break;
    case Glyph::Columns:
        for (int i = 0; i < 3; ++i)
            path.addRect(QRectF(g.left() + i * g.width() / 3.0 + 0.5, g.top(), g.width() / 3.0 - 1.0, g.height()));
        break;
    case Glyph::Buttons:
        // i % 2 picks the column and the integer division i / 2 the row, so 3 is the lower right
        // square. Each square gives up half a unit per side to keep a gap.
        for (int i = 0; i < 4; ++i)
            path.addRect(QRectF(g.left() + (i % 2) * g.width() / 2.0 + 0.5, g.top() + (i / 2) * g.height() / 2.0 + 0.5,
                g.width() / 2.0 - 1.0, g.height() / 2.0 - 1.0));
        break;
    case Glyph::Plus:
        path.addRect(QRectF(g.left(), g.center().y() - g.height() * 0.1, g.width(), g.height() * 0.2));
        path.addRect(QRectF(g.center().x() - g.width() * 0.1, g.top(), g.width() * 0.2, g.height()));
        break;
    case Glyph::Minus:
        path.addRect(QRectF(g.left(), g.center().y() - g.height() * 0.1, g.width(), g.height() * 0.2));
        break;
    case Glyph::Lock:
        path.addRect(QRectF(g.left(), g.center().y(), g.width(), g.height() * 0.5));
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(color, box.width() * 0.08));
        // The arc's rectangle is as tall as g, so its upper half ends level with the top of the
        // lock's body.
        painter.drawArc(QRectF(g.left() + g.width() * 0.2, g.top(), g.width() * 0.6, g.height()), 0, 180 * 16);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        break;
    }
    path.closeSubpath();
    painter.drawPath(path.simplified());
    painter.restore();
}

// Rows take consecutive Glyph enumerators, so moving or inserting one changes what existing strips
// contain. Column 0 is the off state; each later column is drawn as on, with the wash laid down
// before the glyph.
void glyphStrip(QPainter& painter, QSizeF cell, int columns, int rows, Glyph firstGlyph)
{
    // Lock is 15, so the count is 16 and the modulo never yields Buttons, which comes after it.
    // Starting from Plus, which is 13, four rows give Plus, Minus, Lock and then Play.
    constexpr int kGlyphCount = static_cast<int>(Glyph::Lock) + 1;
    for (int row = 0; row < rows; ++row) {
        const auto kind = static_cast<Glyph>((static_cast<int>(firstGlyph) + row) % kGlyphCount);
        for (int column = 0; column < columns; ++column) {
            const QRectF box(column * cell.width(), row * cell.height(), cell.width(), cell.height());
            const bool on = column > 0;
            if (on) {
                painter.save();
                painter.setRenderHint(QPainter::Antialiasing);
                painter.setPen(Qt::NoPen);
                painter.setBrush(QColor(kOnWash.red(), kOnWash.green(), kOnWash.blue(), 70));
                painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), 3, 3);
                painter.restore();
            }
            glyph(painter, box, kind, on ? kOnWash.darker(130) : kInk);
        }
    }
}

// Pulling the rectangle in by half a unit keeps the outline, which is centred on its path, inside
// the image. At a width of 18 the path runs from 0.5 to 17.5 and the stroke covers 0 to 18.
void panel(QPainter& painter, QSizeF size, QColor top, QColor bottom, QColor edge, qreal radius)
{
    QLinearGradient body(0, 0, 0, size.height());
    body.setColorAt(0.0, top);
    body.setColorAt(1.0, bottom);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(edge, 1.0));
    painter.setBrush(body);
    painter.drawRoundedRect(QRectF(0.5, 0.5, size.width() - 1.0, size.height() - 1.0), radius, radius);
}

void well(QPainter& painter, QSizeF size)
{
    panel(painter, size, QColor(188, 192, 200), QColor(226, 229, 234), QColor(120, 126, 138), 4.0);
    painter.setPen(QPen(QColor(0, 0, 0, 40), 1.0));
    // The 4 units skipped at each end match the corner radius given to panel above, so change the
    // two together.
    painter.drawLine(QPointF(4, 1.5), QPointF(size.width() - 4, 1.5));
}

void loopFileIcon(QPainter& painter, QSizeF size)
{
    painter.setRenderHint(QPainter::Antialiasing, true);
    const qreal fold = size.width() * 0.3;
    const QRectF page(size.width() * 0.15 + 0.5, 0.5, size.width() * 0.7 - 1.0, size.height() - 1.0);
    QPainterPath outline;
    outline.moveTo(page.left(), page.top());
    outline.lineTo(page.right() - fold, page.top());
    outline.lineTo(page.right(), page.top() + fold);
    outline.lineTo(page.right(), page.bottom());
    outline.lineTo(page.left(), page.bottom());
    outline.closeSubpath();
    // fillPath uses its own brush and sets none on the painter. The drawPath calls below therefore
    // only stroke, as long as the painter arrives without a brush, as a new one does.
    painter.fillPath(outline, QColor(250, 251, 253));
    painter.setPen(QPen(QColor(110, 118, 134), 1.0));
    painter.drawPath(outline);
    painter.drawLine(QPointF(page.right() - fold, page.top()), QPointF(page.right() - fold, page.top() + fold));
    painter.drawLine(QPointF(page.right() - fold, page.top() + fold), QPointF(page.right(), page.top() + fold));
    QPainterPath wave;
    const qreal middle = page.top() + page.height() * 0.62;
    wave.moveTo(page.left() + 1.5, middle);
    for (int i = 1; i <= 8; ++i) {
        // Odd steps go up and even ones down, by 0.08, 0.13 or 0.18 of the page height depending
        // on i % 3. On a 16 unit icon the page is 15 high and the middle lies at 9.8, so step 1
        // reaches 7.85 and step 2 reaches 12.5.
        const qreal x = page.left() + 1.5 + (page.width() - 3.0) * i / 8.0;
        wave.lineTo(x, middle + ((i % 2) ? -1.0 : 1.0) * page.height() * (0.08 + 0.05 * (i % 3)));
    }
    painter.setPen(QPen(kOnWash.darker(120), 1.2));
    painter.drawPath(wave);
}

void metal(QPainter& painter, QSizeF size)
{
    QLinearGradient light(0, 0, 0, size.height());
    light.setColorAt(0.0, QColor(214, 217, 222));
    light.setColorAt(0.5, QColor(200, 203, 209));
    light.setColorAt(1.0, QColor(186, 189, 196));
    painter.fillRect(QRectF(QPointF(0, 0), size), light);
    // Brushed grain: faint horizontal streaks of varying length and tone.
    Grain grain(0x5eed1234u);
    // One streak per 40 square units: 545 by 77 gives 1049. The count comes from the logical size,
    // so both pixel densities get the same streaks.
    const int streaks = static_cast<int>(size.width() * size.height() / 40.0);
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (int i = 0; i < streaks; ++i) {
        // Each streak takes five numbers in a fixed order, so adding, removing or swapping a draw
        // changes the whole texture. The floor plus 0.5 centres the line on a row.
        const qreal y = std::floor(grain.next() * size.height()) + 0.5;
        const qreal x = grain.next() * size.width();
        // Lengths run from 8 to just under 68. On a width of 545, a streak of 40 starting at 520
        // ends at 560 and is repeated from -25 to 15. One repeat is enough while the width is at
        // least 68.
        const qreal length = 8.0 + grain.next() * 60.0;
        const bool bright = grain.next() > 0.5;
        const int alpha = 10 + static_cast<int>(grain.next() * 18.0);
        painter.setPen(QPen(bright ? QColor(255, 255, 255, alpha) : QColor(0, 0, 0, alpha), 1.0));
        painter.drawLine(QPointF(x, y), QPointF(x + length, y));
        // Streaks wrap around, so columns of the texture join without a seam.
        if (x + length > size.width())
            painter.drawLine(QPointF(x - size.width(), y), QPointF(x + length - size.width(), y));
    }
}

} // namespace art
