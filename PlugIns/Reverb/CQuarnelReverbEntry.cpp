// The bundle's component entry and its registration, which runs when the bundle is loaded.
#include "AudioUnitBase/ComponentEntryPoint.h"
#include "Reverb/CQuarnelReverb.h"

extern "C" __attribute__((visibility("default"))) ComponentResult CQuarnelReverbEntry(
    ComponentParameters* params, void* storage)
{
    return ComponentEntryPoint<CQuarnelReverb>::Dispatch(params, storage);
}

namespace {
const Component s_reverb = ComponentEntryPoint<CQuarnelReverb>::Register(
    kAudioUnitType_Effect, FourCharCode("qrvb"), FourCharCode("orvn"), "Tessaryn Reverb");
}
