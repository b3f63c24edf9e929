#pragma once
// Two thumbs on one track: the first stands at its element's place from the
// start, the second at its element's place from the end, so one value shows as
// a pair of thumbs mirrored about the middle.
#include "Strennic/Controls/GSliderLinear.h"

class GFXSliderMirrorLinear : public GSliderLinear {
public:
    GFXSliderMirrorLinear(GView* parent, const TInfo& info);

protected:
    float ThumbFraction(long thumb) const override;
    long PositionForFraction(long thumb, float fraction) const override;
    void DrawValueBar(QPainter& painter) override;
};
