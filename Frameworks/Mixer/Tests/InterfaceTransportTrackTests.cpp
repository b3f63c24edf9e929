// The interface functions of the transport, the mixer, its busses and its
// tracks: their argument tests and statuses, and what they do to a mixer made
// through the interface and played cycle by cycle on the null output.
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/AudioOutputUnit.h"
#include "Audio/NullOutputUnit.h"
#include "Foundation/PropertyList.h"
#include "Mixer/API/MixerAPI.h"
#include "Mixer/Model/Mixer.h"
#include "Mixer/Model/Module.h"
#include "Mixer/Model/ModuleChain.h"
#include "Mixer/Model/Track.h"
#include "Mixer/Model/Transport.h"
#include "Mixer/Tests/MixerCoreRig.h"
#include "TestSupport/AllocationCounter.h"

using mixercore::Source;

namespace {

// The length of a device cycle in the tests. Times meant to fall on a buffer start are multiples
// of it: frame 1024 opens the third cycle of a play from 0.
constexpr UInt32 kFrames = 512;

// Channel 0 gets left and any other channel gets right, so a mono request hears left alone. The
// two levels are captured by value, which lets the source outlive this call. Tracks are handed its
// address as refcon, so a source has to stay in place for as long as its track plays.
Source Constant(Float32 left, Float32 right)
{
    Source source;
    source.signal = [=](Float64, UInt32 channel) { return channel == 0 ? left : right; };
    return source;
}

// Interleaved frames whose left sample is the frame number and whose right sample is its negative.
OSStatus Interleaved(void* refcon, Float64 sampletime, UInt32 channels, UInt32 frames, Float32* buffer)
{
    // The refcon has to point to an int: it counts the requests, which lets a test tell whether
    // the supplier was asked at all.
    ++*static_cast<int*>(refcon);
    // Sample c of frame f lies at f * channels + c. With two channels and sampletime 1024, frame 1
    // writes 1025 to buffer[2] and -1025 to buffer[3]. With one channel only the positive ramp is
    // written.
    for (UInt32 f = 0; f < frames; ++f)
        for (UInt32 c = 0; c < channels; ++c)
            buffer[f * channels + c] = Float32(c == 0 ? sampletime + f : -(sampletime + f));
    return noErr;
}

// Made on first use and kept for the whole run, so it stays valid for tracks that hold it and
// nobody disposes of it.
KVInterleavedAudioSupplierUPP InterleavedProc()
{
    static const KVInterleavedAudioSupplierUPP proc = NewKVInterleavedAudioSupplierUPP(Interleaved);
    return proc;
}

// Collects the times an observer is told, in order of arrival. Locate observers and transport
// observers take the same procedure type, so one recorder serves both, with a separate Seen as
// refcon for each.
struct Seen {
    std::vector<Float64> times;
    // The vector may grow here. A test that plays cycles while observing reserves room beforehand,
    // so that the growth does not happen during a cycle.
    static void Record(void* refcon, Float64 sampletime) { static_cast<Seen*>(refcon)->times.push_back(sampletime); }
    static KVLocateObserverUPP Proc()
    {
        // An observer is removed by naming the procedure and refcon it was added with, so each
        // call must answer the same value. The static sees to that.
        static const KVLocateObserverUPP proc = NewKVLocateObserverUPP(Record);
        return proc;
    }
};

// Counts stop notifications. Its address is the refcon that tells one registration of the shared
// procedure from another.
struct StopCount {
    int calls = 0;
    static void Notify(void* refcon) { ++static_cast<StopCount*>(refcon)->calls; }
    static KVTransportStoppedNotifierUPP Proc()
    {
        static const KVTransportStoppedNotifierUPP proc = NewKVTransportStoppedNotifierUPP(Notify);
        return proc;
    }
};

// What one scheduled callback was told, in sequence frames: the frame it was scheduled for, the
// frame it was called at, and the first and last frame of the buffer. The end is inclusive: a
// buffer of 512 frames from 512 ends at 1023.
struct Call {
    Float64 scheduled, call, start, end;
};

// Keeps the callbacks in the order they ran, which need not be the order they were scheduled in.
struct Calls {
    std::vector<Call> calls;
    static void Record(void* refcon, Float64 scheduledtime, Float64 calltime, Float64 bufferstart, Float64 bufferend)
    {
        // Runs within a cycle, so the tests reserve eight entries first. Within that number
        // push_back does not allocate.
        static_cast<Calls*>(refcon)->calls.push_back({ scheduledtime, calltime, bufferstart, bufferend });
    }
    static KVScheduledCallbackUPP Proc()
    {
        static const KVScheduledCallbackUPP proc = NewKVScheduledCallbackUPP(Record);
        return proc;
    }
};

// A mixer made by the interface, moved to the null output so that the test drives its cycles.
class MixerInterfaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes before the mixer is made and before the null output is asked for by its subtype.
        mixercore::RegisterUnits();
        ASSERT_EQ(KVMixerCreate(&mixer), noErr);
        ASSERT_NE(mixer, nullptr);
        // The null output takes an unknown device; the argument cases show that the HAL output
        // refuses one. From here on nothing plays until a test calls Cycle.
        ASSERT_EQ(KVMixerSetOutputDevice(mixer, kAudioUnitSubType_NullOutput, kAudioDeviceUnknown), noErr);
        ASSERT_EQ(KVMixerGetTransport(mixer, &transport), noErr);
        // Room for eight channels of 4096 frames. Cycle writes into these buffers without a bounds
        // test, so a test must stay within both numbers.
        m_channels.assign(8, std::vector<Float32>(4096));
    }
    // Sources that are local to a test body are already gone when this runs, so no cycle may be
    // played here.
    void TearDown() override { EXPECT_EQ(KVMixerDestroy(mixer), noErr); }

    // One device cycle of frames; the channel buffers hold what played.
    OSStatus Cycle(UInt32 frames = kFrames)
    {
        AudioBufferListN<8> device;
        // The channel count is read anew each cycle because tests change the mix format between
        // plays. It may not exceed the eight buffers of the list.
        device->mNumberBuffers = mixer->GetMixChannelCount();
        for (UInt32 c = 0; c < device->mNumberBuffers; ++c) {
            // A value no test expects: a channel that the render leaves unwritten shows up as -99
            // and cannot pass for silence.
            std::fill_n(m_channels[c].data(), frames, -99.0f);
            // One mono buffer per mix channel, not one interleaved buffer. The size is in bytes:
            // 512 frames make 2048.
            device->mBuffers[c] = { 1, UInt32(frames * sizeof(Float32)), m_channels[c].data() };
        }
        // The output module is looked up on each cycle, so a test may change the output unit
        // between plays.
        const OSStatus status
            = NullOutputUnit::RenderCycle(mixer->GetOutputModule()->GetUnit(), frames, m_hostTime, device.list());
        // Moves on by the length of the buffer at the mix rate, about 11.6 ms for 512 frames at
        // 44100, so that successive cycles lie end to end in host time. It moves on after a failed
        // render too, and is not set back between plays.
        m_hostTime += NullOutputUnit::FramesToHostTime(frames, mixer->GetMixFormat().mSampleRate);
        return status;
    }

    // Plays from frame from until the sequence passes end; answers what channel played, frame by frame.
    std::vector<Float32> Play(Float64 from, Float64 end, UInt32 channel = 0)
    {
        // Index 0 is frame from, so sequence frame n is found at n - from. The other channels stay
        // readable in m_channels, but for the last cycle alone.
        std::vector<Float32> out;
        EXPECT_EQ(KVTransportSetStartTime(transport, from), noErr);
        EXPECT_EQ(KVTransportStart(transport), noErr);
        // Whole cycles are played, so the answer may run past end: Play(0, 1) gives 512 samples
        // and Play(1024, 2048) gives 1024. When end is not above from, nothing is rendered and the
        // answer is empty.
        for (Float64 at = from; at < end; at += kFrames) {
            EXPECT_EQ(Cycle(), noErr);
            out.insert(out.end(), m_channels[channel].begin(), m_channels[channel].begin() + kFrames);
        }
        // Each play leaves the transport stopped, so the next one can set its own start time. A
        // stop notifier that is still registered hears this stop too.
        EXPECT_EQ(KVTransportStop(transport), noErr);
        return out;
    }

    // The master level glides up from silence once: one cycle before a test listens.
    void WarmUp() { Play(0, 1); }

    // Takes the source by reference because its address becomes the refcon; a temporary could not
    // live long enough. The input rate equals the rate a new mixer has, so the samples need no
    // rate conversion unless a test changes one of the two. If creation fails, the failure is
    // recorded and NULL comes back.
    KVTrack* AddTrack(Source& source, UInt32 features = 0, Boolean startdisabled = false)
    {
        KVTrack* track = nullptr;
        EXPECT_EQ(
            KVMixerCreateTrack(mixer, Source::Proc(), &source, 2, 44100.0, startdisabled, features, &track), noErr);
        return track;
    }

    // Asks through the interface rather than the model, so each use also checks the status of the
    // count function.
    UInt32 TrackCount()
    {
        UInt32 count = 0;
        EXPECT_EQ(KVMixerCountTracks(mixer, &count), noErr);
        return count;
    }

public:
    // Public because the lambdas of the argument table are not members of the fixture and reach
    // the mixer and its transport through a reference.
    KVMixer* mixer = nullptr;
    KVTransport* transport = nullptr;
    // Starts well above zero so that a test can ask for a host time before the first cycle without
    // wrapping the unsigned value: 7,000,000,000 less 1,000,000,000 is still a valid time.
    UInt64 m_hostTime = 7'000'000'000ull;
    std::vector<std::vector<Float32>> m_channels;
};

// ---- argument tests

// A track with every feature, one with none, and a two-channel bus on channels 4 and 5 of a six-channel mix
// (panners serve one, two or six channels).
class InterfaceArgumentTest : public MixerInterfaceTest {
protected:
    void SetUp() override
    {
        MixerInterfaceTest::SetUp();
        // Has to come before the bus, which needs channels 4 and 5 to exist. The rate of 0.0
        // leaves the mix rate as it is.
        ASSERT_EQ(KVMixerSetMixFormat(mixer, 6, 0.0), noErr);
        // Both tracks are made disabled, so they add nothing to a play. Their order matters to the
        // table: this one has index 0, the bare one index 1, and index 2 is the first past the
        // end.
        ASSERT_EQ(KVMixerCreateTrack(mixer, Source::Proc(), &source, 2, 44100.0, true, kKVTrackFeaturesAllMask, &track),
            noErr);
        ASSERT_EQ(KVMixerCreateTrack(mixer, Source::Proc(), &source, 2, 44100.0, true, 0, &bare), noErr);
        // The bus cases are built around this place: channels 3 and 4 overlap it, channels 5 and 6
        // run past the mix, and channel 0 is free.
        ASSERT_EQ(KVMixerCreateOutputBus(mixer, 4, 2, &bus), noErr);
    }

public:
    // A member and not a local, so it is still alive when TearDown destroys the mixer whose tracks
    // point to it.
    Source source = Constant(1.0f, 1.0f);
    KVTrack* track = nullptr;
    KVTrack* bare = nullptr;
    KVOutputBus* bus = nullptr;
};

// One row of the table: the text that names the call in a failure, the call itself, and the status
// it must answer. The fixture is passed in because it does not exist yet when the table is built.
struct ArgumentCase {
    const char* call;
    std::function<OSStatus(InterfaceArgumentTest&)> run;
    OSStatus status;
};

// The parameter is added here and not in the fixture above, so that plain TEST_F tests can use the
// same fixture.
class TransportTrackArguments : public InterfaceArgumentTest, public ::testing::WithParamInterface<ArgumentCase> { };

TEST_P(TransportTrackArguments, AnswerTheirStatus)
{
    // Each row runs on a fixture of its own, so a row may change its mixer, for example by making
    // another bus, without disturbing the others.
    const ArgumentCase& c = GetParam();
    EXPECT_EQ(c.run(*this), c.status) << c.call;
}

// Handles that no list holds: the interface only compares them with its own.
int gStranger;
// The address of an int, not of a track, so it may go only to functions that look a handle up
// before using it. KVTrack functions take the track itself and must not get it. The same address
// also serves tests as a recognisable non-null value for output pointers.
KVTrack* StrangerTrack() { return reinterpret_cast<KVTrack*>(&gStranger); }
KVOutputBus* StrangerBus() { return reinterpret_cast<KVOutputBus*>(&gStranger); }

// Places for results that no case reads. gCount also stands in as refcon for interleaved suppliers
// in calls that are refused before the supplier could run.
Float64 gTime;
UInt32 gCount;

// A NULL output pointer or a value out of range mostly answers paramErr, and an absent observer or
// notifier answers -1. Foreign handles differ: destroying a foreign track answers -1, while a
// foreign bus, or asking for the bus of a foreign track, answers paramErr. Three rows expect
// noErr: destroying a NULL mixer, asking for neither part of the mix format, and enabling with
// neither curve nor length.
const ArgumentCase kArgumentCases[] = {
    // Transport.
    { "TransportMapHostTime(nothing played)",
        [](auto& t) { return KVTransportMapHostTime(t.transport, 1000, &gTime, &gTime); }, -1 },
    { "TransportGetCurrentTime(frame NULL)", [](auto& t) { return KVTransportGetCurrentTime(t.transport, nullptr); },
        paramErr },
    { "TransportAddLocateObserver(observer NULL)",
        [](auto& t) { return KVTransportAddLocateObserver(t.transport, nullptr, nullptr); }, paramErr },
    { "TransportRemoveLocateObserver(absent)",
        [](auto& t) { return KVTransportRemoveLocateObserver(t.transport, Seen::Proc(), nullptr); }, -1 },
    { "TransportAddTransportObserver(observer NULL)",
        [](auto& t) { return KVTransportAddTransportObserver(t.transport, nullptr, nullptr); }, paramErr },
    { "TransportRemoveTransportObserver(absent)",
        [](auto& t) { return KVTransportRemoveTransportObserver(t.transport, Seen::Proc(), nullptr); }, -1 },
    { "TransportIsPlaying(playing NULL)", [](auto& t) { return KVTransportIsPlaying(t.transport, nullptr); },
        paramErr },
    { "TransportAddStopNotifier(notifier NULL)",
        [](auto& t) { return KVTransportAddStopNotifier(t.transport, nullptr, nullptr); }, paramErr },
    { "TransportRemoveStopNotifier(notifier NULL)",
        [](auto& t) { return KVTransportRemoveStopNotifier(t.transport, nullptr, nullptr); }, paramErr },
    { "TransportRemoveStopNotifier(absent)",
        [](auto& t) { return KVTransportRemoveStopNotifier(t.transport, StopCount::Proc(), nullptr); }, -1 },
    // Mixer.
    { "MixerCreate(mixer NULL)", [](auto&) { return KVMixerCreate(nullptr); }, paramErr },
    { "MixerDestroy(NULL)", [](auto&) { return KVMixerDestroy(nullptr); }, noErr },
    { "MixerGetAUGraph(outAUGraph NULL)", [](auto& t) { return KVMixerGetAUGraph(t.mixer, nullptr); }, paramErr },
    { "MixerCreateTrack(features 32)",
        [](auto& t) { return KVMixerCreateTrack(t.mixer, Source::Proc(), &t.source, 2, 44100.0, true, 32, nullptr); },
        paramErr },
    { "MixerCreateTrackInterleavedSupplier(features 33)",
        [](auto& t) {
            // 33 is 32 + 1. Bit 1 is accepted elsewhere as part of 19, so this shows that one
            // unknown bit spoils the whole set, even next to a known one.
            return KVMixerCreateTrackInterleavedSupplier(
                t.mixer, InterleavedProc(), &gCount, 2, 44100.0, true, 33, nullptr);
        },
        paramErr },
    { "MixerCreateTrack(negative rate)",
        [](auto& t) { return KVMixerCreateTrack(t.mixer, Source::Proc(), &t.source, 2, -44100.0, true, 0, nullptr); },
        paramErr },
    { "MixerCreateTrackInterleavedSupplier(rate NaN)",
        [](auto& t) {
            // NaN answers false to every ordered comparison, so a test for a negative rate alone
            // would let it through. It needs its own case.
            return KVMixerCreateTrackInterleavedSupplier(
                t.mixer, InterleavedProc(), &gCount, 2, std::nan(""), true, 0, nullptr);
        },
        paramErr },
    { "MixerDestroyTrack(not the mixer's)", [](auto& t) { return KVMixerDestroyTrack(t.mixer, StrangerTrack()); }, -1 },
    { "MixerCountTracks(count NULL)", [](auto& t) { return KVMixerCountTracks(t.mixer, nullptr); }, paramErr },
    { "MixerGetIndexedTrack(track NULL)", [](auto& t) { return KVMixerGetIndexedTrack(t.mixer, 0, nullptr); },
        paramErr },
    { "MixerGetIndexedTrack(index past the end)",
        [](auto& t) {
            KVTrack* track = nullptr;
            // The fixture's two tracks have the indexes 0 and 1, so 2 is the first index that has
            // to fail.
            return KVMixerGetIndexedTrack(t.mixer, 2, &track);
        },
        paramErr },
    { "MixerGetMixFormat(both NULL)", [](auto& t) { return KVMixerGetMixFormat(t.mixer, nullptr, nullptr); }, noErr },
    { "MixerSetMixFormat(2 channels under a bus on 4 and 5)",
        [](auto& t) { return KVMixerSetMixFormat(t.mixer, 2, 0.0); }, paramErr },
    { "MixerGetPlaybackSpeed(speedscale NULL)", [](auto& t) { return KVMixerGetPlaybackSpeed(t.mixer, nullptr); },
        paramErr },
    { "MixerSetPlaybackSpeed(-1)", [](auto& t) { return KVMixerSetPlaybackSpeed(t.mixer, -1.0f); }, paramErr },
    { "MixerSetPlaybackSpeed(NaN)", [](auto& t) { return KVMixerSetPlaybackSpeed(t.mixer, std::nanf("")); }, paramErr },
    { "MixerSetSampleRateConversionQuality(3)",
        [](auto& t) { return KVMixerSetSampleRateConversionQuality(t.mixer, 3); }, paramErr },
    { "MixerGetTransport(transport NULL)", [](auto& t) { return KVMixerGetTransport(t.mixer, nullptr); }, paramErr },
    { "MixerGetOverallLevelModule(module NULL)", [](auto& t) { return KVMixerGetOverallLevelModule(t.mixer, nullptr); },
        paramErr },
    { "MixerGetMuterModule(module NULL)", [](auto& t) { return KVMixerGetMuterModule(t.mixer, nullptr); }, paramErr },
    { "MixerGetPreLevelInserts(inserts NULL)", [](auto& t) { return KVMixerGetPreLevelInserts(t.mixer, nullptr); },
        paramErr },
    { "MixerGetPostLevelInserts(inserts NULL)", [](auto& t) { return KVMixerGetPostLevelInserts(t.mixer, nullptr); },
        paramErr },
    { "MixerSetOutputDevice('ahal', no device)",
        [](auto& t) { return KVMixerSetOutputDevice(t.mixer, kAudioUnitSubType_HALOutput, kAudioDeviceUnknown); },
        paramErr },
    { "MixerSetOutputDevice(no such unit)",
        [](auto& t) { return KVMixerSetOutputDevice(t.mixer, FourCharCode("none"), kAudioDeviceUnknown); }, -2003 },
    { "MixerGetOutputDevice(deviceid NULL)", [](auto& t) { return KVMixerGetOutputDevice(t.mixer, nullptr); },
        paramErr },
    { "MixerCalculateSeamingTimes(both NULL)",
        [](auto& t) { return KVMixerCalculateSeamingTimes(t.mixer, nullptr, nullptr); }, paramErr },
    // Output busses.
    { "MixerCreateOutputBus(bus NULL)", [](auto& t) { return KVMixerCreateOutputBus(t.mixer, 0, 2, nullptr); },
        paramErr },
    { "MixerCreateOutputBus(no channels)",
        [](auto& t) {
            KVOutputBus* bus = nullptr;
            // The output pointer is valid here, so the refusal can only come from the empty
            // channel range.
            return KVMixerCreateOutputBus(t.mixer, 0, 0, &bus);
        },
        paramErr },
    { "MixerCreateOutputBus(past the mix channels)",
        [](auto& t) {
            KVOutputBus* bus = nullptr;
            // Two channels from 5 would take 5 and 6, but a mix of six ends at channel 5.
            return KVMixerCreateOutputBus(t.mixer, 5, 2, &bus);
        },
        paramErr },
    { "MixerCreateOutputBus(overlapping)",
        [](auto& t) {
            KVOutputBus* bus = nullptr;
            // Channels 3 and 4 both exist in the mix; the refusal comes from channel 4, which the
            // fixture's bus holds.
            return KVMixerCreateOutputBus(t.mixer, 3, 2, &bus);
        },
        paramErr },
    { "MixerDestroyOutputBus(not the mixer's)", [](auto& t) { return KVMixerDestroyOutputBus(t.mixer, StrangerBus()); },
        paramErr },
    { "MixerCountOutputBusses(count NULL)", [](auto& t) { return KVMixerCountOutputBusses(t.mixer, nullptr); },
        paramErr },
    { "MixerGetIndexedOutputBus(bus NULL)", [](auto& t) { return KVMixerGetIndexedOutputBus(t.mixer, 0, nullptr); },
        paramErr },
    { "MixerGetIndexedOutputBus(index past the end)",
        [](auto& t) {
            KVOutputBus* bus = nullptr;
            // The fixture's bus is the only one, at index 0, so 1 is already past the end.
            return KVMixerGetIndexedOutputBus(t.mixer, 1, &bus);
        },
        paramErr },
    { "MixerGetOutputBusInfo(both NULL)",
        [](auto& t) { return KVMixerGetOutputBusInfo(t.mixer, t.bus, nullptr, nullptr); }, paramErr },
    { "MixerRouteTrackToOutputBus(to the main mix it is on)",
        [](auto& t) { return KVMixerRouteTrackToOutputBus(t.mixer, t.track, nullptr); }, paramErr },
    { "MixerRouteTrackToOutputBus(panner-less stereo track to a mono bus)",
        [](auto& t) {
            KVOutputBus* mono = nullptr;
            // Channel 0 lies clear of the bus on 4 and 5, so making the mono bus must succeed.
            // Otherwise the routing below could fail for the wrong reason.
            EXPECT_EQ(KVMixerCreateOutputBus(t.mixer, 0, 1, &mono), noErr);
            // The bare track puts out two channels and has no panner to bring them down to the one
            // channel of the bus.
            return KVMixerRouteTrackToOutputBus(t.mixer, t.bare, mono);
        },
        paramErr },
    { "MixerGetTrackOutputBus(bus NULL)", [](auto& t) { return KVMixerGetTrackOutputBus(t.mixer, t.track, nullptr); },
        paramErr },
    { "MixerGetTrackOutputBus(not the mixer's)",
        [](auto& t) {
            KVOutputBus* bus = nullptr;
            // The answer for a foreign track is paramErr here, unlike the -1 of
            // KVMixerDestroyTrack.
            return KVMixerGetTrackOutputBus(t.mixer, StrangerTrack(), &bus);
        },
        paramErr },
    // Tracks.
    { "TrackSetInput(endless rate)",
        [](auto& t) { return KVTrackSetInput(t.track, Source::Proc(), &t.source, 2, HUGE_VAL); }, paramErr },
    { "TrackSetInputInterleaved(negative rate)",
        [](auto& t) { return KVTrackSetInputInterleaved(t.track, InterleavedProc(), &gCount, 2, -1.0); }, paramErr },
    { "TrackGetLevelModule(module NULL)", [](auto& t) { return KVTrackGetLevelModule(t.track, nullptr); }, paramErr },
    { "TrackGetPanModule(module NULL)", [](auto& t) { return KVTrackGetPanModule(t.track, nullptr); }, paramErr },
    { "TrackGetMeteringModule(module NULL)", [](auto& t) { return KVTrackGetMeteringModule(t.track, nullptr); },
        paramErr },
    { "TrackGetMeteringModule(no post-fader chain)",
        [](auto& t) {
            // Starts out non-null so that the NULL found afterwards must have been stored by the
            // call. This getter clears its result even though it fails, which refused track
            // creation does not do.
            KVModule* module = reinterpret_cast<KVModule*>(&gStranger);
            const OSStatus status = KVTrackGetMeteringModule(t.bare, &module);
            EXPECT_EQ(module, nullptr);
            return status;
        },
        paramErr },
    { "TrackGetMuteState(mute NULL)", [](auto& t) { return KVTrackGetMuteState(t.track, nullptr); }, paramErr },
    { "TrackGetSoloState(solo NULL)", [](auto& t) { return KVTrackGetSoloState(t.track, nullptr); }, paramErr },
    { "TrackGetMuteParameter(param NULL)", [](auto& t) { return KVTrackGetMuteParameter(t.track, nullptr); },
        paramErr },
    { "TrackGetSoloParameter(param NULL)", [](auto& t) { return KVTrackGetSoloParameter(t.track, nullptr); },
        paramErr },
    { "TrackGetPreLevelInserts(inserts NULL)", [](auto& t) { return KVTrackGetPreLevelInserts(t.track, nullptr); },
        paramErr },
    { "TrackGetPostLevelInserts(inserts NULL)", [](auto& t) { return KVTrackGetPostLevelInserts(t.track, nullptr); },
        paramErr },
    { "TrackCopyInputUserData(data NULL)", [](auto& t) { return KVTrackCopyInputUserData(t.track, nullptr); },
        paramErr },
    { "TrackEnable(no curve, no length)", [](auto& t) { return KVTrackEnable(t.track, 100, kKVFadeNone, 0); }, noErr },
    { "TrackEnable(curve, no length)", [](auto& t) { return KVTrackEnable(t.track, 100, kKVFadeLinear, 0); },
        paramErr },
    { "TrackEnable(unknown curve)", [](auto& t) { return KVTrackEnable(t.track, 100, 7, 50); }, paramErr },
    { "TrackDisable(curve, no length)", [](auto& t) { return KVTrackDisable(t.track, 100, kKVFadePlus3dB, 0); },
        paramErr },
    { "TrackFadeIn(no curve)", [](auto& t) { return KVTrackFadeIn(t.track, 100, 50, kKVFadeNone); }, paramErr },
    { "TrackFadeIn(no length)", [](auto& t) { return KVTrackFadeIn(t.track, 100, 0, kKVFadeLinear); }, paramErr },
    { "TrackFadeOut(no curve)", [](auto& t) { return KVTrackFadeOut(t.track, 100, 50, kKVFadeNone); }, paramErr },
    { "TrackFadeOut(no length)", [](auto& t) { return KVTrackFadeOut(t.track, 100, 0, kKVFadeMinus3dB); }, paramErr },
    { "TrackCalculateSeamingTimes(both NULL)",
        [](auto& t) { return KVTrackCalculateSeamingTimes(t.track, nullptr, nullptr); }, paramErr },
};

// The generated test names end in the row's index, so a row put in the middle renumbers those
// after it. The call text in the failure message is the steadier guide.
INSTANTIATE_TEST_SUITE_P(Interface, TransportTrackArguments, ::testing::ValuesIn(kArgumentCases));

TEST_F(InterfaceArgumentTest, FailedCallsChangeNothing)
{
    // Both start away from zero, so that a stored 0.0 can be told from a value left alone.
    Float64 rampup = 5.0, tail = 6.0;
    EXPECT_EQ(KVMixerCalculateSeamingTimes(mixer, nullptr, nullptr), paramErr);
    // With only the tail asked for, the ramp-up stays as it was.
    EXPECT_EQ(KVMixerCalculateSeamingTimes(mixer, nullptr, &tail), noErr);
    // The result is 0.0 although one of the fixture's tracks carries each optional stage.
    EXPECT_EQ(tail, 0.0);
    EXPECT_EQ(KVTrackCalculateSeamingTimes(track, &rampup, nullptr), noErr);
    EXPECT_EQ(rampup, 0.0);

    EXPECT_EQ(KVMixerCreateTrack(mixer, Source::Proc(), &source, 2, 44100.0, false, 32, &bare), paramErr);
    // Still the fixture's two: the unknown feature bit is refused without leaving a third track
    // behind.
    EXPECT_EQ(TrackCount(), 2u);
    EXPECT_EQ(KVMixerSetSampleRateConversionQuality(mixer, 3), paramErr);
    // The quality was 0 before the refused 3, and stays so.
    EXPECT_EQ(mixer->GetSampleRateConverter(), 0u);
    EXPECT_EQ(KVMixerSetMixFormat(mixer, 2, 0.0), paramErr);
    UInt32 channels = 0;
    EXPECT_EQ(KVMixerGetMixFormat(mixer, &channels, nullptr), noErr);
    // Two channels would cut the mix off below the bus on 4 and 5, so the old six must remain in
    // force.
    EXPECT_EQ(channels, 6u);
    EXPECT_EQ(KVMixerSetOutputDevice(mixer, FourCharCode("none"), kAudioDeviceUnknown), -2003);
    // Play expects noErr from the start, the cycle and the stop, and that is what shows the old
    // unit at work. The one cycle gives 512 samples.
    EXPECT_EQ(Play(0, 1).size(), kFrames) << "the old output unit still plays";

    // A curve without a length schedules nothing, not even the enable.
    EXPECT_EQ(KVTrackEnable(track, 0, kKVFadeLinear, 0), paramErr);
    // The fixture made the track disabled. Together with the empty fade list this shows that the
    // length is tested before either half of the call takes effect.
    EXPECT_FALSE(track->IsEnabled());
    EXPECT_EQ(track->GetFadeList().CountPendingFades(), 0u);

    StopCount stops;
    EXPECT_EQ(KVTransportAddStopNotifier(transport, StopCount::Proc(), &stops), noErr);
    StopCount other;
    // A notifier is known by its procedure and refcon together, so the right procedure with
    // another refcon finds nothing and leaves the registration in place for the next call.
    EXPECT_EQ(KVTransportRemoveStopNotifier(transport, StopCount::Proc(), &other), -1) << "another refcon";
    EXPECT_EQ(KVTransportRemoveStopNotifier(transport, StopCount::Proc(), &stops), noErr);
}

// ---- behaviour

TEST_F(MixerInterfaceTest, NewMixerAndItsMasterPath)
{
    // The results here start at values that differ from the expected ones, so a getter that
    // answers noErr without storing anything is caught.
    UInt32 channels = 0;
    Float64 rate = 0.0;
    EXPECT_EQ(KVMixerGetMixFormat(mixer, &channels, &rate), noErr);
    EXPECT_EQ(channels, 2u);
    EXPECT_EQ(rate, 44100.0);
    Float32 speed = 0.0f;
    EXPECT_EQ(KVMixerGetPlaybackSpeed(mixer, &speed), noErr);
    EXPECT_EQ(speed, 1.0f);
    AUGraph graph = nullptr;
    EXPECT_EQ(KVMixerGetAUGraph(mixer, &graph), noErr);
    EXPECT_EQ(graph, mixer->GetGraph());
    EXPECT_NE(transport, nullptr);

    // Set to a non-null marker first: the missing muter is reported as NULL together with noErr,
    // not as an error.
    KVModule* module = reinterpret_cast<KVModule*>(&gStranger);
    EXPECT_EQ(KVMixerGetMuterModule(mixer, &module), noErr);
    EXPECT_EQ(module, nullptr) << "the mixer builds no master muter";
    EXPECT_EQ(KVMixerGetOverallLevelModule(mixer, &module), noErr);
    EXPECT_EQ(module, mixer->GetOverallLevelModule());
    KVModuleChain* pre = nullptr;
    KVModuleChain* post = nullptr;
    EXPECT_EQ(KVMixerGetPreLevelInserts(mixer, &pre), noErr);
    EXPECT_EQ(KVMixerGetPostLevelInserts(mixer, &post), noErr);
    EXPECT_EQ(pre, mixer->GetPreLevelInserts());
    EXPECT_EQ(post, mixer->GetPostLevelInserts());
    EXPECT_NE(pre, post);

    UInt32 count = 9;
    EXPECT_EQ(KVMixerCountTracks(mixer, &count), noErr);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(KVMixerCountOutputBusses(mixer, &count), noErr);
    EXPECT_EQ(count, 0u);
    Float64 rampup = -1.0, tail = -1.0;
    EXPECT_EQ(KVMixerCalculateSeamingTimes(mixer, &rampup, &tail), noErr);
    EXPECT_EQ(rampup, 0.0);
    EXPECT_EQ(tail, 0.0);
    // Only the status is tested. Which device number goes with the null output is left open.
    AudioDeviceID device = 12345;
    EXPECT_EQ(KVMixerGetOutputDevice(mixer, &device), noErr);
    EXPECT_EQ(KVMixerReset(mixer), noErr);
}

TEST_F(MixerInterfaceTest, FormatSpeedAndQuality)
{
    // The value read back is the speed in effect, which need not be the number that was set: 0.5
    // comes back as 0.5, but 0.0 comes back as 1.0.
    Float32 speed = 0.0f;
    EXPECT_EQ(KVMixerSetPlaybackSpeed(mixer, 0.5f), noErr);
    EXPECT_EQ(KVMixerGetPlaybackSpeed(mixer, &speed), noErr);
    EXPECT_EQ(speed, 0.5f);
    // A stored 0.0 means no adjustment.
    EXPECT_EQ(KVMixerSetPlaybackSpeed(mixer, 0.0f), noErr);
    EXPECT_EQ(KVMixerGetPlaybackSpeed(mixer, &speed), noErr);
    EXPECT_EQ(speed, 1.0f);

    UInt32 channels = 0;
    Float64 rate = 0.0;
    EXPECT_EQ(KVMixerSetMixFormat(mixer, 0, 0.0), noErr);
    // Zero channels and a rate of 0.0 both mean to keep the present value, so after this call the
    // format is still 2 channels at 44100.
    EXPECT_EQ(KVMixerGetMixFormat(mixer, &channels, &rate), noErr);
    EXPECT_EQ(channels, 2u);
    EXPECT_EQ(rate, 44100.0);
    // Changes the rate alone; the next call changes the channels alone and must find 48000 still
    // set.
    EXPECT_EQ(KVMixerSetMixFormat(mixer, 0, 48000.0), noErr);
    EXPECT_EQ(KVMixerGetMixFormat(mixer, nullptr, &rate), noErr);
    EXPECT_EQ(rate, 48000.0);
    EXPECT_EQ(KVMixerSetMixFormat(mixer, 1, 0.0), noErr);
    EXPECT_EQ(KVMixerGetMixFormat(mixer, &channels, &rate), noErr);
    EXPECT_EQ(channels, 1u);
    EXPECT_EQ(rate, 48000.0);

    // 2 is accepted, while 3 is the value the refusal cases use.
    EXPECT_EQ(KVMixerSetSampleRateConversionQuality(mixer, 2), noErr);
    EXPECT_EQ(mixer->GetSampleRateConverter(), 2u);
}

TEST_F(MixerInterfaceTest, TracksAreCreatedCountedAndDestroyed)
{
    // The levels are chosen so that the sum tells which tracks play: 0.25 + 0.01 gives 0.26 on the
    // left, the third track makes it 2.26, and without the second it is 2.25.
    Source a = Constant(0.25f, 0.5f), b = Constant(0.01f, 0.02f), c = Constant(2.0f, 4.0f);
    KVTrack* ta = AddTrack(a);
    KVTrack* tb = AddTrack(b);
    KVTrack* tc = AddTrack(c, 0, true);
    ASSERT_EQ(TrackCount(), 3u);
    KVTrack* indexed = nullptr;
    EXPECT_EQ(KVMixerGetIndexedTrack(mixer, 1, &indexed), noErr);
    EXPECT_EQ(indexed, tb);

    // Without a handle asked for, the track is still made.
    EXPECT_EQ(KVMixerCreateTrack(mixer, Source::Proc(), &a, 2, 44100.0, true, 0, nullptr), noErr);
    EXPECT_EQ(TrackCount(), 4u);
    // The track made without a handle is found at index 3, since new tracks go to the end. It is
    // destroyed again before anything plays, as it shares its source with the first track.
    EXPECT_EQ(KVMixerGetIndexedTrack(mixer, 3, &indexed), noErr);
    EXPECT_EQ(KVMixerDestroyTrack(mixer, indexed), noErr);

    // The track made disabled stays silent until it is enabled.
    WarmUp();
    std::vector<Float32> out = Play(0, kFrames);
    EXPECT_NEAR(out[100], 0.26f, 1e-6f);
    // The right channel of the same two tracks: 0.5 + 0.02.
    EXPECT_NEAR(Play(0, kFrames, 1)[100], 0.52f, 1e-6f);
    // Enabled at frame 0, where the next play starts, so the track is heard from the first buffer.
    EXPECT_EQ(KVTrackEnable(tc, 0, kKVFadeNone, 0), noErr);
    EXPECT_NEAR(Play(0, kFrames)[100], 2.26f, 1e-6f);

    EXPECT_EQ(KVMixerDestroyTrack(mixer, tb), noErr);
    EXPECT_EQ(TrackCount(), 2u);
    EXPECT_NEAR(Play(0, kFrames)[100], 2.25f, 1e-6f);
    // The second track is gone and the first keeps index 0.
    EXPECT_EQ(KVMixerGetIndexedTrack(mixer, 0, &indexed), noErr);
    EXPECT_EQ(indexed, ta);
}

TEST_F(MixerInterfaceTest, EnableAndDisableWithFadesAtTheirFrames)
{
    // The scoper switches a track on or off for the whole buffer that holds the time, so the times
    // here fall on buffer starts and the fades show whole.
    Source ones = Constant(1.0f, 1.0f);
    // Made disabled, so what is heard later comes from the scheduled enable and not from the
    // track's first state.
    KVTrack* track = AddTrack(ones, 0, true);
    WarmUp();
    // The time is cut to the whole frame 1024. The linear fade then rises by 1/50 per frame: 0 at
    // 1024, 0.02 at 1025, 0.98 at 1073 and full level from 1074.
    ASSERT_EQ(KVTrackEnable(track, 1024.4, kKVFadeLinear, 50), noErr);
    // The fade-out ends where the track is disabled.
    ASSERT_EQ(KVTrackDisable(track, 3072.0, kKVFadeLinear, 50), noErr);
    // Seven cycles, enough to hold both fades and a silent buffer after the second. The index
    // equals the sequence frame because the play starts at 0.
    const std::vector<Float32> out = Play(0, 3584);
    // Frame 1024 belongs here although the track is already enabled there: the fade begins at
    // zero.
    for (UInt32 f : { 0u, 512u, 1023u, 1024u })
        EXPECT_EQ(out[f], 0.0f) << f;
    EXPECT_NEAR(out[1025], 0.02f, 1e-6f);
    EXPECT_NEAR(out[1073], 0.98f, 1e-6f);
    // 3022 is the first frame of the fade-out and still has full level. The fade covers the 50
    // frames before 3072.
    for (UInt32 f : { 1074u, 2000u, 3022u })
        EXPECT_EQ(out[f], 1.0f) << f;
    EXPECT_NEAR(out[3023], 0.98f, 1e-6f);
    // 25 of the 50 frames have passed, so half the level is left.
    EXPECT_NEAR(out[3047], 0.5f, 1e-6f);
    EXPECT_NEAR(out[3071], 0.02f, 1e-6f);
    for (UInt32 f : { 3072u, 3583u })
        EXPECT_EQ(out[f], 0.0f) << f;

    // Without a curve only the enable is scheduled: full level from its buffer on.
    ASSERT_EQ(KVTrackEnable(track, 4608.0, kKVFadeNone, 0), noErr);
    // The play starts one buffer early, so the last silent frame, 4607, and the first full one,
    // 4608, fall into neighbouring buffers.
    const std::vector<Float32> plain = Play(4096, 5120);
    EXPECT_EQ(plain[4607 - 4096], 0.0f);
    EXPECT_EQ(plain[4608 - 4096], 1.0f);

    // Plain fades on an enabled track, each over its own frames.
    ASSERT_EQ(KVTrackFadeOut(track, 5000.0, 100, kKVFadeLinear), noErr);
    // Begins exactly where the fade-out ends. The level falls from 1 at 5000 to 0 at 5100 and is
    // back at 1 at 5200.
    ASSERT_EQ(KVTrackFadeIn(track, 5100.0, 100, kKVFadeLinear), noErr);
    // The buffer boundary at 5120 lies 20 frames into the fade-in, so the value at 5150 also shows
    // that a fade carries on correctly from one buffer to the next.
    const std::vector<Float32> faded = Play(4608, 5632);
    EXPECT_EQ(faded[4999 - 4608], 1.0f);
    EXPECT_NEAR(faded[5050 - 4608], 0.5f, 1e-6f);
    EXPECT_EQ(faded[5100 - 4608], 0.0f);
    EXPECT_NEAR(faded[5150 - 4608], 0.5f, 1e-6f);
    EXPECT_EQ(faded[5200 - 4608], 1.0f);
}

TEST_F(MixerInterfaceTest, MuteAndSoloThroughStatesAndParameters)
{
    // One decimal place per track, so a measured level names the tracks in it: 0.111 is all three,
    // 0.011 the first two, 0.1 the third alone.
    Source s[3] = { Constant(0.001f, 0.001f), Constant(0.01f, 0.01f), Constant(0.1f, 0.1f) };
    KVTrack* t[3];
    for (int i = 0; i < 3; ++i)
        t[i] = AddTrack(s[i], kKVTrackFeaturePanner);
    WarmUp();
    // Mutes glide within a buffer: the second buffer plays at the new level.
    auto level = [&] { return Play(0, 2 * kFrames)[kFrames + 10]; };
    // The panners may change the level by a factor this test does not care about. Dividing by the
    // sum of the three sources yields that factor, and the later checks multiply by it.
    const Float32 unit = level() / 0.111f;
    // With a factor of zero the later comparisons would expect silence and pass on a mixer that
    // plays nothing.
    ASSERT_GT(unit, 0.0f);

    // The getter then reports plain true. With a solo in force the other two tracks fall silent,
    // although neither is muted.
    EXPECT_EQ(KVTrackSetSoloState(t[2], 7), noErr) << "any non-zero value solos";
    Boolean state = false;
    EXPECT_EQ(KVTrackGetSoloState(t[2], &state), noErr);
    EXPECT_TRUE(state);
    EXPECT_NEAR(level(), 0.1f * unit, 1e-6f);
    // Muted and soloed plays.
    EXPECT_EQ(KVTrackSetMuteState(t[2], true), noErr);
    EXPECT_EQ(KVTrackGetMuteState(t[2], &state), noErr);
    EXPECT_TRUE(state);
    EXPECT_NEAR(level(), 0.1f * unit, 1e-6f);
    EXPECT_EQ(KVTrackSetSoloState(t[2], false), noErr);
    // Without a solo the mute set above takes effect again: 0.001 + 0.01 remain.
    EXPECT_NEAR(level(), 0.011f * unit, 1e-6f);

    // The synthetic parameters are the same state.
    KVParameter* mute = nullptr;
    KVParameter* solo = nullptr;
    EXPECT_EQ(KVTrackGetMuteParameter(t[2], &mute), noErr);
    EXPECT_EQ(KVTrackGetSoloParameter(t[0], &solo), noErr);
    Float32 value = -1.0f;
    // Reads 1.0 because the track was muted through its state further up. Writing 0.0 to the
    // parameter must then clear that state.
    EXPECT_EQ(KVParameterGetCurrentValue(mute, &value), noErr);
    EXPECT_EQ(value, 1.0f);
    EXPECT_EQ(KVParameterSetCurrentValue(mute, 0.0f), noErr);
    EXPECT_EQ(KVTrackGetMuteState(t[2], &state), noErr);
    EXPECT_FALSE(state);
    EXPECT_EQ(KVParameterSetCurrentValue(solo, 1.0f), noErr);
    // The parameter has already soloed this track, so the second solo comes by the other way. A
    // count of 2 would outlast a single un-solo and keep the other tracks silent.
    EXPECT_EQ(KVTrackSetSoloState(t[0], true), noErr);
    EXPECT_EQ(mixer->GetSoloTrackCount(), 1u) << "a track soloed twice counts once";
    EXPECT_NEAR(level(), 0.001f * unit, 1e-6f);
}

TEST_F(MixerInterfaceTest, TrackStagesAreHandedOut)
{
    Source source = Constant(0, 0);
    KVTrack* full = AddTrack(source, kKVTrackFeaturesAllMask, true);
    KVTrack* bare = AddTrack(source, 0, true);
    // Pairs an interface getter with the model's own accessor. The lambdas capture nothing, so
    // they convert to plain function pointers.
    struct Stage {
        const char* what;
        OSStatus (*get)(KVTrack*, KVModule**);
        KVModule* (*expected)(KVTrack*);
    } stages[] = {
        { "level", KVTrackGetLevelModule, [](KVTrack* t) { return t->GetLevelModule(); } },
        { "panner", KVTrackGetPanModule, [](KVTrack* t) { return t->GetPannerModule(); } },
    };
    for (const Stage& stage : stages) {
        KVModule* module = nullptr;
        EXPECT_EQ(stage.get(full, &module), noErr) << stage.what;
        EXPECT_EQ(module, stage.expected(full)) << stage.what;
        // Needed besides the comparison above, which would also hold if both sides were NULL.
        EXPECT_NE(module, nullptr) << stage.what;
        // The variable still holds the full track's module, so NULL afterwards was really stored.
        // A missing level stage or panner is no error, unlike a missing post-fader chain when the
        // meter is asked for.
        EXPECT_EQ(stage.get(bare, &module), noErr) << stage.what;
        EXPECT_EQ(module, nullptr) << stage.what;
    }
    KVModule* meter = nullptr;
    EXPECT_EQ(KVTrackGetMeteringModule(full, &meter), noErr);
    // The metering module is not held separately: it is the last module of the post-fader chain.
    EXPECT_EQ(meter, full->GetPostFaderInserts()->GetTail());

    KVModuleChain* chain = nullptr;
    EXPECT_EQ(KVTrackGetPreLevelInserts(full, &chain), noErr);
    EXPECT_EQ(chain, full->GetPreFaderInserts());
    EXPECT_EQ(KVTrackGetPostLevelInserts(full, &chain), noErr);
    EXPECT_EQ(chain, full->GetPostFaderInserts());
    EXPECT_NE(chain, nullptr);
    // The chain variable is non-null from the full track, so this too shows NULL being stored
    // along with noErr.
    EXPECT_EQ(KVTrackGetPostLevelInserts(bare, &chain), noErr);
    EXPECT_EQ(chain, nullptr);

    // Seaming times: with only the tail asked for, the ramp-up pointer is left alone.
    Float64 rampup = 3.0, tail = -1.0;
    EXPECT_EQ(KVTrackCalculateSeamingTimes(full, nullptr, &tail), noErr);
    EXPECT_EQ(tail, 0.0);
    EXPECT_EQ(rampup, 3.0);
}

TEST_F(MixerInterfaceTest, InputUserDataIsCopiedInAndOut)
{
    Source source = Constant(0, 0);
    KVTrack* track = AddTrack(source);
    // A non-null marker: a track without user data must overwrite it with NULL and still answer
    // noErr.
    CFTypeRef data = reinterpret_cast<CFTypeRef>(&gStranger);
    EXPECT_EQ(KVTrackCopyInputUserData(track, &data), noErr);
    EXPECT_EQ(data, nullptr);
    {
        // The list is destroyed at the end of this block. The value read afterwards can therefore
        // not depend on the caller's object.
        const foundation::PropertyList name("drums");
        EXPECT_EQ(KVTrackSetInputUserData(track, &name), noErr);
    }
    EXPECT_EQ(KVTrackCopyInputUserData(track, &data), noErr);
    ASSERT_NE(data, nullptr);
    // Compares contents, not addresses: what comes back is another object with the same value.
    EXPECT_EQ(*data, foundation::PropertyList("drums"));
    // The caller has to delete each copy it is handed, so ownership is taken before the variable
    // is used again below.
    std::unique_ptr<foundation::PropertyList> owned(data);
    // NULL clears the data. The copy taken earlier must survive this, which the last check tests.
    EXPECT_EQ(KVTrackSetInputUserData(track, nullptr), noErr);
    EXPECT_EQ(KVTrackCopyInputUserData(track, &data), noErr);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(*owned, foundation::PropertyList("drums")) << "the copy handed out is the caller's";
}

TEST_F(MixerInterfaceTest, InputsPlainInterleavedAndConverted)
{
    int interleavedCalls = 0;
    KVTrack* track = nullptr;
    ASSERT_EQ(KVMixerCreateTrackInterleavedSupplier(
                  mixer, InterleavedProc(), &interleavedCalls, 2, 44100.0, false, 0, &track),
        noErr);
    WarmUp();
    std::vector<Float32> left = Play(1024, 2048, 0);
    std::vector<Float32> right = Play(1024, 2048, 1);
    // 511 and 600 lie on either side of a buffer boundary. Frame 600 comes from the second
    // request, which starts at 1536: 88 frames in, it must read 1624.
    for (UInt32 f : { 0u, 1u, 511u, 600u }) {
        EXPECT_EQ(left[f], Float32(1024 + f)) << f;
        EXPECT_EQ(right[f], -Float32(1024 + f)) << f;
    }

    // A plain supplier replaces it.
    Source plain = Constant(0.5f, 0.25f);
    ASSERT_EQ(KVTrackSetInput(track, Source::Proc(), &plain, 2, 44100.0), noErr);
    // The count so far is kept, since an unchanged count after the next play shows that the
    // replaced supplier is no longer asked.
    const int before = interleavedCalls;
    EXPECT_EQ(Play(0, kFrames)[7], 0.5f);
    EXPECT_EQ(interleavedCalls, before);
    ASSERT_EQ(plain.requestCount, 1u);
    // One cycle at equal rates makes exactly one request, for the cycle's own start and length.
    EXPECT_EQ(plain.requests[0], std::make_pair(0.0, kFrames));

    // At another input rate the client is asked at its own rate, from the located frame on.
    Source converted = Constant(0.5f, 0.25f);
    ASSERT_EQ(KVTrackSetInput(track, Source::Proc(), &converted, 2, 48000.0), noErr);
    // The play starts one second in: frame 44100 of the mix is frame 48000 for the client.
    Play(44100, 44100 + kFrames);
    // Only the first request is fixed. Rate conversion may need more than one to fill a buffer,
    // and their lengths are left open.
    ASSERT_GE(converted.requestCount, 1u);
    EXPECT_EQ(converted.requests[0].first, 48000.0);

    // A mono interleaved supplier writes straight into the track's buffer.
    ASSERT_EQ(KVMixerSetMixFormat(mixer, 1, 0.0), noErr);
    ASSERT_EQ(KVTrackSetInputInterleaved(track, InterleavedProc(), &interleavedCalls, 1, 44100.0), noErr);
    EXPECT_EQ(track->GetInputChannelCount(), 1u);
    // Frame 3 of a play from 512 is 515. One channel means that only the positive ramp is
    // supplied.
    left = Play(512, 1024);
    EXPECT_EQ(left[3], 515.0f);
}

TEST_F(MixerInterfaceTest, ASupplierIsRequired)
{
    // A track without a supplier would fail every render of the mix, so none is accepted.
    Source a = Constant(0.25f, 0.25f);
    KVTrack* track = AddTrack(a);
    // A marker that a refused creation must leave in the output variable.
    KVTrack* none = reinterpret_cast<KVTrack*>(&gStranger);
    EXPECT_EQ(KVMixerCreateTrack(mixer, nullptr, nullptr, 2, 44100.0, false, 0, &none), paramErr);
    EXPECT_EQ(KVMixerCreateTrackInterleavedSupplier(mixer, nullptr, nullptr, 2, 44100.0, false, 0, &none), paramErr);
    EXPECT_EQ(none, reinterpret_cast<KVTrack*>(&gStranger));
    EXPECT_EQ(TrackCount(), 1u);
    // Asks for one channel at 48000, both unlike the track's present two at 44100, so that a call
    // which stored either before refusing would be found out below.
    EXPECT_EQ(KVTrackSetInput(track, nullptr, nullptr, 1, 48000.0), paramErr);
    EXPECT_EQ(KVTrackSetInputInterleaved(track, nullptr, nullptr, 1, 48000.0), paramErr);
    EXPECT_EQ(track->GetInputChannelCount(), 2u) << "a refused input changes nothing";
    EXPECT_EQ(track->GetInputSampleRate(), 44100.0);
    WarmUp();
    // The refused inputs have not displaced the supplier: the track still plays its old level.
    EXPECT_EQ(Play(0, kFrames)[9], 0.25f);
}

TEST_F(MixerInterfaceTest, AFailedTrackCreationLeavesNoTrack)
{
    // No rate converter serves 100 channels; the track made for them is taken out again.
    Source a = Constant(0.25f, 0.25f);
    KVTrack* track = reinterpret_cast<KVTrack*>(&gStranger);
    // The rate differs from the mixer's 44100, so the track needs a rate converter, and that is
    // the step that fails.
    EXPECT_EQ(KVMixerCreateTrack(mixer, Source::Proc(), &a, 100, 48000.0, false, 0, &track), paramErr);
    // The handle is left unstored, so the caller cannot mistake a track already taken out for a
    // living one.
    EXPECT_EQ(track, reinterpret_cast<KVTrack*>(&gStranger));
    EXPECT_EQ(TrackCount(), 0u);
}

TEST_F(MixerInterfaceTest, BussesAndRouting)
{
    // Comes first so that the bus on channels 2 and 3 has room; a new mixer has two channels.
    ASSERT_EQ(KVMixerSetMixFormat(mixer, 6, 0.0), noErr);
    Source main = Constant(0.125f, 0.125f), routed = Constant(1.0f, 2.0f);
    AddTrack(main);
    KVTrack* track = AddTrack(routed, kKVTrackFeaturePanner);
    WarmUp();
    // Plays the same cycle six times, because Play answers one channel at a time, and takes frame
    // 5 of each. Constant sources make the six plays comparable.
    auto frame = [&] {
        std::vector<Float32> values;
        for (UInt32 c = 0; c < 6; ++c)
            values.push_back(Play(0, kFrames, c)[5]);
        return values;
    };
    // The reference for what follows. The panner's exact gain need not be known, since later
    // frames are compared with this one.
    const std::vector<Float32> onMain = frame();

    // A bus made while tracks play joins the mix at once.
    KVOutputBus* bus = nullptr;
    ASSERT_EQ(KVMixerCreateOutputBus(mixer, 2, 2, &bus), noErr);
    EXPECT_EQ(frame(), onMain);
    UInt32 count = 0;
    EXPECT_EQ(KVMixerCountOutputBusses(mixer, &count), noErr);
    EXPECT_EQ(count, 1u);
    KVOutputBus* indexed = nullptr;
    EXPECT_EQ(KVMixerGetIndexedOutputBus(mixer, 0, &indexed), noErr);
    EXPECT_EQ(indexed, bus);
    UInt32 start = 99, channels = 99;
    // A single NULL is accepted and the other result is stored; both NULL are refused. The 99 in
    // channels shows that nothing else was written.
    EXPECT_EQ(KVMixerGetOutputBusInfo(mixer, bus, &start, nullptr), noErr);
    EXPECT_EQ(start, 2u);
    EXPECT_EQ(channels, 99u);
    EXPECT_EQ(KVMixerGetOutputBusInfo(nullptr, bus, nullptr, &channels), noErr) << "the mixer is not used";
    EXPECT_EQ(channels, 2u);

    KVOutputBus* routing = bus;
    // NULL stands for the main mix and comes with noErr, so the variable starts at the bus to make
    // the change visible.
    EXPECT_EQ(KVMixerGetTrackOutputBus(mixer, track, &routing), noErr);
    EXPECT_EQ(routing, nullptr);
    ASSERT_EQ(KVMixerRouteTrackToOutputBus(mixer, track, bus), noErr);
    EXPECT_EQ(KVMixerGetTrackOutputBus(mixer, track, &routing), noErr);
    EXPECT_EQ(routing, bus);
    const std::vector<Float32> onBus = frame();
    // Exactly the plain track's level, so nothing of the routed one is left on the main channels.
    EXPECT_EQ(onBus[0], 0.125f);
    EXPECT_EQ(onBus[1], 0.125f);
    // Only a lower bound, because the panner decides how much of the source's 1 and 2 arrives.
    EXPECT_GT(onBus[2], 0.5f);
    EXPECT_GT(onBus[3], 0.5f);
    EXPECT_EQ(onBus[4], 0.0f);
    EXPECT_EQ(onBus[5], 0.0f);

    // Allowed because the track is on a bus. The same call for a track already on the main mix is
    // refused.
    ASSERT_EQ(KVMixerRouteTrackToOutputBus(mixer, track, nullptr), noErr);
    EXPECT_EQ(frame(), onMain);

    // Destroying the bus destroys the tracks routed to it.
    ASSERT_EQ(KVMixerRouteTrackToOutputBus(mixer, track, bus), noErr);
    ASSERT_EQ(KVMixerDestroyOutputBus(mixer, bus), noErr);
    // Two tracks were made and the routed one went with its bus. Its handle must not be used after
    // this.
    EXPECT_EQ(TrackCount(), 1u);
    EXPECT_EQ(KVMixerCountOutputBusses(mixer, &count), noErr);
    EXPECT_EQ(count, 0u);
    // What is left is the plain track on channels 0 and 1, with no remainder on the former bus
    // channels.
    EXPECT_EQ(frame(), (std::vector<Float32> { 0.125f, 0.125f, 0, 0, 0, 0 }));
}

TEST_F(MixerInterfaceTest, TransportLocatesPlaysAndStops)
{
    Seen located, followed;
    ASSERT_EQ(KVTransportAddLocateObserver(transport, Seen::Proc(), &located), noErr);
    ASSERT_EQ(KVTransportAddTransportObserver(transport, Seen::Proc(), &followed), noErr);
    StopCount stops;
    ASSERT_EQ(KVTransportAddStopNotifier(transport, StopCount::Proc(), &stops), noErr);

    // Times are cut to whole frames, so 2048.9 locates to 2048, and the observer is told the cut
    // value.
    ASSERT_EQ(KVTransportSetStartTime(transport, 2048.9), noErr);
    Float64 frame = -1.0;
    EXPECT_EQ(KVTransportGetCurrentTime(transport, &frame), noErr);
    EXPECT_EQ(frame, 2048.0);
    EXPECT_EQ(located.times, std::vector<Float64> { 2048.0 });

    Boolean playing = true;
    EXPECT_EQ(KVTransportIsPlaying(transport, &playing), noErr);
    EXPECT_FALSE(playing);
    ASSERT_EQ(KVTransportStart(transport), noErr);
    EXPECT_EQ(KVTransportIsPlaying(transport, &playing), noErr);
    EXPECT_TRUE(playing);
    // The observer runs within the cycles below; with room for 64 times its vector does not grow
    // there.
    followed.times.reserve(64);
    std::vector<UInt64> hostTimes;
    for (int i = 0; i < 6; ++i) {
        // Taken before the cycle, which moves m_hostTime on: this is the host time at which the
        // buffer starts.
        hostTimes.push_back(m_hostTime);
        ASSERT_EQ(Cycle(), noErr);
    }
    // Transport observers hear the frame after the buffer just played: 2560 after the first cycle
    // and 5120 after the sixth.
    EXPECT_EQ(followed.times.front(), 2048.0 + kFrames);
    EXPECT_EQ(followed.times.back(), 2048.0 + 6 * kFrames);
    EXPECT_EQ(KVTransportGetCurrentTime(transport, &frame), noErr);
    EXPECT_EQ(frame, 2048.0 + 6 * kFrames);

    // A host time inside a played buffer maps to that buffer's first and last frames.
    Float64 first = -1.0, last = -1.0;
    // 100 units into the fourth buffer, which holds the frames 3584 to 4095. The answer spans that
    // whole buffer and not the single frame.
    ASSERT_EQ(KVTransportMapHostTime(transport, hostTimes[3] + 100, &first, &last), noErr);
    EXPECT_EQ(first, 2048.0 + 3 * kFrames);
    EXPECT_EQ(last, 2048.0 + 4 * kFrames - 1);
    first = -1.0;
    ASSERT_EQ(KVTransportMapHostTime(transport, hostTimes[3] + 100, nullptr, &last), noErr);
    EXPECT_EQ(first, -1.0);
    // A second's worth of units before the first cycle, so no played buffer can hold it.
    EXPECT_EQ(KVTransportMapHostTime(transport, hostTimes[0] - 1'000'000'000ull, &first, &last), -1);
    EXPECT_EQ(first, -1.0) << "nothing is stored when nothing maps";

    ASSERT_EQ(KVTransportStop(transport), noErr);
    EXPECT_EQ(KVTransportIsPlaying(transport, &playing), noErr);
    EXPECT_FALSE(playing);
    EXPECT_EQ(stops.calls, 1);
    // The same host time mapped while the transport ran. Stopping forgets the played buffers.
    EXPECT_EQ(KVTransportMapHostTime(transport, hostTimes[3] + 100, &first, &last), -1);

    // Removed observers and notifiers hear nothing more.
    EXPECT_EQ(KVTransportRemoveLocateObserver(transport, Seen::Proc(), &located), noErr);
    EXPECT_EQ(KVTransportRemoveTransportObserver(transport, Seen::Proc(), &followed), noErr);
    EXPECT_EQ(KVTransportRemoveTransportObserver(transport, Seen::Proc(), &followed), -1);
    EXPECT_EQ(KVTransportRemoveStopNotifier(transport, StopCount::Proc(), &stops), noErr);
    const std::size_t heard = followed.times.size();
    // Locates, runs two cycles and stops, so it gives each of the three removed listeners
    // something it would have heard.
    Play(0, 2 * kFrames);
    EXPECT_EQ(located.times.size(), 1u);
    EXPECT_EQ(followed.times.size(), heard);
    EXPECT_EQ(stops.calls, 1);

    // Cut down like the start time, to 99. The value is read from the model's transport.
    ASSERT_EQ(KVTransportSetEndTime(transport, 99.5), noErr);
    EXPECT_EQ(mixer->GetTransport()->GetEndTime(), 99.0);
}

TEST_F(MixerInterfaceTest, ScheduledCallbacksRunBeforeOrAfterTheirBuffer)
{
    Calls calls;
    calls.calls.reserve(8);
    // All three times lie in the buffer from 512 to 1023, so where each call lands depends on its
    // before flag. 1000.7 is cut to 1000.
    ASSERT_EQ(KVMixerScheduleCallback(mixer, Calls::Proc(), &calls, 1000.7, true), noErr);
    ASSERT_EQ(KVMixerScheduleCallback(mixer, Calls::Proc(), &calls, 1010.0, 0), noErr);
    ASSERT_EQ(KVMixerScheduleCallback(mixer, Calls::Proc(), &calls, 1020.0, 2), noErr) << "any non-zero is before";
    Play(0, 2048);
    ASSERT_EQ(calls.calls.size(), 3u);
    // The two calls set to run before come first, in order of time, and report the buffer's first
    // frame as call time. The one at 1010 runs after the buffer and reports its last frame, so it
    // comes behind 1020 although it is scheduled earlier.
    const Call expected[]
        = { { 1000.0, 512.0, 512.0, 1023.0 }, { 1020.0, 512.0, 512.0, 1023.0 }, { 1010.0, 1023.0, 512.0, 1023.0 } };
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(calls.calls[i].scheduled, expected[i].scheduled) << i;
        EXPECT_EQ(calls.calls[i].call, expected[i].call) << i;
        EXPECT_EQ(calls.calls[i].start, expected[i].start) << i;
        EXPECT_EQ(calls.calls[i].end, expected[i].end) << i;
    }
}

TEST_F(MixerInterfaceTest, RenderingInterfaceTracksAllocatesNothing)
{
    Source plain = Constant(0.1f, 0.2f);
    AddTrack(plain, kKVTrackFeaturePanner);
    int interleavedCalls = 0;
    KVTrack* interleaved = nullptr;
    ASSERT_EQ(KVMixerCreateTrackInterleavedSupplier(
                  mixer, InterleavedProc(), &interleavedCalls, 2, 44100.0, true, 19, &interleaved),
        noErr);
    Calls calls;
    // The callback runs inside the counted cycles, so its vector needs the room now.
    calls.calls.reserve(8);
    ASSERT_EQ(KVTransportStart(transport), noErr);
    // One cycle before counting begins, so whatever the first cycle has to set up is not counted.
    ASSERT_EQ(Cycle(), noErr);
    // Scheduled while the transport runs but outside the counted scope, so what the scheduling
    // itself allocates is left out. The six cycles to come cover the frames 512 to 3583, which
    // hold the enable, the whole fade from 1500 to 1800 and the callback at 2000.
    ASSERT_EQ(KVTrackEnable(interleaved, 1500.0, kKVFadePlus3dB, 300), noErr);
    ASSERT_EQ(KVMixerScheduleCallback(mixer, Calls::Proc(), &calls, 2000.0, false), noErr);
    // Clears what the set-up above may have added, so the counts belong to the six cycles.
    testsupport::resetRealtimeCounts();
    {
        // Lives in a block of its own so that it ends before the checks, which may allocate
        // themselves.
        testsupport::RealtimeThreadScope realtime;
        for (int i = 0; i < 6; ++i)
            ASSERT_EQ(Cycle(), noErr);
    }
    EXPECT_EQ(testsupport::realtimeAllocationCount(), 0u);
    EXPECT_EQ(testsupport::realtimeFreeCount(), 0u);
    EXPECT_EQ(calls.calls.size(), 1u);
    // The track was made disabled, so a supplier that was asked shows that the scheduled enable
    // took effect within the counted cycles.
    EXPECT_GT(interleavedCalls, 0);
    ASSERT_EQ(KVTransportStop(transport), noErr);
}

} // namespace
