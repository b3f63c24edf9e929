#include "Mixer/Model/SharedRenderBuffers.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {
// A cache line, so that two slots never share one.
constexpr std::align_val_t kBlockAlignment { 64 };
// Eight channels of 1024 frames: tracks of other channel counts or slice sizes keep sharing one block,
// and a render only touches the part it uses.
constexpr UInt32 kLeastBlockBytes = 8 * 1024 * sizeof(Float32);
} // namespace

void KVSharedRenderBuffers::AlignedDelete::operator()(UInt8* block) const
{
    ::operator delete[](block, kBlockAlignment);
}

AudioUnitExternalBuffer KVSharedRenderBuffers::Get(UInt32 slot, UInt32 bytes)
{
    slot = std::min(slot, kSlots - 1);
    if (bytes > mSizes[slot]) {
        bytes = std::max(bytes, kLeastBlockBytes);
        Block grown(static_cast<UInt8*>(::operator new[](bytes, kBlockAlignment)));
        // Zeroed, so that a unit that reads before the first render reads silence.
        std::memset(grown.get(), 0, bytes);
        if (mBlocks[slot])
            mOutgrown.push_back(std::move(mBlocks[slot]));
        mBlocks[slot] = std::move(grown);
        mSizes[slot] = bytes;
    }
    return { mBlocks[slot].get(), mSizes[slot] };
}
