#pragma once
// KVSharedRenderBuffers: sample memory that the tracks of one mixer lend to
// the units of their chains. The mixer renders a track's chain and sums its
// output before it pulls the next track, all under the one render gate, so
// every track can render into the same few blocks: the memory a block touches
// stays that of one track, however many tracks there are.
#include <cstddef>
#include <memory>
#include <vector>

#include "Audio/AudioUnitTypes.h"

class KVSharedRenderBuffers {
public:
    // The feeder's input and what the panner writes from it must not overlap.
    static constexpr UInt32 kSlots = 2;

    // A block of at least bytes for the slot, aligned for vector code. Called with the render gate held;
    // every block handed out stays valid as long as this object, since units keep pointing at old ones.
    AudioUnitExternalBuffer Get(UInt32 slot, UInt32 bytes);
    // The size of the slot's current block; 0 before the first Get.
    UInt32 SlotSize(UInt32 slot) const { return slot < kSlots ? mSizes[slot] : 0; }

private:
    struct AlignedDelete {
        void operator()(UInt8* block) const;
    };
    using Block = std::unique_ptr<UInt8[], AlignedDelete>;

    Block mBlocks[kSlots];
    UInt32 mSizes[kSlots] = {};
    std::vector<Block> mOutgrown;
};
