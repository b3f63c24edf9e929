/*
 * Separates obtaining memory from using it: Allocate gets the sample block and the buffer list and
 * may throw, while Prepare only lays the list out over what is already there, so render code can
 * call it. m_ptrState links the steps. Allocate and Deallocate make the list invalid, Prepare and
 * CopyBufferListFrom make it usable, and the content copies refuse to run on an invalid one. The
 * sample block is either the holder's own or one lent through UseExternalBuffer, and
 * m_externalMemory records which, because only an own block may be freed.
 */
#include "AudioUnitBase/AUBufferList.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Foundation/ScopeGuard.h"
#include "Zeltrix/CResidentMemory.h"

namespace {
// The aligned new[] and delete[] must be given the same value, so both take it from here.
constexpr std::align_val_t kSampleAlignment { 16 };
}

AUBufferList::~AUBufferList()
{
    // Deallocate leaves the buffer list in place, so the list is freed separately, and only when
    // it is not the inline one.
    Deallocate();
    if (OwnsPtrs())
        ::operator delete(m_ptrs);
}

void AUBufferList::FreeOwnMemory()
{
    // A lent block is merely forgotten, since it belongs to whoever supplied it. The byte count is
    // not touched here, so each caller sets it.
    if (m_memory && !m_externalMemory)
        ::operator delete[](m_memory, kSampleAlignment);
    m_memory = nullptr;
    m_externalMemory = false;
}

void AUBufferList::Allocate(const CAStreamBasicDescription& format, UInt32 frames)
{
    UInt32 streams = format.NumberChannelStreams();
    // The size is worked out in size_t and then limited to 32 bits, because m_allocatedBytes is a
    // UInt32. Two streams of 512 frames at 4 bytes per frame need 4096 bytes.
    std::size_t bytes = std::size_t(streams) * frames * format.mBytesPerFrame;
    if (bytes > UINT32_MAX)
        throw std::bad_alloc();
    // Both blocks are obtained before anything changes, so a failure keeps the old ones.
    AudioBufferList* grownPtrs = nullptr;
    // The null test covers the first call, even for zero streams. After Deallocate the stream
    // count is 0 while the list remains, so the next Allocate with at least one stream replaces
    // it. Up to kInlineStreams no heap list is made and grownPtrs stays null.
    bool regrowPtrs = streams > m_allocatedStreams || !m_ptrs;
    if (regrowPtrs && streams > kInlineStreams) {
        grownPtrs = static_cast<AudioBufferList*>(::operator new(AudioBufferListSize(streams)));
        grownPtrs->mNumberBuffers = 0;
    }
    UInt8* grownMemory = nullptr;
    if (bytes > m_allocatedBytes) {
        // Releases the new list if the sample block cannot be obtained. The pointer may be null
        // here, which operator delete accepts.
        foundation::ScopeFailure freeGrownPtrs([&] { ::operator delete(grownPtrs); });
        grownMemory = static_cast<UInt8*>(::operator new[](bytes, kSampleAlignment));
        zeltrix::CResidentMemory::populate(grownMemory, bytes);
    }
    if (regrowPtrs) {
        if (OwnsPtrs())
            ::operator delete(m_ptrs);
        if (!grownPtrs) {
            m_inlinePtrs->mNumberBuffers = 0;
            grownPtrs = m_inlinePtrs.list();
        }
        m_ptrs = grownPtrs;
        m_allocatedStreams = streams;
    }
    if (grownMemory) {
        // Growing past a lent block ends its use as well: the holder goes back to memory of its
        // own.
        FreeOwnMemory();
        m_memory = grownMemory;
        m_allocatedBytes = UInt32(bytes);
    }
    // This follows the latest request even when it is smaller, while the byte capacity stays.
    // After 1024 and then 512 frames of one 4-byte stream, the capacity is still 4096 bytes but
    // the stride becomes 2048. The old layout no longer fits that stride, hence the invalid state.
    m_allocatedFrames = frames;
    m_ptrState = kPtrsInvalid;
}

void AUBufferList::Deallocate()
{
    m_allocatedStreams = m_allocatedFrames = m_allocatedBytes = 0;
    FreeOwnMemory();
    m_ptrState = kPtrsInvalid;
}

AudioBufferList* AUBufferList::Prepare(
    const CAStreamBasicDescription& format, UInt32 frames, bool withMemory, OSStatus& status) noexcept
{
    UInt32 streams = format.NumberChannelStreams();
    UInt32 channelsPerBuffer = format.NumberInterleavedChannels();
    if (!m_ptrs || streams > m_allocatedStreams) {
        status = kAudioUnitErr_FormatNotSupported;
        return nullptr;
    }
    // Streams are spaced by the allocated frames, not the requested ones, so their start addresses
    // stay put from render to render. With 512 frames allocated at 4 bytes, stream 1 starts at
    // byte 2048 even when 100 frames are asked for and each buffer reports 400 bytes. The test
    // below catches a format with wider frames than the block was sized for.
    std::size_t stride = std::size_t(m_allocatedFrames) * format.mBytesPerFrame;
    if (withMemory && std::size_t(streams) * stride > m_allocatedBytes) {
        status = kAudioUnitErr_TooManyFramesToProcess;
        return nullptr;
    }
    m_ptrs->mNumberBuffers = streams;
    for (UInt32 i = 0; i < streams; ++i) {
        AudioBuffer& buffer = m_ptrs->mBuffers[i];
        buffer.mNumberChannels = channelsPerBuffer;
        buffer.mDataByteSize = frames * format.mBytesPerFrame;
        // The pointer is also null when memory was asked for but no block exists, as after an
        // allocation of zero bytes.
        buffer.mData = withMemory && m_memory ? m_memory + i * stride : nullptr;
    }
    m_ptrState = withMemory ? kPtrsToMyMemory : kPtrsToExternalMemory;
    status = noErr;
    return m_ptrs;
}

AudioBufferList* AUBufferList::PrepareBuffer(
    const CAStreamBasicDescription& format, UInt32 frames, OSStatus& status) noexcept
{
    return Prepare(format, frames, true, status);
}

AudioBufferList* AUBufferList::PrepareNullBuffer(
    const CAStreamBasicDescription& format, UInt32 frames, OSStatus& status) noexcept
{
    return Prepare(format, frames, false, status);
}

AudioBufferList& AUBufferList::PrepareBuffer(const CAStreamBasicDescription& format, UInt32 frames)
{
    // Left unset because Prepare writes it on every path. The same holds in PrepareNullBuffer.
    OSStatus status;
    AudioBufferList* list = PrepareBuffer(format, frames, status);
    if (!list)
        throw status;
    return *list;
}

AudioBufferList& AUBufferList::PrepareNullBuffer(const CAStreamBasicDescription& format, UInt32 frames)
{
    OSStatus status;
    AudioBufferList* list = PrepareNullBuffer(format, frames, status);
    if (!list)
        throw status;
    return *list;
}

void AUBufferList::UseExternalBuffer(const AudioUnitExternalBuffer& buffer)
{
    // A block smaller than the present capacity is silently ignored, and so is any block offered
    // before Allocate has obtained memory.
    if (!m_memory || !buffer.buffer || buffer.size < m_allocatedBytes)
        return;
    FreeOwnMemory();
    m_memory = buffer.buffer;
    m_allocatedBytes = buffer.size;
    m_externalMemory = true;
}

OSStatus AUBufferList::CopyBufferContentsFrom(const AudioBufferList& source) noexcept
{
    if (m_ptrState == kPtrsInvalid)
        return failedErr;
    // Only buffers that both lists have are copied. Null data is skipped, and so is a buffer that
    // already is the source. The byte sizes stay as they are: 400 source bytes copied into a
    // 2048-byte buffer replace its first 400 and leave the rest.
    UInt32 count = std::min(m_ptrs->mNumberBuffers, source.mNumberBuffers);
    for (UInt32 i = 0; i < count; ++i) {
        AudioBuffer& to = m_ptrs->mBuffers[i];
        const AudioBuffer& from = source.mBuffers[i];
        if (to.mData && from.mData && to.mData != from.mData)
            std::memcpy(to.mData, from.mData, std::min(from.mDataByteSize, to.mDataByteSize));
    }
    return noErr;
}

OSStatus AUBufferList::CopyBufferContentsTo(AudioBufferList& destination) noexcept
{
    if (m_ptrState == kPtrsInvalid)
        return failedErr;
    UInt32 count = std::min(m_ptrs->mNumberBuffers, destination.mNumberBuffers);
    for (UInt32 i = 0; i < count; ++i) {
        const AudioBuffer& from = m_ptrs->mBuffers[i];
        AudioBuffer& to = destination.mBuffers[i];
        if (to.mData && from.mData && to.mData != from.mData)
            std::memmove(to.mData, from.mData, std::min(from.mDataByteSize, to.mDataByteSize));
    }
    return noErr;
}

OSStatus AUBufferList::CopyBufferListFrom(const AudioBufferList& other) noexcept
{
    // m_ptrs is null until the first Allocate, so a list cannot be taken over before then.
    if (!m_ptrs || other.mNumberBuffers > m_allocatedStreams)
        return failedErr;
    m_ptrs->mNumberBuffers = other.mNumberBuffers;
    // Only pointers and sizes are copied, not samples. The list then refers to the other list's
    // memory, which must outlive its use here.
    std::copy_n(other.mBuffers, other.mNumberBuffers, m_ptrs->mBuffers);
    m_ptrState = kPtrsToExternalMemory;
    return noErr;
}
