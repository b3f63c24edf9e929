#pragma once
// An input or output bus: a parameter element with a stream format and render buffers.
#include "AudioUnitBase/AUBufferList.h"
#include "AudioUnitBase/AUElement.h"
#include "AudioUnitBase/CAStreamBasicDescription.h"

class AUIOElement : public AUElement {
public:
    // Starts with the unit's default bus format: 44100 Hz stereo native float.
    explicit AUIOElement(AUBase* audioUnit);

    virtual OSStatus SetStreamFormat(const CAStreamBasicDescription& format);
    virtual bool NeedsBufferSpace() const = 0;

    const CAStreamBasicDescription& GetStreamFormat() const { return m_streamFormat; }

    // Only while the unit is initialized: room for its maximum frames per slice, or none when
    // the bus needs no space of its own.
    void AllocateBuffer();
    void DeallocateBuffer() { m_ioBuffer.Deallocate(); }

    AUBufferList& GetBufferList() { return m_ioBuffer; }
    AudioBufferList& PrepareBuffer(UInt32 frames) { return m_ioBuffer.PrepareBuffer(m_streamFormat, frames); }

protected:
    CAStreamBasicDescription m_streamFormat;
    AUBufferList m_ioBuffer;
};
