#pragma once
// An output bus; it renders into buffers of its own.
#include "AudioUnitBase/AUIOElement.h"

class AUOutputElement : public AUIOElement {
public:
    explicit AUOutputElement(AUBase* audioUnit);
    OSStatus SetStreamFormat(const CAStreamBasicDescription& format) override;
    bool NeedsBufferSpace() const override { return true; }
};
