/*
 * Supplies the base behaviour of a cell: text through the formatter, an empty size and a frame
 * drawing that goes straight to an interior which draws nothing.
 */
#include "UI/Controls/Cell.h"

#include "UI/Drawing/Fonts.h"

namespace ui {

Cell::Cell()
    : m_font(Fonts::systemFont(12.0f))
{
}

// Builds a plain Cell, so a subclass must override this to keep its own type and fields.
foundation::Ref<Cell> Cell::copy() const { return foundation::Ref<Cell>(new Cell(*this)); }

QString Cell::stringValue() const
{
    if (m_formatter) {
        // Only a null text falls back to the value's own conversion; an empty, non-null one is
        // kept.
        const QString text = m_formatter->stringForObjectValue(m_objectValue);
        if (!text.isNull())
            return text;
    }
    return m_objectValue.toString();
}

Size Cell::cellSize() const { return Size {}; }

void Cell::drawWithFrame(Canvas& canvas, const Rect& frame) { drawInteriorWithFrame(canvas, frame); }

void Cell::drawInteriorWithFrame(Canvas&, const Rect&) { }

} // namespace ui
