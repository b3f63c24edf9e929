/*
 * Takes the row's hint image out of the cell's value anew for measuring and for drawing, so a
 * value without an image has no size and paints nothing.
 */
#include "Verdanel/Files/HintImageCell.h"

#include <QImage>
#include <cmath>

foundation::Ref<ui::Cell> HintImageCell::copy() const { return foundation::Ref<ui::Cell>(new HintImageCell(*this)); }

ui::Size HintImageCell::cellSize() const
{
    const QImage image = objectValue().value<QImage>();
    return image.isNull() ? ui::Size {} : ui::Canvas::sizeOf(image);
}

void HintImageCell::drawInteriorWithFrame(ui::Canvas& canvas, const ui::Rect& frame)
{
    const QImage image = objectValue().value<QImage>();
    if (image.isNull())
        return;
    const ui::Size size = ui::Canvas::sizeOf(image);
    // Rounded to whole units: in a frame at 0, a 16 wide image in a width of 21 starts at 3, not
    // 2.5.
    canvas.drawImage(image,
        ui::Point { std::round(frame.x + (frame.width - size.width) / 2.0f),
            std::round(frame.y + (frame.height - size.height) / 2.0f) },
        isEnabled() ? 1.0f : 0.5f);
}
