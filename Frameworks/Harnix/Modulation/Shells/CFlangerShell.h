#pragma once
// Effect 146 "Flanger": the modulated delay at a base delay of 21 samples, with feedback.
#include "Harnix/Modulation/Shells/CFixedModDelayShell.h"

class CFlangerShell : public CFixedModDelayShell {
public:
    static const EffectDescription& Description();

    CFlangerShell()
        : CFixedModDelayShell(Description(), 2.0f)
    {
    }
};
