#pragma once
// A text cell with an icon left of its text (a file's icon beside its name). The icon takes the
// cell's height (16 high in rows under 20), its bottom on the cell's bottom, 3 from the left
// edge; the text follows 3 further on, centred in the height. The field editor covers the text
// alone.
#include <QImage>

#include "UI/Controls/TextFieldCell.h"

class ImageAndTextCell : public ui::TextFieldCell {
public:
    // The gap between the cell's left edge and the icon, and between the icon and the text.
    static constexpr float kImageGap = 3.0f;

    foundation::Ref<ui::Cell> copy() const override;

    // Null: the cell draws no icon.
    const QImage& image() const { return m_image; }
    void setImage(const QImage& image);

    // The icon at its own size, 3 in from the left and centred in the height; the zero
    // rectangle without an icon.
    ui::Rect imageFrameForCellFrame(const ui::Rect& cellFrame) const;
    ui::Size cellSize() const override;
    // The icon's width and its gap; 0 without an icon.
    float nonTextWidth() const;
    float cellPadding() const;

    void editWithFrame(const ui::Rect& frame, QWidget& editor) override;
    void selectWithFrame(const ui::Rect& frame, QWidget& editor, int start, int length) override;
    void drawWithFrame(ui::Canvas& canvas, const ui::Rect& frame) override;

private:
    bool hasImage() const;
    // The frame without the icon's part at its left.
    ui::Rect textFrameForEditing(const ui::Rect& frame) const;

    QImage m_image;
};
