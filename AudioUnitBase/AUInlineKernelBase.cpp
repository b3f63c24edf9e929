#include "AUInlineKernelBase.h"

#include "Audio/AudioUnitTypes.h"

void AUInlineKernelBase::Process(
    const Float32* inSourceP, Float32* inDestP, UInt32 inFramesToProcess, UInt32 inNumChannels, bool& ioSilence)
{
    if (inSourceP != inDestP || inNumChannels != 1)
        throw OSStatus(kAudioUnitErr_FormatNotSupported);
    Process(inDestP, inFramesToProcess, ioSilence);
}
