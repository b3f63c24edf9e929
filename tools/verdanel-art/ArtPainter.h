#pragma once
// The drawings of the timeline's art. Each draws into a painter already scaled to logical
// pixels, so one drawing serves both pixel densities.
#include <QColor>
#include <QPainter>
#include <QSizeF>

namespace art {

enum class Glyph {
    Play,
    Stop,
    Record,
    ToStart,
    Forward,
    Loop,
    Metronome,
    Pause,
    Speaker,
    Headphones,
    Home,
    Computer,
    Columns,
    Plus,
    Minus,
    Lock,
    // Drawn on its own, outside the strips' cycle.
    Buttons
};

void pointer(QPainter& painter, QSizeF size, qreal shoulder, QColor top, QColor bottom, QColor outline);
// A marker: a tab with a point at the bottom.
void marker(QPainter& painter, QSizeF size, QColor fill, QColor outline);
// The playhead's head: a pointer to the line below it.
void playhead(QPainter& painter, QSizeF size);
// A small triangle standing on its base.
void endOfPattern(QPainter& painter, QSizeF size);
// A section piece: gradient body, dark frame, rounded on the sides asked for.
void section(QPainter& painter, QSizeF size, bool roundLeft, bool roundRight, bool small, bool edge);
// A strip of glyph buttons: columns of states (off, on) by rows of glyphs.
void glyphStrip(QPainter& painter, QSizeF cell, int columns, int rows, Glyph firstGlyph);
void glyph(QPainter& painter, QRectF box, Glyph glyph, QColor color);
// A rounded panel of one tone with a soft edge.
void panel(QPainter& painter, QSizeF size, QColor top, QColor bottom, QColor edge, qreal radius);
// A sunken well.
void well(QPainter& painter, QSizeF size);
// A loop file: a page with a folded corner and a wave across it.
void loopFileIcon(QPainter& painter, QSizeF size);
// Brushed metal, the same grain on every run.
void metal(QPainter& painter, QSizeF size);

} // namespace art
