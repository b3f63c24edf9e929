#pragma once
// The cell of the results' hint column: the hint image of the row's value (a QImage), at its own
// size, centred in the frame; nothing for no image.
#include "UI/Controls/Cell.h"

class HintImageCell : public ui::Cell {
public:
    foundation::Ref<ui::Cell> copy() const override;
    ui::Size cellSize() const override;
    void drawInteriorWithFrame(ui::Canvas& canvas, const ui::Rect& frame) override;
};
