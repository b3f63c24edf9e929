/*
 * Gives a bus its starting format and sizes its buffers from the format and the unit's slice
 * limit. SetStreamFormat here only stores, so derived buses call AllocateBuffer themselves.
 */
#include "AudioUnitBase/AUIOElement.h"

#include "Audio/StreamFormats.h"
#include "AudioUnitBase/AUBase.h"

AUIOElement::AUIOElement(AUBase* audioUnit)
    : AUElement(audioUnit)
{
    bool interleaved = audioUnit->GetInterfaceVersion() == 1;
    m_streamFormat.mSampleRate = kDefaultStreamFormat.mSampleRate;
    m_streamFormat.mFormatID = kAudioFormatLinearPCM;
    m_streamFormat.mFormatFlags
        = kAudioFormatFlagsNativeFloatPacked | (interleaved ? 0 : kAudioFormatFlagIsNonInterleaved);
    m_streamFormat.mChannelsPerFrame = 2;
    m_streamFormat.mBitsPerChannel = 32;
    m_streamFormat.mFramesPerPacket = 1;
    // Counts one buffer's bytes: two interleaved 4-byte samples make 8, while a non-interleaved
    // buffer holds one channel, hence 4.
    m_streamFormat.mBytesPerFrame = m_streamFormat.mBytesPerPacket = interleaved ? 8 : 4;
    m_streamFormat.mReserved = 0;
}

OSStatus AUIOElement::SetStreamFormat(const CAStreamBasicDescription& format)
{
    m_streamFormat = format;
    return noErr;
}

void AUIOElement::AllocateBuffer()
{
    AUBase* unit = GetAudioUnit();
    if (unit->IsInitialized())
        m_ioBuffer.Allocate(m_streamFormat, NeedsBufferSpace() ? unit->GetMaxFramesPerSlice() : 0);
}
