// Restores a unit's state from outside bytes: either the element records of the
// "data" value of an otherwise valid state, or a whole property list as read from a file.
#include <cstddef>
#include <cstdint>

#include "Audio/AudioUnitCalls.h"
#include "AudioUnitBase/AUEffectBase.h"
#include "AudioUnitBase/ComponentEntryPoint.h"
#include "Foundation/PropertyList.h"
#include "Foundation/PropertyListSerialization.h"

namespace {

// Registers a small effect unit, opens it once and pushes restored state into it for every input.
// The low bit of the first byte selects the route: the remaining bytes are parsed as a whole
// property list, or they replace the "data" value in a state the unit has just saved. The unit
// outlives each input, so whatever one restore changes is still there for the next.
constexpr OSType kSubtype = FourCharCode("fuzz");
constexpr OSType kManufacturer = FourCharCode("tEst");

class FuzzedUnit : public AUEffectBase {
public:
    explicit FuzzedUnit(ComponentInstance instance)
        : AUEffectBase(instance)
    {
        for (AudioUnitParameterID id = 0; id < 4; ++id)
            Globals()->SetParameter(id, 0.0f);
    }
};

AudioUnit openUnit()
{
    ComponentDescription description { kAudioUnitType_Effect, kSubtype, kManufacturer, 0, 0 };
    // Registers the component only when the lookup finds none.
    Component component = FindNextComponent(nullptr, &description);
    if (!component)
        component = ComponentEntryPoint<FuzzedUnit>::Register(kAudioUnitType_Effect, kSubtype, kManufacturer, "Fuzz");
    return OpenComponent(component);
}

OSStatus restore(AudioUnit unit, const foundation::PropertyList& state)
{
    // The property's value is a pointer to the list, so the call gets the address of that pointer
    // and the size of a pointer.
    const foundation::PropertyList* reference = &state;
    return AudioUnitSetProperty(
        unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &reference, sizeof(reference));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static AudioUnit unit = openUnit();
    // Must come before data[0] and size - 1, which would read out of bounds and wrap on an empty
    // input.
    if (size == 0)
        return 0;
    if (data[0] & 1) {
        try {
            restore(unit, foundation::PropertyListSerialization::read(data + 1, size - 1));
        } catch (const std::exception&) {
            // Unreadable property lists are the reader's to refuse.
        }
        return 0;
    }
    foundation::PropertyList* saved = nullptr;
    UInt32 savedSize = sizeof(saved);
    // Saving has to succeed whatever earlier inputs restored, so a failure here traps. The list it
    // returns is deleted below.
    if (AudioUnitGetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &saved, &savedSize)
        != noErr)
        __builtin_trap();
    saved->set("data", foundation::PropertyList::data(data + 1, size - 1));
    restore(unit, *saved);
    delete saved;
    return 0;
}
