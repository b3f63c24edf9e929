#pragma once
// Effect 151 "KelborVerb": the whole room reverb behind sixteen controllers,
// with a low band of its own (ratio, crossover, level) and a scale of the room
// the reflections see; Diffusion and ER Scale have no editor control.
#include "Harnix/Reverb/Shells/CRoomReverbShell.h"

class CKelborVerbShell : public CRoomReverbShell {
public:
    enum : int {
        kLowRatio = kDensity + 1,
        kCrossover,
        kHighCut,
        kLowLevel,
        kDiffusion,
        kERScale,
    };
    enum : unsigned long { kRoomGraphId = 33, kShapeSlider = 30, kBalanceSlider = 23 };

    static const EffectDescription& Description();
    static const EditorDescription& Editor();
    static const Room& RoomGraph();

    CKelborVerbShell()
        : CRoomReverbShell(Description(), Editor(), RoomGraph())
    {
    }

protected:
    CKelborVerb::Settings Map(const float* values) const override;
};
