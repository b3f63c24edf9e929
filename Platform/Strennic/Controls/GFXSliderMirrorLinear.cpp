/*
 * Draws and moves two thumbs on one track, with the second element's fraction counted from the far
 * end.
 */
#include "Strennic/Controls/GFXSliderMirrorLinear.h"

#include "Strennic/Drawing/GStrokeCache.h"

#include <QPainter>

GFXSliderMirrorLinear::GFXSliderMirrorLinear(GView* parent, const TInfo& info)
    : GSliderLinear(parent, info, 2)
{
}

float GFXSliderMirrorLinear::ThumbFraction(long thumb) const { return thumb == 0 ? Fraction(0) : 1.0f - Fraction(1); }

// Undoes ThumbFraction, so the two must change together: on a range of 0 to 100, element 1 at 30
// stands at 0.7, and 0.7 leads back to 30.
long GFXSliderMirrorLinear::PositionForFraction(long thumb, float fraction) const
{
    return PositionAt(thumb, thumb == 0 ? fraction : 1.0f - fraction);
}

void GFXSliderMirrorLinear::DrawValueBar(QPainter& painter)
{
    if (!HasTint())
        return;
    // The tint spans the width between the two thumbs.
    const GGeoPoint<float> a = ThumbPoint(0);
    const GGeoPoint<float> b = ThumbPoint(1);
    QColor tint = GetTint().ToQColor();
    tint.setAlpha(210);
    GStrokeCache::DrawLine(painter, QPen(tint, 3.0, Qt::SolidLine, Qt::RoundCap), QPointF(a.x, a.y), QPointF(b.x, b.y));
}
