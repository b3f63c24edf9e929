#pragma once
// The check box of the set-up sheet's "enabled" column: a box, ticked when the cell's value is
// true. The sheet turns a click on it into the presenter's checkboxClicked.
#include "UI/Controls/Cell.h"

class SearchSetupCheckBoxCell : public ui::Cell {
public:
    static constexpr float kBoxSize = 13.0f;

    foundation::Ref<ui::Cell> copy() const override;
    ui::Size cellSize() const override { return { kBoxSize + 6.0f, kBoxSize + 4.0f }; }
    void drawInteriorWithFrame(ui::Canvas& canvas, const ui::Rect& frame) override;
    // Where the box lies in a cell's frame: centred.
    static ui::Rect boxFrame(const ui::Rect& frame);
};
