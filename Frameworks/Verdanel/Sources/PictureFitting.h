#pragma once
// Where a picture goes in a frame: scaled down to fit with its proportions kept (never
// enlarged, so small pictures stay crisp) and centred over the frame.
#include <QImage>

#include "UI/Drawing/Canvas.h"

class PictureFitting {
public:
    static ui::Rect rectForImage(const QImage& image, const ui::Rect& frame);
};
