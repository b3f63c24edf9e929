#pragma once
// The cell of the category table: the category's name with an arrow at its right when the
// category holds instruments, like a browser column that leads on to the next one.
#include <QImage>

#include "UI/Controls/TextFieldCell.h"

class ZTArrowCell : public ui::TextFieldCell {
public:
    ZTArrowCell();
    foundation::Ref<ui::Cell> copy() const override;

    bool isLeaf() const { return m_isLeaf; }
    void setLeaf(bool flag) { m_isLeaf = flag; }
    const QImage& leafImage() const { return m_leafImage; }
    // The text's part of the frame: all of it for a leaf, else all but the arrow's width.
    ui::Rect textFrameFromCellFrame(const ui::Rect& frame) const;
    // Top-left of the arrow: at the right edge, centred in the height.
    ui::Point arrowDrawPointFromCellFrame(const ui::Rect& frame) const;
    void drawWithFrame(ui::Canvas& canvas, const ui::Rect& frame) override;

private:
    bool m_isLeaf = false;
    QImage m_leafImage;
};
