#pragma once
// A cell: the drawing and the state of one value in a table, a matrix or a control. A table
// shares one cell per column among its rows and sets the row's value (and what its delegate
// adds) before each drawing. Cells draw onto a Canvas in their view's coordinates (y down).
#include <QFont>
#include <QPalette>
#include <QVariant>

#include "Foundation/Ref.h"
#include "UI/Drawing/Canvas.h"
#include "UI/Formatters/Formatter.h"

namespace ui {

class Cell : public foundation::Object {
public:
    Cell();
    // A cell of the same kind and state; formatter and images are shared with this one.
    virtual foundation::Ref<Cell> copy() const;

    const QVariant& objectValue() const { return m_objectValue; }
    virtual void setObjectValue(const QVariant& value) { m_objectValue = value; }
    // The value as text: the formatter's text when there is a formatter.
    QString stringValue() const;
    void setStringValue(const QString& string) { setObjectValue(QVariant(string)); }
    Formatter* formatter() const { return m_formatter.get(); }
    void setFormatter(foundation::Ref<Formatter> formatter) { m_formatter = std::move(formatter); }

    const QFont& font() const { return m_font; }
    void setFont(const QFont& font) { m_font = font; }
    Qt::Alignment alignment() const { return m_alignment; }
    void setAlignment(Qt::Alignment alignment) { m_alignment = alignment; }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool flag) { m_enabled = flag; }
    // Pressed (a button) or on a selected row (a table's cell).
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool flag) { m_highlighted = flag; }
    bool isEditable() const { return m_editable; }
    void setEditable(bool flag) { m_editable = flag; }
    // The colours of the view the cell draws in.
    const QPalette& palette() const { return m_palette; }
    void setPalette(const QPalette& palette) { m_palette = palette; }

    // The size the cell needs to show its value whole.
    virtual Size cellSize() const;
    // Border and background, then the interior.
    virtual void drawWithFrame(Canvas& canvas, const Rect& frame);
    virtual void drawInteriorWithFrame(Canvas& canvas, const Rect& frame);

private:
    QVariant m_objectValue;
    foundation::Ref<Formatter> m_formatter;
    QFont m_font;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    bool m_enabled = true;
    bool m_highlighted = false;
    bool m_editable = false;
    QPalette m_palette;
};

} // namespace ui
