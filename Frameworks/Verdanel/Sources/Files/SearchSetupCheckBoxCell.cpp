/*
 * Draws a check box in the palette's colours and ticks it when the cell's value is true. The
 * drawing and the sheet's click test share boxFrame, so the clickable area matches what is seen.
 */
#include "Verdanel/Files/SearchSetupCheckBoxCell.h"

foundation::Ref<ui::Cell> SearchSetupCheckBoxCell::copy() const
{
    foundation::Ref<SearchSetupCheckBoxCell> cell(new SearchSetupCheckBoxCell);
    cell->setObjectValue(objectValue());
    cell->setEnabled(isEnabled());
    return cell;
}

ui::Rect SearchSetupCheckBoxCell::boxFrame(const ui::Rect& frame)
{
    // A frame 34 wide and 17 high at the origin puts the 13-unit box at x 10.5 and y 2.
    return { frame.x + (frame.width - kBoxSize) * 0.5f, frame.y + (frame.height - kBoxSize) * 0.5f, kBoxSize,
        kBoxSize };
}

void SearchSetupCheckBoxCell::drawInteriorWithFrame(ui::Canvas& canvas, const ui::Rect& frame)
{
    const ui::Rect box = boxFrame(frame);
    const QColor ink
        = isEnabled() ? palette().color(QPalette::Text) : palette().color(QPalette::Disabled, QPalette::Text);
    canvas.fillRect(box, palette().color(QPalette::Base), ui::CompositeOperation::SourceOver);
    canvas.frameRect(box, ink, ui::CompositeOperation::SourceOver);
    if (!objectValue().toBool())
        return;
    const float x = box.x, y = box.y, s = kBoxSize;
    // The two strokes share their lower point, and all the points are fractions of the box size,
    // so the tick scales with it.
    canvas.strokeLine({ x + s * 0.22f, y + s * 0.52f }, { x + s * 0.42f, y + s * 0.74f }, ink, 2.0f);
    canvas.strokeLine({ x + s * 0.42f, y + s * 0.74f }, { x + s * 0.8f, y + s * 0.26f }, ink, 2.0f);
}
