/*
 * Works out a picture's place in a frame. A 16 by 16 picture in a 48 by 48 frame keeps its size,
 * at 16, 16.
 */
#include "Verdanel/PictureFitting.h"

#include "Plinthe/Support/RectUtilities.h"

ui::Rect PictureFitting::rectForImage(const QImage& image, const ui::Rect& frame)
{
    const ui::Size size = ui::Canvas::sizeOf(image);
    ui::Rect picture = NSRectScaleToFit(ui::Rect { 0.0f, 0.0f, size.width, size.height }, frame);
    if (picture.width > size.width || picture.height > size.height) {
        picture.width = size.width;
        picture.height = size.height;
    }
    return NSRectCenterOverRect(picture, frame);
}
