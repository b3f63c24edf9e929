/*
 * Measures and draws one line of text and places the editor over it. cellSize and the drawing
 * share the same font metrics and inset, so a frame of the size cellSize gives shows the text
 * uncut.
 */
#include "UI/Controls/TextFieldCell.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QLineEdit>

namespace ui {

foundation::Ref<Cell> TextFieldCell::copy() const { return foundation::Ref<Cell>(new TextFieldCell(*this)); }

// Disabled wins over highlighted, and both win over the cell's own colour, so a custom colour
// cannot make selected text unreadable.
QColor TextFieldCell::effectiveTextColor() const
{
    if (!isEnabled())
        return palette().color(QPalette::Disabled, QPalette::Text);
    if (isHighlighted())
        return palette().color(QPalette::HighlightedText);
    return m_textColor.isValid() ? m_textColor : palette().color(QPalette::Text);
}

Size TextFieldCell::cellSize() const
{
    const QFontMetricsF metrics(font());
    return Size { static_cast<float>(std::ceil(metrics.horizontalAdvance(stringValue()))) + 2.0f * kTextInset,
        static_cast<float>(std::ceil(metrics.ascent() + metrics.descent())) };
}

void TextFieldCell::drawWithFrame(Canvas& canvas, const Rect& frame)
{
    if (m_drawsBackground)
        canvas.fillRect(frame, m_backgroundColor);
    drawInteriorWithFrame(canvas, frame);
}

void TextFieldCell::drawInteriorWithFrame(Canvas& canvas, const Rect& frame)
{
    const Rect text = insetRect(frame, kTextInset, 0.0f);
    if (isEmptyRect(text))
        return;
    const QFontMetricsF metrics(font());
    const QString shown = metrics.elidedText(stringValue(), m_elideMode, text.width);
    if (shown.isEmpty())
        return;
    const float width = static_cast<float>(metrics.horizontalAdvance(shown));
    const float lineHeight = static_cast<float>(metrics.ascent() + metrics.descent());
    // In a frame 18 high a line of 15 starts 1 below the top. A line taller than the frame starts
    // at the top instead of above it.
    const float y = text.y + std::max(0.0f, std::floor((text.height - lineHeight) / 2.0f));
    float x = text.x;
    if (alignment() & Qt::AlignRight)
        x = maxX(text) - width;
    else if (alignment() & Qt::AlignHCenter)
        x = text.x + std::floor((text.width - width) / 2.0f);
    canvas.saveGraphicsState();
    // Clips to the whole frame, so glyphs may reach into the insets but not into neighbouring
    // cells.
    canvas.clipToRect(frame);
    canvas.drawText(shown, Point { x, y }, TextAttributes(font(), effectiveTextColor()));
    canvas.restoreGraphicsState();
}

void TextFieldCell::editWithFrame(const Rect& frame, QWidget& editor)
{
    // Rounds outward to whole pixels, so the editor covers all of a fractional frame.
    editor.setGeometry(toQRectF(frame).toAlignedRect());
    editor.setFocus(Qt::OtherFocusReason);
}

void TextFieldCell::selectWithFrame(const Rect& frame, QWidget& editor, int start, int length)
{
    editWithFrame(frame, editor);
    // An editor that is not a line edit is still placed and focused, only without a selection.
    if (auto* line = qobject_cast<QLineEdit*>(&editor))
        line->setSelection(start, length);
}

} // namespace ui
