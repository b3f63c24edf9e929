#pragma once
// A stream description with the comparisons and canonical forms the units use.
#include "Audio/CoreAudioTypes.h"

class CAStreamBasicDescription : public AudioStreamBasicDescription {
public:
    CAStreamBasicDescription()
        : AudioStreamBasicDescription {}
    {
    }
    CAStreamBasicDescription(const AudioStreamBasicDescription& description)
        : AudioStreamBasicDescription(description)
    {
    }

    // Field by field; a field that is 0 on either side matches anything.
    bool operator==(const AudioStreamBasicDescription& other) const;
    bool operator==(const CAStreamBasicDescription& other) const
    {
        return *this == static_cast<const AudioStreamBasicDescription&>(other);
    }

    bool IsPCM() const { return mFormatID == kAudioFormatLinearPCM; }
    bool IsInterleaved() const { return !IsPCM() || !(mFormatFlags & kAudioFormatFlagIsNonInterleaved); }
    // Buffers a stream of this format occupies: one per channel when non-interleaved PCM, else one.
    UInt32 NumberChannelStreams() const { return IsInterleaved() ? 1 : mChannelsPerFrame; }
    // Channels in each of those buffers.
    UInt32 NumberInterleavedChannels() const { return IsInterleaved() ? mChannelsPerFrame : 1; }
};

// One interleaved buffer of native 32-bit float samples.
bool StreamFormatIsCanonical(const AudioStreamBasicDescription& description);
void MakeCanonicalStreamFormat(UInt32 channels, AudioStreamBasicDescription& description);
UInt32 CanonicalBytesToFrames(const AudioBuffer& buffer);
