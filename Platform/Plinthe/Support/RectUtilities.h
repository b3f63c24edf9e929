#pragma once
// Fitting pictures into frames: a movie frame or an image inside a button.
#include "Foundation/Rect.h"

// The largest rectangle of rect's proportions that fits into bounds, at rect's
// origin; small pictures are enlarged too. An empty rect or bounds gives a
// rectangle of zero size.
foundation::Rect NSRectScaleToFit(const foundation::Rect& rect, const foundation::Rect& bounds);
// rect moved so that its centre lies on the centre of over; its size is kept.
foundation::Rect NSRectCenterOverRect(const foundation::Rect& rect, const foundation::Rect& over);
