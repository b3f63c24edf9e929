#pragma once
// The output bus of a unit that renders in place on its input's buffers: it holds no sample memory.
#include "AudioUnitBase/AUOutputElement.h"

class AUInlineOutputElement : public AUOutputElement {
public:
    explicit AUInlineOutputElement(AUBase* audioUnit);
    bool NeedsBufferSpace() const override { return false; }
};
