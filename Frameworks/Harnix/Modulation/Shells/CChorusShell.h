#pragma once
// Effect 145 "Chorus": the modulated delay at a base delay of 101 samples.
#include "Harnix/Modulation/Shells/CFixedModDelayShell.h"

class CChorusShell : public CFixedModDelayShell {
public:
    static const EffectDescription& Description();

    CChorusShell()
        : CFixedModDelayShell(Description(), 10.0f)
    {
    }
};
