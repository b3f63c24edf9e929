/*
 * Clears, redirects and checks audio buffer lists for render code, reporting an unusable list
 * through the return value.
 */
#include "Mixer/Units/UnitBuffers.h"

#include <cstring>

void ZeroBuffer(AudioBuffer& buffer) noexcept
{
    if (buffer.mData)
        std::memset(buffer.mData, 0, buffer.mDataByteSize);
}

void ZeroBufferList(AudioBufferList& list) noexcept
{
    for (UInt32 b = 0; b < list.mNumberBuffers; ++b)
        ZeroBuffer(list.mBuffers[b]);
}

OSStatus PointOutputAtInput(AUInputElement& input, AUOutputElement& output) noexcept
{
    // Checked first, so an unprepared input leaves the output's list untouched.
    AUBufferList& in = input.GetBufferList();
    if (!in.IsValid())
        return failedErr;
    return output.GetBufferList().CopyBufferListFrom(in.GetBufferList());
}

AudioBufferList* PreparedList(AUIOElement& element) noexcept
{
    AUBufferList& buffers = element.GetBufferList();
    return buffers.IsValid() ? &buffers.GetBufferList() : nullptr;
}

bool ListHoldsFrames(const AudioBufferList& list, UInt32 buffers, UInt32 frames) noexcept
{
    if (list.mNumberBuffers < buffers)
        return false;
    for (UInt32 b = 0; b < buffers; ++b) {
        const AudioBuffer& buffer = list.mBuffers[b];
        // A channel count of 0 is taken as 1. 512 frames of 2 interleaved channels need 4096
        // bytes; the 64-bit product keeps a huge frame count from wrapping to a small need.
        UInt64 needed = UInt64(frames) * (buffer.mNumberChannels ? buffer.mNumberChannels : 1) * sizeof(Float32);
        if (!buffer.mData || buffer.mDataByteSize < needed)
            return false;
    }
    return true;
}
