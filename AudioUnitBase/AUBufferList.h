#pragma once
// The render buffers of one bus: sample memory that only grows, and the
// buffer list that each render points into it (or at buffers from outside).
#include "Audio/AudioUnitTypes.h"
#include "AudioUnitBase/CAStreamBasicDescription.h"

class AUBufferList {
public:
    enum EPtrState { kPtrsInvalid = 0, kPtrsToMyMemory = 1, kPtrsToExternalMemory = 2 };

    AUBufferList() = default;
    ~AUBufferList();
    AUBufferList(const AUBufferList&) = delete;
    AUBufferList& operator=(const AUBufferList&) = delete;

    // Makes room for frames of the format; never shrinks. Throws std::bad_alloc, keeping the old block.
    void Allocate(const CAStreamBasicDescription& format, UInt32 frames);
    void Deallocate();

    // Points the list at this holder's memory. The status form never throws, for render code.
    AudioBufferList& PrepareBuffer(const CAStreamBasicDescription& format, UInt32 frames);
    AudioBufferList* PrepareBuffer(const CAStreamBasicDescription& format, UInt32 frames, OSStatus& status) noexcept;
    // The same layout with null data pointers, for a source that supplies its own buffers.
    AudioBufferList& PrepareNullBuffer(const CAStreamBasicDescription& format, UInt32 frames);
    AudioBufferList* PrepareNullBuffer(
        const CAStreamBasicDescription& format, UInt32 frames, OSStatus& status) noexcept;

    void UseExternalBuffer(const AudioUnitExternalBuffer& buffer);

    // Copies samples between the current buffers and another list, never past the smaller buffer. -1 when invalid.
    OSStatus CopyBufferContentsFrom(const AudioBufferList& source) noexcept;
    OSStatus CopyBufferContentsTo(AudioBufferList& destination) noexcept;
    // Takes a copy of another list's buffer descriptions; -1 when it holds more buffers than there is room for.
    OSStatus CopyBufferListFrom(const AudioBufferList& other) noexcept;

    AudioBufferList& GetBufferList() const { return *m_ptrs; }
    EPtrState GetPtrState() const { return m_ptrState; }
    bool IsValid() const { return m_ptrState != kPtrsInvalid; }
    void Invalidate() { m_ptrState = kPtrsInvalid; }
    bool HasExternalMemory() const { return m_externalMemory; }
    const UInt8* GetMemory() const { return m_memory; }
    UInt32 GetAllocatedStreams() const { return m_allocatedStreams; }
    UInt32 GetAllocatedFrames() const { return m_allocatedFrames; }
    UInt32 GetAllocatedBytes() const { return m_allocatedBytes; }

private:
    AudioBufferList* Prepare(
        const CAStreamBasicDescription& format, UInt32 frames, bool withMemory, OSStatus& status) noexcept;
    void FreeOwnMemory();

    // Stereo and mono lists live inside the holder, so that a render touches no separate block for them.
    static constexpr UInt32 kInlineStreams = 2;
    bool OwnsPtrs() const { return m_ptrs && m_ptrs != m_inlinePtrs.list(); }

    EPtrState m_ptrState = kPtrsInvalid;
    bool m_externalMemory = false;
    AudioBufferListN<kInlineStreams> m_inlinePtrs;
    AudioBufferList* m_ptrs = nullptr;
    UInt8* m_memory = nullptr;
    UInt32 m_allocatedStreams = 0;
    UInt32 m_allocatedFrames = 0;
    UInt32 m_allocatedBytes = 0;
};
