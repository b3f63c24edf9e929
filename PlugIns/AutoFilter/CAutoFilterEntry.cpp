// The bundle's component entry and its registration, which runs when the bundle is loaded.
#include "AudioUnitBase/ComponentEntryPoint.h"
#include "AutoFilter/CAutoFilterUnit.h"

extern "C" __attribute__((visibility("default"))) ComponentResult CAutoFilterEntry(
    ComponentParameters* params, void* storage)
{
    return ComponentEntryPoint<CAutoFilterUnit>::Dispatch(params, storage);
}

namespace {
const Component s_autoFilter = ComponentEntryPoint<CAutoFilterUnit>::Register(
    kAudioUnitType_Effect, FourCharCode("atft"), FourCharCode("orvn"), "Tessaryn AutoFilter");
}
