#pragma once
// AURenderFootprint: the memory that one pull of an input touched, noted by the
// units as they render and prefetched before the next pull of that input. A
// mixer pulls its inputs one after another, and each input's chain is a walk
// from object to object that the processor cannot overlap; with the objects of
// the next input already on their way, the walk no longer waits for memory.
// Only ever prefetched: an address that went stale costs a wasted fetch, never
// a read.
#include <initializer_list>

#include "Audio/AudioUnitTypes.h"

class AURenderFootprint {
public:
    // With the count, the record fills sixteen cache lines: room for a track's chain of units and its source.
    static constexpr UInt32 kCapacity = 127;

    // While it lives, renders on this thread note what they touch in the footprint, which starts empty.
    class Recording {
    public:
        explicit Recording(AURenderFootprint& footprint) noexcept;
        ~Recording();
        Recording(const Recording&) = delete;
        Recording& operator=(const Recording&) = delete;

    private:
        AURenderFootprint* m_previous;
    };

    // Adds the addresses to the footprint being recorded on this thread, if any.
    static void Note(std::initializer_list<const void*> addresses) noexcept;

    // Asks for the record itself, so that a later Prefetch finds it in the cache.
    void PrefetchRecord() const noexcept;
    // Asks for every address the last recording noted.
    void Prefetch() const noexcept;
    UInt32 Count() const { return m_count; }
    const void* Address(UInt32 index) const { return index < m_count ? m_addresses[index] : nullptr; }

private:
    UInt32 m_count = 0;
    const void* m_addresses[kCapacity];
};
