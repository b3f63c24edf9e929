#pragma once
// An effect that passes its input and reports a quarter-second tail.
#include "AudioUnitBase/AUEffectBase.h"

class QuarterSecondTail : public AUEffectBase {
public:
    explicit QuarterSecondTail(ComponentInstance instance)
        : AUEffectBase(instance)
    {
    }
    bool SupportsRampAndTail() override { return true; }
    Float64 GetTailTime() override { return 0.25; }
};
