// Builds a mixer from a state list read from outside bytes. A list that builds must be written
// again and build the same mixer once more.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "Audio/NullOutputUnit.h"
#include "Foundation/PropertyList.h"
#include "Foundation/PropertyListError.h"
#include "Foundation/PropertyListSerialization.h"
#include "Mixer/API/MixerAPI.h"
#include "Mixer/Model/Mixer.h"
#include "Mixer/Units/BuiltInUnits.h"

namespace {

std::unique_ptr<KVMixer> Restore(const foundation::PropertyList& state)
{
    KVMixer* mixer = nullptr;
    if (KVMixerCreateFromSerializedRepresentation(&state, &mixer) != noErr)
        return nullptr;
    return std::unique_ptr<KVMixer>(mixer);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The default output plays on the device layer's null device: no sound system is probed.
    setenv("TESSARYN_AUDIO_BACKEND", "null", 1);
    RegisterBuiltInUnits();
    NullOutputUnit::Register();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    foundation::PropertyList state;
    try {
        state = foundation::PropertyListSerialization::read(data, size);
    } catch (const foundation::PropertyListError&) {
        return 0;
    }
    auto mixer = Restore(state);
    if (!mixer)
        return 0;
    CFPropertyListRef written = nullptr;
    if (KVMixerCopySerializedRepresentation(mixer.get(), &written) != noErr)
        std::abort();
    std::unique_ptr<foundation::PropertyList> rewritten(written);
    auto again = Restore(*rewritten);
    if (!again || again->Serialize() != *rewritten)
        std::abort();
    return 0;
}
