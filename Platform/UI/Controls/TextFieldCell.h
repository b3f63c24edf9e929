#pragma once
// A cell that shows its value as one line of text, cut short with an ellipsis when it does not
// fit, centred in the height of its frame, optionally on a background of its own. Editing happens in a field editor (a
// TextField) that the cell places over the part of its frame that holds the text.
#include <QColor>

#include "UI/Controls/Cell.h"

class QWidget;

namespace ui {

class TextFieldCell : public Cell {
public:
    // Space left of and right of the text.
    static constexpr float kTextInset = 2.0f;

    foundation::Ref<Cell> copy() const override;

    bool drawsBackground() const { return m_drawsBackground; }
    void setDrawsBackground(bool flag) { m_drawsBackground = flag; }
    // Where text too long for the cell is cut: at its end unless asked (names that differ only
    // at their ends read apart when cut in the middle).
    Qt::TextElideMode elideMode() const { return m_elideMode; }
    void setElideMode(Qt::TextElideMode mode) { m_elideMode = mode; }
    const QColor& backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor& color) { m_backgroundColor = color; }
    // Invalid: the palette's text colour.
    const QColor& textColor() const { return m_textColor; }
    void setTextColor(const QColor& color) { m_textColor = color; }

    // The text's width plus the insets, one line high.
    Size cellSize() const override;
    // The background when the cell draws one, then the text.
    void drawWithFrame(Canvas& canvas, const Rect& frame) override;
    // The text inside the insets, centred in the frame's height (rows taller than a line), in
    // the colour of the cell's state.
    void drawInteriorWithFrame(Canvas& canvas, const Rect& frame) override;

    // Puts the field editor over the frame and gives it the keyboard.
    virtual void editWithFrame(const Rect& frame, QWidget& editor);
    // The same, with a part of the text selected.
    virtual void selectWithFrame(const Rect& frame, QWidget& editor, int start, int length);

    // The colour the text is drawn in now.
    QColor effectiveTextColor() const;

private:
    bool m_drawsBackground = false;
    Qt::TextElideMode m_elideMode = Qt::ElideRight;
    QColor m_backgroundColor = Qt::white;
    QColor m_textColor;
};

} // namespace ui
