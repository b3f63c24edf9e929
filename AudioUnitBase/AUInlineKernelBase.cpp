/*
 * Narrows the general two-buffer call to the in-place one; when Handles rejects the layout,
 * samples and ioSilence stay as they arrived.
 */
#include "AudioUnitBase/AUInlineKernelBase.h"

#include "Audio/AudioUnitTypes.h"

void AUInlineKernelBase::Process(
    const Float32* inSourceP, Float32* inDestP, UInt32 inFramesToProcess, UInt32 inNumChannels, bool& ioSilence)
{
    if (Handles(inSourceP, inDestP, inNumChannels))
        Process(inDestP, inFramesToProcess, ioSilence);
}

bool AUInlineKernelBase::Handles(const Float32* inSourceP, const Float32* inDestP, UInt32 inNumChannels) const noexcept
{
    return inSourceP == inDestP && inNumChannels == 1;
}
