/*
 * Pure float arithmetic on rectangles: fitting keeps the origin and sets the size, centring keeps
 * the size and sets the origin.
 */
#include "Plinthe/Support/RectUtilities.h"

#include <algorithm>

foundation::Rect NSRectScaleToFit(const foundation::Rect& rect, const foundation::Rect& bounds)
{
    foundation::Rect fitted { rect.x, rect.y, 0.0f, 0.0f };
    // Negated so that a NaN side ends here too, before the divisions.
    if (!(rect.width > 0.0f && rect.height > 0.0f && bounds.width > 0.0f && bounds.height > 0.0f))
        return fitted;
    // The tighter side decides: 200 by 100 into 100 by 100 gives min(0.5, 1), so 100 by 50.
    const float scale = std::min(bounds.width / rect.width, bounds.height / rect.height);
    fitted.width = rect.width * scale;
    fitted.height = rect.height * scale;
    return fitted;
}

foundation::Rect NSRectCenterOverRect(const foundation::Rect& rect, const foundation::Rect& over)
{
    return { over.x + (over.width - rect.width) / 2.0f, over.y + (over.height - rect.height) / 2.0f, rect.width,
        rect.height };
}
