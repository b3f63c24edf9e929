/*
 * Stores mixers as property lists, rebuilds them and checks that the copy has the same state and
 * the same sound, and that a faulty list is refused with a definite status. RichMixer supplies a
 * mixer with many features in use; its serialized list passes through Reread, which turns it into
 * bytes and back, and Restore, which makes a new mixer through the C interface. Play renders a
 * mixer on the null output so that original and copy can be compared sample by sample. The
 * reader's defaults and refusals are tables of small edits, each applied to a fresh copy of one
 * good list.
 */
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/AudioOutputUnit.h"
#include "Audio/NullOutputUnit.h"
#include "Foundation/PropertyList.h"
#include "Foundation/PropertyListSerialization.h"
#include "Mixer/API/MixerAPI.h"
#include "Mixer/Model/AudioSupplierUPPWrapper.h"
#include "Mixer/Model/Error.h"
#include "Mixer/Model/MixerStateValues.h"
#include "Mixer/Model/Module.h"
#include "Mixer/Model/ModuleChain.h"
#include "Mixer/Model/OutputBus.h"
#include "Mixer/Model/Parameter.h"
#include "Mixer/Model/Track.h"
#include "Mixer/Model/Transport.h"
#include "Mixer/Tests/MixerCoreRig.h"
#include "Mixer/Units/BuiltInUnits.h"

using foundation::PropertyList;
using Format = foundation::PropertyListSerialization::Format;
using namespace mixercore;

namespace {

// The two units the tests put into insert chains. They differ in the subtype alone, which is what
// a restored insert is recognised by.
const ComponentDescription kVolume { kAudioUnitType_Mixer, kVolumeLevelSubtype, kBuiltInUnitManufacturer, 0, 0 };
const ComponentDescription kMuter { kAudioUnitType_Mixer, kMuterSubtype, kBuiltInUnitManufacturer, 0, 0 };

// Units are registered before the mixer is initialized. This runs for each mixer made, so
// registering has to bear repetition within one process.
std::unique_ptr<KVMixer> NewMixer()
{
    RegisterUnits();
    auto mixer = std::make_unique<KVMixer>();
    mixer->Initialize();
    return mixer;
}

// Answers a bare pointer that nothing here deletes; the callers hand it straight to an insert
// chain.
KVModule* NewModule(const ComponentDescription& description)
{
    auto* module = new KVModule;
    module->Initialize(description);
    return module;
}

// Writes through the parameter object. The module must be initialized and have at least one
// parameter.
void SetFirstParameter(KVModule* module, Float32 value) { module->GetIndexedParameter(0)->SetCurrentValue(value); }

// A mixer with every stored feature: main-list tracks with both insert chains, level, panner,
// muter, user data, mute and solo; a bus without tracks before two busses with tracks; a mix
// format, an overall level and a location other than the defaults.
std::unique_ptr<KVMixer> RichMixer()
{
    auto mixer = NewMixer();
    // Comes before the busses, which must fit the mix: three of two channels each need all six.
    mixer->SetMixFormat(6, 48000.0, false);

    KVTrack* full = mixer->CreateTrack(kKVTrackFeaturesAllMask);
    KVModule* insert = NewModule(kVolume);
    full->GetPreFaderInserts()->AddModule(insert);
    SetFirstParameter(insert, 0.25f);
    full->GetPreFaderInserts()->AddModule(NewModule(kMuter));
    full->GetPostFaderInserts()->AddModule(NewModule(kVolume));
    SetFirstParameter(full->GetLevelModule(), 0.5f);
    SetFirstParameter(full->GetPannerModule(), -0.3f);
    // A rate other than the mix's 48000 Hz, so that a copy which simply took the mix rate would be
    // noticed.
    full->SetInputFormat(2, 44100.0);
    full->GetMuteParameter()->SetCurrentValue(1.0f);
    PropertyList userdata;
    userdata.set("clip", "loop 7");
    userdata.set("beats", 16);
    full->PutInputUserData(&userdata);

    KVTrack* bare = mixer->CreateTrack(0);
    bare->SetInputChannelCount(2);
    // Both insert chains and a panner, but no level or muter. The reader tests rely on this track,
    // at index 2, having no stored level.
    KVTrack* engine = mixer->CreateTrack(19);
    engine->SetInputFormat(1, 48000.0);
    KVModule* quieter = NewModule(kVolume);
    engine->GetPostFaderInserts()->AddModule(quieter);
    SetFirstParameter(quieter, 0.8f);

    // Never given a track, so it is left out of the stored list; a restored mixer has two busses,
    // and the first of them starts at channel 2.
    mixer->CreateOutputBus(0, 2);
    KVOutputBus* second = mixer->CreateOutputBus(2, 2);
    KVOutputBus* third = mixer->CreateOutputBus(4, 2);
    KVTrack* onsecond = mixer->CreateTrack(kKVTrackFeaturePanner | kKVTrackFeatureLevel);
    onsecond->SetInputFormat(1, 48000.0);
    mixer->RouteTrackToOutputBus(onsecond, second);
    KVTrack* onthird = mixer->CreateTrack(0);
    // Two channels before routing: without a panner the track cannot be refitted to the width of
    // the bus.
    onthird->SetInputFormat(2, 48000.0);
    mixer->RouteTrackToOutputBus(onthird, third);
    KVTrack* mutedonthird = mixer->CreateTrack(kKVTrackFeaturePanner);
    mutedonthird->GetMuteParameter()->SetCurrentValue(1.0f);
    mixer->RouteTrackToOutputBus(mutedonthird, third);

    // Soloed last: a track made while another is soloed does not hear of it.
    full->GetSoloParameter()->SetCurrentValue(1.0f);
    SetFirstParameter(mixer->GetOverallLevelModule(), 0.75f);
    // The fraction is deliberate: the restored mixer is expected to stand at 12345.0.
    mixer->GetTransport()->SetStartTime(12345.6);
    return mixer;
}

// Passes through real bytes, so that whatever a format cannot carry shows up as a difference from
// the list in memory.
PropertyList Reread(const PropertyList& state, Format format)
{
    return foundation::PropertyListSerialization::read(foundation::PropertyListSerialization::write(state, format));
}

// Takes ownership of the new mixer. A failure is recorded but does not end the test, since a
// function that answers a value cannot use ASSERT; the pointer is then empty, and callers test it
// before use.
std::unique_ptr<KVMixer> Restore(const PropertyList& state)
{
    KVMixer* mixer = nullptr;
    EXPECT_EQ(KVMixerCreateFromSerializedRepresentation(&state, &mixer), noErr);
    return std::unique_ptr<KVMixer>(mixer);
}

// Plays the mixer on the null output from where its transport stands, each track enabled and fed a
// ramp of its own, and answers every sample of every channel after the first buffer.
std::vector<Float32> Play(KVMixer& mixer, std::vector<Source>& sources)
{
    constexpr UInt32 kFrames = 512;
    // Sized once, before any address is taken: the suppliers keep pointers to the elements, and
    // later growth would move them. The vector belongs to the caller so that the sources outlive
    // this function.
    sources.resize(mixer.CountTracks());
    for (UInt32 i = 0; i < mixer.CountTracks(); ++i) {
        // The slope depends on track and channel, so swapped inputs or wrong gains alter the sum.
        // At frame 96, track index 2 and channel 1 give 96 / 400 * 3 * 2 = 1.44. The period of 97
        // does not divide 512, so successive buffers start at different points of the ramp.
        sources[i].signal = [i](Float64 frame, UInt32 channel) {
            return Float32(std::fmod(frame, 97.0) / 400.0 * (i + 1) * (channel + 1));
        };
        KVTrack* track = mixer.GetIndexedTrack(i);
        track->SetInputSupplier(new KVAudioSupplierUPPWrapper(Source::Proc(), &sources[i]), true);
        // A restored track is enabled at once; a created one waits to be.
        track->SetEnabledImmediate(true);
    }
    // Replaces the output the mixer was made with, so that cycles run when asked for and not by a
    // device's clock. It is done before the start, while nothing is playing.
    mixer.SetOutputDevice(kAudioUnitSubType_NullOutput, kAudioDeviceUnknown);
    mixer.GetTransport()->Start();
    const UInt32 channels = mixer.GetMixChannelCount();
    std::vector<std::vector<Float32>> buffers(channels, std::vector<Float32>(kFrames));
    std::vector<Float32> played;
    UInt64 hosttime = 1'000'000'000ull;
    for (int cycle = 0; cycle < 6; ++cycle) {
        // The first buffer glides each gain from wherever its unit stood before it played.
        const bool settled = cycle > 0;
        // Room for eight buffers, one for each channel; the mixes played here have six, and one
        // wider than eight would not fit.
        AudioBufferListN<8> device;
        device->mNumberBuffers = channels;
        for (UInt32 c = 0; c < channels; ++c)
            device->mBuffers[c] = { 1, UInt32(kFrames * sizeof(Float32)), buffers[c].data() };
        EXPECT_EQ(
            NullOutputUnit::RenderCycle(mixer.GetOutputModule()->GetUnit(), kFrames, hosttime, device.list()), noErr);
        // Host time moves on by just the length of the buffer, about 10.7 ms for 512 frames at
        // 48000 Hz, as a steady device would report it.
        hosttime += NullOutputUnit::FramesToHostTime(kFrames, mixer.GetMixFormat().mSampleRate);
        // Five of the six cycles are kept, channel after channel within each, so a six-channel mix
        // yields 5 * 6 * 512 = 15360 samples.
        if (settled)
            for (auto& buffer : buffers)
                played.insert(played.end(), buffer.begin(), buffer.end());
    }
    mixer.GetTransport()->Stop();
    return played;
}

// A default-made value means that nothing was raised; the text is the expression carried by the
// error.
struct Failure {
    OSStatus status = noErr;
    std::string text;
};

// Calls Deserialize directly because the C interface answers a status alone, and the tests also
// want to know which check refused the list. Errors of other types are not caught and would fail
// the test.
Failure FailureOfRestoring(const PropertyList& state)
{
    RegisterUnits();
    try {
        KVMixer mixer;
        mixer.Deserialize(state);
    } catch (const KVError& error) {
        return { error.Status(), error.Expression() };
    }
    return {};
}

// Answers a reference into the list itself, so edits change the state passed in. It reaches the
// main-list tracks, not those of a bus, and needs "tracks" to be present and the index to be in
// range.
PropertyList& TrackAt(PropertyList& state, std::size_t index) { return state.find("tracks")->elements()[index]; }

} // namespace

TEST(MixerState, RichMixerRoundTripsThroughXMLAndBinaryLists)
{
    auto original = RichMixer();
    const PropertyList state = original->Serialize();
    ASSERT_EQ(state.valueForKey("output-busses").count(), 2u) << "the bus without tracks is not stored";
    EXPECT_EQ(state.valueForKey("output-busses").elementAt(0).valueForKey("bus-start").int32Value(), 2);
    EXPECT_EQ(state.valueForKey("output-busses").elementAt(1).valueForKey("bus-start").int32Value(), 4);

    for (Format format : { Format::XML, Format::Binary }) {
        SCOPED_TRACE(format == Format::XML ? "XML" : "binary");
        const PropertyList stored = Reread(state, format);
        // Settles first that the format lost nothing, so that any later difference must come from
        // the mixer's own reading or writing.
        ASSERT_EQ(stored, state);
        auto restored = Restore(stored);
        ASSERT_TRUE(restored);
        // Storing the copy again must give the same list, which covers stored values that have no
        // check of their own below.
        EXPECT_EQ(restored->Serialize(), state);

        EXPECT_EQ(restored->GetMixChannelCount(), 6u);
        EXPECT_EQ(restored->GetMixFormat().mSampleRate, 48000.0);
        // Three main-list tracks, one on the first stored bus and two on the second.
        EXPECT_EQ(restored->CountTracks(), 6u);
        ASSERT_EQ(restored->CountOutputBusses(), 2u);
        EXPECT_EQ(restored->GetIndexedOutputBus(0)->CountTracks(), 1u);
        EXPECT_EQ(restored->GetIndexedOutputBus(1)->CountTracks(), 2u);
        EXPECT_EQ(restored->GetSoloTrackCount(), 1u);
        // Set as 12345.6 in the original; the copy stands at the whole frame.
        EXPECT_EQ(restored->GetTransport()->GetCurrentTime(), 12345.0);
        EXPECT_TRUE(restored->GetOutputModule()->IsInstalled());

        KVTrack* full = restored->GetIndexedTrack(0);
        EXPECT_TRUE(full->IsMuted());
        EXPECT_TRUE(full->IsSoloed());
        EXPECT_EQ(full->GetInputSampleRate(), 44100.0);
        ASSERT_EQ(full->GetPreFaderInserts()->CountModules(), 2u);
        KVModule* insert = full->GetPreFaderInserts()->GetIndexedModule(0);
        EXPECT_EQ(insert->GetDescriptor().componentSubType, kVolumeLevelSubtype);
        // Asks the unit itself and not the parameter object, which could hold the right number
        // without having passed it on. 0.25 and 0.5 are exact in binary, so plain equality will
        // do.
        EXPECT_EQ(insert->GetIndexedParameter(0)->GetCurrentValueFromAudioUnit(), 0.25f) << "the unit got the value";
        EXPECT_EQ(full->GetLevelModule()->GetIndexedParameter(0)->GetCurrentValueFromAudioUnit(), 0.5f);
        auto userdata = full->CopyInputUserData();
        ASSERT_TRUE(userdata);
        EXPECT_EQ(userdata->valueForKey("clip").stringValue(), "loop 7");
        for (UInt32 i = 0; i < restored->CountTracks(); ++i)
            EXPECT_TRUE(restored->GetIndexedTrack(i)->IsEnabled()) << "track " << i;
        // Track 1 was never given user data, and the answer is an empty pointer rather than an
        // empty list.
        EXPECT_FALSE(restored->GetIndexedTrack(1)->CopyInputUserData());
    }
}

TEST(MixerState, RestoredMixerPlaysWhatTheOriginalPlays)
{
    // Soloed, one track silences the others that have a panner; unsoloed, only the muted ones are silent.
    for (bool soloed : { true, false }) {
        SCOPED_TRACE(soloed ? "soloed" : "not soloed");
        auto original = RichMixer();
        // Set before storing, so that the original and its copy enter the comparison with the same
        // solo state.
        original->GetIndexedTrack(0)->GetSoloParameter()->SetCurrentValue(soloed ? 1.0f : 0.0f);
        auto restored = Restore(Reread(original->Serialize(), Format::Binary));
        ASSERT_TRUE(restored);
        // One set of sources for each mixer, since the suppliers point into the vector they were
        // given.
        std::vector<Source> a, b;
        const std::vector<Float32> expected = Play(*original, a);
        const std::vector<Float32> played = Play(*restored, b);
        // Guards against an empty success: two silent renders would be equal as well.
        Float32 loudest = 0.0f;
        for (Float32 sample : expected)
            loudest = std::max(loudest, std::fabs(sample));
        EXPECT_GT(loudest, 0.01f);
        // Exact equality over all samples, without a tolerance: the copy must arrive at the same
        // gains, routing and sequence position, not merely at similar ones.
        EXPECT_EQ(played, expected);
    }
}

TEST(MixerState, EmptyMixerStoresOnlyFormatTransportAndLevel)
{
    auto original = NewMixer();
    SetFirstParameter(original->GetOverallLevelModule(), 0.3f);
    original->GetTransport()->SetStartTime(99.0);
    const PropertyList state = original->Serialize();
    // Without tracks and busses the keys are absent altogether, not present with empty arrays.
    EXPECT_EQ(state.find("tracks"), nullptr);
    EXPECT_EQ(state.find("output-busses"), nullptr);
    // The mix rate, the mix channels, the transport and the overall level: the same four top-level
    // keys the reader insists on.
    EXPECT_EQ(state.count(), 4u);
    // The level is written as a 32-bit real and reads back exactly as a 64-bit one.
    EXPECT_EQ(Reread(state, Format::XML).valueForKey("overall-level").doubleValue(), double(0.3f));

    auto restored = Restore(Reread(state, Format::XML));
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->GetMixChannelCount(), 2u);
    EXPECT_EQ(restored->GetMixFormat().mSampleRate, 44100.0);
    EXPECT_EQ(restored->GetOverallLevelModule()->GetIndexedParameter(0)->GetCurrentValue(), 0.3f);
    EXPECT_EQ(restored->GetTransport()->GetCurrentLocation(), 99.0);
}

TEST(MixerState, TrackWithoutStagesStoresOnlyItsFormatAndFlags)
{
    auto mixer = NewMixer();
    KVTrack* track = mixer->CreateTrack(0);
    PropertyList state = track->Serialize();
    std::vector<std::string> keys;
    for (auto& [key, value] : state.entries())
        keys.push_back(key);
    // No key for level, panner, muter or inserts, as the track has none of these stages, and none
    // for user data until some is put.
    EXPECT_EQ(keys, (std::vector<std::string> { "featues", "input-channels", "input-sample-rate", "mute", "solo" }));

    // An array this time: user data need not be a dictionary and must come back as it was given.
    PropertyList userdata = PropertyList::array({ 1, 2 });
    track->PutInputUserData(&userdata);
    EXPECT_EQ(track->Serialize().valueForKey("input-user-data"), userdata);
}

// The copy must be made in spite of each edit. What is optional falls back to a default when its
// value is missing or of another kind, instead of making the whole list invalid.
TEST(MixerState, ReaderAppliesDefaultsAndIgnoresOptionalValuesOfOtherKinds)
{
    auto original = RichMixer();
    const PropertyList base = original->Serialize();
    // The edit spoils one place of the good list; the check then looks for the default in the
    // restored mixer.
    struct Case {
        const char* name;
        std::function<void(PropertyList&)> edit;
        std::function<void(KVMixer&)> check;
    };
    const Case cases[] = {
        { "tracks not an array", [](PropertyList& s) { s.set("tracks", 3); },
            [](KVMixer& m) { EXPECT_EQ(m.GetMainTrackList().CountTracks(), 0u); } },
        { "output busses not an array", [](PropertyList& s) { s.set("output-busses", "none"); },
            [](KVMixer& m) { EXPECT_EQ(m.CountOutputBusses(), 0u); } },
        { "no features: all of them",
            [](PropertyList& s) {
                // Without the features the reader assumes all of them, level included, and a track
                // with a level stage must have its level stored. This track has none, so one is
                // added; otherwise the list would be refused, as a case of the next test shows.
                TrackAt(s, 2).remove("featues");
                TrackAt(s, 2).set("level", 1.0);
            },
            [](KVMixer& m) {
                EXPECT_EQ(m.GetIndexedTrack(2)->GetFeatures(), kKVTrackFeaturesAllMask);
                EXPECT_NE(m.GetIndexedTrack(2)->GetMuterModule(), nullptr);
            } },
        { "features not a number: all of them",
            [](PropertyList& s) {
                // A string of digits is not converted to a number; it counts as no features at
                // all, and so again a level is needed.
                TrackAt(s, 2).set("featues", "19");
                TrackAt(s, 2).set("level", 1.0);
            },
            [](KVMixer& m) { EXPECT_EQ(m.GetIndexedTrack(2)->GetFeatures(), kKVTrackFeaturesAllMask); } },
        { "inserts not a dictionary",
            [](PropertyList& s) { TrackAt(s, 0).set("pre-fader-inserts", PropertyList::array()); },
            [](KVMixer& m) { EXPECT_EQ(m.GetIndexedTrack(0)->GetPreFaderInserts()->CountModules(), 0u); } },
        { "modules not an array",
            [](PropertyList& s) { TrackAt(s, 0).find("pre-fader-inserts")->set("modules", true); },
            [](KVMixer& m) { EXPECT_EQ(m.GetIndexedTrack(0)->GetPreFaderInserts()->CountModules(), 0u); } },
        { "inserts of a track without that chain",
            [](PropertyList& s) {
                // The track has no pre-fader chain to receive these modules, so they are passed
                // over without an error.
                TrackAt(s, 1).set("pre-fader-inserts", TrackAt(s, 0).valueForKey("pre-fader-inserts"));
            },
            [](KVMixer& m) { EXPECT_EQ(m.GetIndexedTrack(1)->GetPreFaderInserts(), nullptr); } },
        { "parameter values not an array",
            [](PropertyList& s) { TrackAt(s, 0).find("panner")->set("parameter-values", 0.5); },
            [](KVMixer& m) {
                // The original's -0.3 is lost along with its array, and the panner keeps its
                // default of 0.
                EXPECT_EQ(m.GetIndexedTrack(0)->GetPannerModule()->GetIndexedParameter(0)->GetCurrentValue(), 0.0f);
            } },
        { "no user data", [](PropertyList& s) { TrackAt(s, 0).remove("input-user-data"); },
            [](KVMixer& m) { EXPECT_FALSE(m.GetIndexedTrack(0)->CopyInputUserData()); } },
        { "channels stored as a whole real", [](PropertyList& s) { TrackAt(s, 0).set("input-channels", 2.0); },
            [](KVMixer& m) { EXPECT_EQ(m.GetIndexedTrack(0)->GetInputChannelCount(), 2u); } },
        { "every track soloed",
            [](PropertyList& s) {
                // Reaches the three main-list tracks alone; the three bus tracks stay unsoloed,
                // hence a count of 3 and not 6.
                for (auto& track : s.find("tracks")->elements())
                    track.set("solo", true);
            },
            [](KVMixer& m) { EXPECT_EQ(m.GetSoloTrackCount(), 3u); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so that edits do not add up.
        PropertyList state = base;
        c.edit(state);
        auto restored = Restore(state);
        ASSERT_TRUE(restored);
        c.check(*restored);
    }
}

TEST(MixerState, ReaderRefusesEveryFaultOfTheList)
{
    auto original = RichMixer();
    const PropertyList base = original->Serialize();
    // The reference in the return type matters: without it the lambda would answer a copy, and the
    // edits would be lost.
    auto panner = [](PropertyList& s) -> PropertyList& { return *TrackAt(s, 0).find("panner"); };
    // The first stored bus covers channels 2 and 3, and the next one starts at 4; the cases that
    // move its start rely on that.
    auto bus = [](PropertyList& s) -> PropertyList& { return s.find("output-busses")->elements()[0]; };
    // These texts are compared literally with the expression carried by the error, so rewording a
    // check in the reader means changing them here too.
    const char* const missing = "value != NULL";
    const char* const wrongtype = "CFGetTypeID(value) == F()";
    struct Case {
        const char* name;
        std::function<void(PropertyList&)> edit;
        OSStatus status;
        const char* text;
    };
    // A missing value gives -1701, data of the wrong size -1702, and a value of the wrong kind or
    // one that does not fit its type -1703. Values that can be read but that the mixer will not
    // accept give -50. For the bus, a start of 5 ends at 7 of 6 channels, and a start of 3 ends at
    // 5, past the next bus's start at 4. Track 0 serves the cases on stages because it has all of
    // them.
    const Case cases[] = {
        { "no mix rate", [](PropertyList& s) { s.remove("mix-sample-rate"); }, -1701, missing },
        { "no mix channels", [](PropertyList& s) { s.remove("mix-channels"); }, -1701, missing },
        { "no transport", [](PropertyList& s) { s.remove("transport"); }, -1701, missing },
        { "no overall level", [](PropertyList& s) { s.remove("overall-level"); }, -1701, missing },
        { "no location", [](PropertyList& s) { s.find("transport")->remove("current-location"); }, -1701, missing },
        { "transport not a dictionary", [](PropertyList& s) { s.set("transport", 0.0); }, -1703, wrongtype },
        { "overall level a string", [](PropertyList& s) { s.set("overall-level", "1"); }, -1703, wrongtype },
        { "overall level beyond a float", [](PropertyList& s) { s.set("overall-level", 1e300); }, -1703, "result" },
        { "mix channels not whole", [](PropertyList& s) { s.set("mix-channels", 2.5); }, -1703, "result" },
        { "mix rate not a number", [](PropertyList& s) { s.set("mix-sample-rate", std::nan("")); }, -1703, "result" },
        { "mix rate below audio", [](PropertyList& s) { s.set("mix-sample-rate", 0.5); }, -50,
            "samplerate == 0.0 || (samplerate >= 8000.0 && samplerate <= 384000.0)" },
        { "mix channels beyond 64", [](PropertyList& s) { s.set("mix-channels", 65); }, -50,
            "format is a valid mix format" },
        { "root not a dictionary", [](PropertyList& s) { s = PropertyList::array(); }, -1703, wrongtype },
        { "track not a dictionary", [](PropertyList& s) { s.find("tracks")->elements()[1] = 7; }, -1703, wrongtype },
        { "features above 31", [](PropertyList& s) { TrackAt(s, 1).set("featues", 32); }, -50,
            "(features & ~kKVTrackFeaturesAllMask) == 0" },
        { "no features, no level", [](PropertyList& s) { TrackAt(s, 2).remove("featues"); }, -1701, missing },
        { "no level", [](PropertyList& s) { TrackAt(s, 0).remove("level"); }, -1701, missing },
        { "no panner", [](PropertyList& s) { TrackAt(s, 0).remove("panner"); }, -1701, missing },
        { "no mute", [](PropertyList& s) { TrackAt(s, 1).remove("mute"); }, -1701, missing },
        { "mute a number", [](PropertyList& s) { TrackAt(s, 1).set("mute", 0); }, -1703, wrongtype },
        { "no solo", [](PropertyList& s) { TrackAt(s, 1).remove("solo"); }, -1701, missing },
        { "no input rate", [](PropertyList& s) { TrackAt(s, 1).remove("input-sample-rate"); }, -1701, missing },
        { "no input channels", [](PropertyList& s) { TrackAt(s, 1).remove("input-channels"); }, -1701, missing },
        { "input channels not whole", [](PropertyList& s) { TrackAt(s, 1).set("input-channels", 2.5); }, -1703,
            "result" },
        { "input channels negative", [](PropertyList& s) { TrackAt(s, 1).set("input-channels", -2); }, -1703,
            "result" },
        { "input channels beyond 64", [](PropertyList& s) { TrackAt(s, 1).set("input-channels", 1000000); }, -50,
            "inputchannels <= KVRateConvertingSupplier::kMaxChannels" },
        { "input rate negative", [](PropertyList& s) { TrackAt(s, 1).set("input-sample-rate", -44100.0); }, -50,
            "samplerate == 0.0 || (samplerate >= 8000.0 && samplerate <= 384000.0)" },
        { "input rate infinite",
            [](PropertyList& s) { TrackAt(s, 1).set("input-sample-rate", std::numeric_limits<double>::infinity()); },
            -1703, "result" },
        { "no description", [=](PropertyList& s) { panner(s).remove("description"); }, -1701, missing },
        { "description a string", [=](PropertyList& s) { panner(s).set("description", "pan*"); }, -1703, wrongtype },
        { "description of 19 bytes",
            [=](PropertyList& s) { panner(s).set("description", PropertyList(PropertyList::Data(19, 0))); }, -1702,
            "CFDataGetLength(data) == sizeof(T)" },
        { "description without bytes",
            [=](PropertyList& s) { panner(s).set("description", PropertyList(PropertyList::Data())); }, -1703,
            "ptr != NULL" },
        { "one parameter value short",
            [=](PropertyList& s) { panner(s).find("parameter-values")->elements().pop_back(); }, -50,
            "CountParameters() == static_cast<ItemCount>(CFArrayGetCount(parameterarray))" },
        { "parameter value a string",
            [=](PropertyList& s) { panner(s).find("parameter-values")->elements()[1] = "loud"; }, -1703, wrongtype },
        { "insert module not a dictionary",
            [](PropertyList& s) {
                // The second module of the chain, so the fault appears after the first has been
                // read and the half-built track has to be given up.
                TrackAt(s, 0).find("pre-fader-inserts")->find("modules")->elements()[1] = PropertyList::array();
            },
            -1703, wrongtype },
        { "bus without tracks", [=](PropertyList& s) { bus(s).remove("tracks"); }, -1701, missing },
        { "bus without start", [=](PropertyList& s) { bus(s).remove("bus-start"); }, -1701, missing },
        { "bus start negative", [=](PropertyList& s) { bus(s).set("bus-start", -1); }, -1703, "result" },
        { "bus past the mix channels", [=](PropertyList& s) { bus(s).set("bus-start", 5); }, -50,
            "(startchannel + numchannels) <= GetMixChannelCount()" },
        { "busses overlapping", [=](PropertyList& s) { bus(s).set("bus-start", 3); }, -50,
            "(bus->GetStartChannel() + bus->GetChannelCount()) <= startchannel" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PropertyList state = base;
        c.edit(state);
        // The same list is tried twice: here for the expression that failed, and below through the
        // C interface, which must report the same status.
        const Failure failure = FailureOfRestoring(state);
        EXPECT_EQ(failure.status, c.status);
        EXPECT_EQ(failure.text, c.text);

        // An address that is never followed. It must still be there afterwards, which shows that a
        // failed call does not write to the caller's handle, not even a null.
        KVMixer* untouched = reinterpret_cast<KVMixer*>(0x1);
        EXPECT_EQ(KVMixerCreateFromSerializedRepresentation(&state, &untouched), c.status);
        EXPECT_EQ(untouched, reinterpret_cast<KVMixer*>(0x1));
    }
}

TEST(MixerState, ModuleOfAnUnknownComponentIsRefused)
{
    auto original = RichMixer();
    PropertyList state = original->Serialize();
    // Well formed and of the right length, so the checks on the data itself pass and the refusal
    // has to come from looking for the unit.
    ComponentDescription unknown { kAudioUnitType_Effect, FourCharCode("none"), FourCharCode("none"), 0, 0 };
    // 20 bytes are the five 32-bit fields of a component description.
    TrackAt(state, 0).find("panner")->set(
        "description", PropertyList::data(KVStoreComponentDescription(unknown).data(), 20));
    // The test does not pin the status down; it asks merely that the list be refused.
    EXPECT_NE(FailureOfRestoring(state).status, noErr);
}

TEST(MixerState, StoredDescriptionIsBigEndian)
{
    auto mixer = NewMixer();
    KVTrack* track = mixer->CreateTrack(kKVTrackFeaturePanner);
    const PropertyList state = track->Serialize();
    const PropertyList::Data& bytes = state.valueForKey("panner").valueForKey("description").dataValue();
    // Type, subtype and manufacturer stand in reading order, followed by two zero fields of four
    // bytes each. Copying the structure from memory on a little-endian machine would instead begin
    // with 'x', 'm', 'u', 'a', and lists could not be exchanged between machines.
    const PropertyList::Data expected { 'a', 'u', 'm', 'x', 'p', 'a', 'n', '*', 'k', 'l', 'v', '!', 0, 0, 0, 0, 0, 0, 0,
        0 };
    EXPECT_EQ(bytes, expected);
}

TEST(MixerState, InterfaceChecksItsArguments)
{
    auto mixer = NewMixer();
    EXPECT_EQ(KVMixerCopySerializedRepresentation(mixer.get(), nullptr), paramErr);
    CFPropertyListRef copy = nullptr;
    ASSERT_EQ(KVMixerCopySerializedRepresentation(mixer.get(), &copy), noErr);
    // The copy belongs to the caller, so it is handed to an owner at once and is released even if
    // a later check fails.
    std::unique_ptr<PropertyList> owned(copy);
    EXPECT_EQ(*owned, mixer->Serialize());

    KVMixer* untouched = nullptr;
    // Refused before anything is written, so the handle keeps the null it had.
    EXPECT_EQ(KVMixerCreateFromSerializedRepresentation(nullptr, &untouched), paramErr);
    EXPECT_EQ(untouched, nullptr);
    // Without a place for the handle the restored mixer is not kept (the leak checker would see it).
    EXPECT_EQ(KVMixerCreateFromSerializedRepresentation(owned.get(), nullptr), noErr);
}
