#include "Units/Panner.h"

#include "Units/MonoPanner.h"
#include "Units/StereoCrossPanner.h"
#include "Units/SurroundPanner.h"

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
    return sPannerFactories[outputChannels - 1]();
}
