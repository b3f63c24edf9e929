/*
 * Gives a list of tracks its own mixer unit, installed in the mixer's graph and set to the bus's
 * channel count.
 */
#include "Mixer/Model/OutputBus.h"

#include "Mixer/Model/Module.h"
#include "Mixer/Units/BuiltInUnits.h"

KVOutputBus::KVOutputBus(KVMixer* mixer, UInt32 startchannel, UInt32 numchannels)
    : TrackList(mixer)
    , mStartChannel(startchannel)
    , mChannelCount(numchannels)
    , mBusMixer(std::make_unique<KVModule>())
{
    mBusMixer->Initialize({ kAudioUnitType_Mixer, kUnityMixerSubtype, kBuiltInUnitManufacturer, 0, 0 });
    mBusMixer->Install(mixer, nullptr);
    // Set after Install, because an uninstalled module reads as the default format.
    AudioStreamBasicDescription format = mixer->GetMixFormat();
    format.mChannelsPerFrame = numchannels;
    mBusMixer->SetOutputFormat(format);
    Initialize(mBusMixer.get());
}

KVOutputBus::~KVOutputBus()
{
    try {
        // Each destroyed track must leave this list for the loop to end.
        while (CountTracks() > 0)
            mMixer->DestroyTrack(GetIndexedTrackInfo(0).mTrack);
    } catch (...) {
        // Destruction goes on; the base reports tracks that could not be removed.
    }
    mBusMixer.reset();
}
