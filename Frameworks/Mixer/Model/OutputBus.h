#pragma once
// KVOutputBus: a channel range of the mix with a unity mixer of its own; the
// tracks routed to it sum there, and the mixer's joiner places the result at
// the bus's start channel.
#include <memory>

#include "Mixer/Model/Mixer.h"

class KVOutputBus : public KVMixer::TrackList {
public:
    // Builds the bus's unity mixer in the mixer's graph, with the mix format at the bus's channel count.
    KVOutputBus(KVMixer* mixer, UInt32 startchannel, UInt32 numchannels);
    // Destroys the bus's tracks through the mixer, then its unity mixer.
    ~KVOutputBus() override;

    UInt32 GetStartChannel() const { return mStartChannel; }
    UInt32 GetChannelCount() const { return mChannelCount; }

private:
    UInt32 mStartChannel;
    UInt32 mChannelCount;
    std::unique_ptr<KVModule> mBusMixer;
};
