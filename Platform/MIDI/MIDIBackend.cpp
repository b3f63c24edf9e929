#include "MIDI/MIDIBackend.h"

#include "Foundation/HostTime.h"

MIDITimeStamp MIDIBackend::now() const { return foundation::hostTimeNow(); }

MIDIUniqueID MIDIBackend::uniqueIDForName(std::string_view name)
{
    // FNV-1a: the same name gives the same ID on every run, so stored choices find their endpoint again.
    std::uint32_t hash = 2166136261u;
    for (char c : name) {
        hash ^= static_cast<std::uint8_t>(c);
        hash *= 16777619u;
    }
    auto id = static_cast<MIDIUniqueID>(hash);
    if (id == 0 || id == -1)
        id = 0x5a5a5a5a;
    return id;
}
