#pragma once
// Effect 178 "AmbrekVerb": the room reverb reduced to twelve controllers; the
// low band is fixed (ratio 100 %, 0 dB, crossover 400 Hz) and the room size
// reaches the reflections unscaled. Nothing constructs it.
#include "Harnix/Reverb/Shells/CRoomReverbShell.h"

class CAmbrekVerbShell : public CRoomReverbShell {
public:
    enum : int { kHighCut = kDensity + 1, kDiffusion };
    enum : unsigned long { kShapeSlider = 25, kBalanceSlider = 22 };

    static const EffectDescription& Description();
    static const EditorDescription& Editor();
    static const Room& RoomGraph();

    CAmbrekVerbShell()
        : CRoomReverbShell(Description(), Editor(), RoomGraph())
    {
    }

protected:
    CKelborVerb::Settings Map(const float* values) const override;
};
