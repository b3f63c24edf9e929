/*
 * Saves a mixer to a property list and rebuilds a newly constructed mixer from one. Saving walks
 * the main track list, then the output busses that hold tracks, then the mix format, transport and
 * overall level. Loading depends on its order: tracks join the mixer, bus tracks are routed on to
 * their bus, solo flags follow, and the output module is installed before the final mix format is
 * applied and the graph owner initialized. Both directions share the same keys, so a key changed
 * on one side must change on the other.
 */
#include <memory>
#include <vector>

#include "Audio/AudioOutputUnit.h"
#include "Foundation/PropertyList.h"
#include "Mixer/Model/GraphEditScope.h"
#include "Mixer/Model/Mixer.h"
#include "Mixer/Model/MixerStateValues.h"
#include "Mixer/Model/Module.h"
#include "Mixer/Model/OutputBus.h"
#include "Mixer/Model/Parameter.h"
#include "Mixer/Model/RequireText.h"
#include "Mixer/Model/StageFormats.h"
#include "Mixer/Model/Track.h"
#include "Mixer/Model/Transport.h"

namespace {

const char* const kMixerStateSource = "Model/Mixer";

// Entries follow the list's order, which is by mixer input; the input numbers are not stored here.
foundation::PropertyList SerializeTracks(KVMixer::TrackList& list)
{
    foundation::PropertyList tracks = foundation::PropertyList::array();
    for (UInt32 i = 0; i < list.CountTracks(); ++i)
        tracks.append(list.GetIndexedTrackInfo(i).mTrack->Serialize());
    return tracks;
}

} // namespace

foundation::PropertyList KVMixer::Serialize()
{
    foundation::PropertyList dictionary = foundation::PropertyList::dictionary();
    if (mTrackList.CountTracks() > 0)
        dictionary.set("tracks", SerializeTracks(mTrackList));
    if (!mOutputBusses.empty()) {
        foundation::PropertyList busses = foundation::PropertyList::array();
        for (auto& bus : mOutputBusses) {
            // A bus without tracks is left out, so loading does not bring it back; if no bus has
            // tracks, an empty array is still stored.
            if (bus->CountTracks() == 0)
                continue;
            foundation::PropertyList entry = foundation::PropertyList::dictionary();
            CFDictionaryPutNumber(entry, "bus-start", SInt32(bus->GetStartChannel()));
            CFDictionaryPutNumber(entry, "bus-valence", SInt32(bus->GetChannelCount()));
            entry.set("tracks", SerializeTracks(*bus));
            busses.append(std::move(entry));
        }
        dictionary.set("output-busses", std::move(busses));
    }
    CFDictionaryPutNumber(dictionary, "mix-sample-rate", mMixFormat.mSampleRate);
    CFDictionaryPutNumber(dictionary, "mix-channels", SInt32(mMixFormat.mChannelsPerFrame));
    dictionary.set("transport", mTransport->Serialize());
    CFDictionaryPutNumber(dictionary, "overall-level", mOverallLevelModule->GetIndexedParameter(0)->GetCurrentValue());
    return dictionary;
}

void KVMixer::Deserialize(const foundation::PropertyList& state)
{
    KVRequireText(state.is(foundation::PropertyList::Type::Dictionary), kKVStateValueWrongType,
        "CFGetTypeID(value) == F()", "Model/ModelUtilities");
    KVGraphEditScope scope(this, false);

    // Solo flags are set once every stored track has joined a list: the mixer counts solo tracks
    // against the tracks it holds, so a soloed track read early would be refused.
    std::vector<std::pair<KVTrack*, bool>> solos;
    // Serves main and bus tracks alike: each is added to the mixer here, and the bus loop then
    // routes its own onwards.
    auto readTrack = [&](const foundation::PropertyList& tracks, std::size_t index) {
        const foundation::PropertyList& entry = CFArrayGet(tracks, index, KVStateValueType::Dictionary);
        auto track = std::make_unique<KVTrack>(this);
        track->Deserialize(entry);
        AddTrack(track.get());
        // Until AddTrack returns, the unique_ptr deletes the track if anything throws; from here
        // on this function no longer owns it.
        KVTrack* added = track.release();
        solos.emplace_back(added, CFDictionaryGetBoolean(entry, "solo"));
        return added;
    };

    if (const foundation::PropertyList* tracks = CFDictionaryFind(state, "tracks", KVStateValueType::Array))
        for (std::size_t i = 0; i < tracks->count(); ++i)
            readTrack(*tracks, i);

    if (const foundation::PropertyList* busses = CFDictionaryFind(state, "output-busses", KVStateValueType::Array)) {
        // Busses and their tracks are built at the stored mix format, which holds every stored bus
        // and which the mixer does not carry over to bus tracks when it changes later.
        if (busses->count() > 0)
            SetMixFormat(CFDictionaryGetCount(state, "mix-channels"),
                CFDictionaryGetSampleRate(state, "mix-sample-rate"), false);
        for (std::size_t b = 0; b < busses->count(); ++b) {
            const foundation::PropertyList& entry = CFArrayGet(*busses, b, KVStateValueType::Dictionary);
            const UInt32 start = CFDictionaryGetCount(entry, "bus-start");
            const UInt32 valence = CFDictionaryGetCount(entry, "bus-valence");
            KVOutputBus* bus = CreateOutputBus(start, valence);
            const foundation::PropertyList& tracks = CFDictionaryGet(entry, "tracks", KVStateValueType::Array);
            for (std::size_t i = 0; i < tracks.count(); ++i)
                RouteTrackToOutputBus(readTrack(tracks, i), bus);
        }
    }

    // Each track gets its stored flag, false included, and a status other than noErr is raised as
    // an error.
    for (auto& [track, soloed] : solos)
        KVRequireNoErr(track->SetSoloFlag(soloed), kMixerStateSource);

    mOverallLevelModule->GetIndexedParameter(0)->SetCurrentValue(
        KVStateRealToFloat(CFDictionaryGetNumber<Float64>(state, "overall-level")));
    mTransport->Deserialize(CFDictionaryGet(state, "transport", KVStateValueType::Dictionary));

    // Loading takes the place of Initialize, so the default output unit is set up here, behind the
    // sequence time module.
    mOutputModule->Initialize(
        { kAudioUnitType_Output, kAudioUnitSubType_DefaultOutput, kAudioUnitManufacturer_Platform, 0, 0 });
    mOutputModule->Install(this, mSequenceTimeModule.get());
    UpdateOutputUnitSRCQuality();

    // Forced, because with stored busses the mixer already has this very format, and the output
    // module has only joined since then.
    SetMixFormat(
        CFDictionaryGetCount(state, "mix-channels"), CFDictionaryGetSampleRate(state, "mix-sample-rate"), true);
    KVGraphOwner::Initialize();
    // The overall level was set before the graph owner was initialized, so its values are
    // refreshed afterwards.
    KVRefreshParameterValues(mOverallLevelModule.get());
    // Refitting a track to the mix format hands its panner the cached values again, among them
    // a mute that mute and solo drive past that cache.
    UpdateMuteStates();
}
