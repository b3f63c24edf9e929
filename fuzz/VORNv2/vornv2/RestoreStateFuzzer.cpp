// Restores the wrapped gate's state from outside bytes: a whole property list as
// read from a file, or the settings chunk under "data" of an otherwise valid state.
// Whatever is refused or taken, every parameter stays a position within its range.
#include "FuzzByteReader.h"
#include "WrappedUnit.h"

#include "Foundation/PropertyList.h"
#include "Foundation/PropertyListSerialization.h"

#include <cstdint>
#include <memory>

namespace {

OSStatus Restore(AudioUnit unit, const foundation::PropertyList& state)
{
    const foundation::PropertyList* reference = &state;
    return AudioUnitSetProperty(
        unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &reference, sizeof reference);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static AudioUnit unit = fuzzsupport::OpenWrappedGate();
    if (size == 0)
        return 0;
    if (data[0] & 1) {
        try {
            Restore(unit, foundation::PropertyListSerialization::read(data + 1, size - 1));
        } catch (const std::exception&) {
            // Unreadable property lists are the reader's to refuse.
        }
    } else {
        foundation::PropertyList* saved = nullptr;
        UInt32 savedSize = sizeof saved;
        if (AudioUnitGetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &saved, &savedSize)
            != noErr)
            __builtin_trap();
        std::unique_ptr<foundation::PropertyList> state(saved);
        state->set("data", foundation::PropertyList::data(data + 1, size - 1));
        Restore(unit, *state);
    }
    fuzzsupport::CheckParameters(unit);
    return 0;
}
