/*
 * Maps an output channel count to the function that makes its kernel: 1, 2 and 6 have one, other
 * counts give null.
 */
#include "Mixer/Units/Panner.h"

#include "Mixer/Units/MonoPanner.h"
#include "Mixer/Units/StereoCrossPanner.h"
#include "Mixer/Units/SurroundPanner.h"

const Panner::Factory Panner::sPannerFactories[kMaxChannels] = {
    MonoPanner::Create,
    StereoCrossPanner::Create,
    nullptr,
    nullptr,
    nullptr,
    SurroundPanner::Create,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

Panner* Panner::Create(UInt32 outputChannels)
{
    if (outputChannels < 1 || outputChannels > kMaxChannels || !sPannerFactories[outputChannels - 1])
        return nullptr;
    // The caller owns the new kernel and must delete it.
    return sPannerFactories[outputChannels - 1]();
}
