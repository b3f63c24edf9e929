/*
 * Builds audio graphs from a ramp source and a null output unit, steps them by hand, and compares
 * the samples with values worked out from the sample time. Edits to a graph, its initialization
 * and its start are separate steps: a connection carries sound only once it is committed and the
 * graph is both initialized and started. The fixture supplies an open graph with two unconnected
 * nodes, and Cycle plays one device period through the output. The later tests cover one graph
 * pulling another, allocation while rendering, edits during playback, and the gate that keeps
 * control calls and rendering apart.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "Audio/AUGraph.h"
#include "Audio/AudioRenderGate.h"
#include "Audio/AudioUnitCalls.h"
#include "Audio/NullOutputUnit.h"
#include "TestSupport/AllocationCounter.h"

namespace {

constexpr OSType kSourceSubtype = FourCharCode("gsrc");
constexpr OSType kMaker = FourCharCode("grTs");

// A unit that writes its render's sample time plus the frame index into every channel,
// or, when connected, its source's samples plus one. It counts its initialisations.
struct RampUnit {
    AudioStreamBasicDescription format {};
    AudioUnitConnection connection {};
    bool initialized = false;
    int initializations = 0;
    int closes = 0;
    std::atomic<int> renders { 0 };
    AudioTimeStamp lastStamp {};

    // Counts live ramp units across all graphs, so a test compares it with a reading taken just
    // before its step.
    static inline std::atomic<int> sOpen { 0 };

    // Unit calls arrive here with the instance's storage, which is the RampUnit created by the
    // open case. That case works with its own new unit, not with self; the other cases that touch
    // self rely on open having run.
    static ComponentResult Entry(ComponentParameters* params, void* storage)
    {
        auto* self = static_cast<RampUnit*>(storage);
        switch (params->what) {
        case kComponentOpenSelect: {
            auto* unit = new RampUnit;
            // Two non-interleaved channels at 44.1 kHz; the sizes of 4 bytes are for one channel's
            // sample.
            unit->format = { 44100.0, kAudioFormatLinearPCM,
                kAudioFormatFlagsNativeFloatPacked | kAudioFormatFlagIsNonInterleaved, 4, 1, 4, 2, 32, 0 };
            SetComponentInstanceStorage(ComponentArguments<ComponentOpenArgs>(params)->instance, unit);
            ++sOpen;
            return noErr;
        }
        case kComponentCloseSelect:
            --sOpen;
            // Ends the ownership that began with the new in the open case.
            delete self;
            return noErr;
        case kAudioUnitInitializeSelect:
            self->initialized = true;
            ++self->initializations;
            return noErr;
        case kAudioUnitUninitializeSelect:
            self->initialized = false;
            return noErr;
        case kAudioUnitGetPropertySelect: {
            auto* args = ComponentArguments<AudioUnitGetPropertyArgs>(params);
            // The stream format is the one property that can be read and the connection the one
            // that can be set; other IDs are refused.
            if (args->inID != kAudioUnitProperty_StreamFormat)
                return kAudioUnitErr_InvalidProperty;
            std::memcpy(args->outData, &self->format, sizeof(self->format));
            *args->ioDataSize = sizeof(self->format);
            return noErr;
        }
        case kAudioUnitSetPropertySelect: {
            auto* args = ComponentArguments<AudioUnitSetPropertyArgs>(params);
            if (args->inID != kAudioUnitProperty_MakeConnection)
                return kAudioUnitErr_InvalidProperty;
            // A connection with a null source unit is stored the same way and turns the unit back
            // into a ramp generator.
            std::memcpy(&self->connection, args->inData, sizeof(self->connection));
            return noErr;
        }
        case kAudioUnitRenderSelect: {
            auto* args = ComponentArguments<AudioUnitRenderArgs>(params);
            return self->Render(*args->inTimeStamp, args->inNumberFrames, *args->ioData);
        }
        default:
            return badComponentSelector;
        }
    }

    OSStatus Render(const AudioTimeStamp& stamp, UInt32 frames, AudioBufferList& data)
    {
        // Makes it an error to pull a unit that the graph has not initialized, so such a pull
        // shows in the status of the cycle.
        if (!initialized)
            return kAudioUnitErr_Uninitialized;
        ++renders;
        lastStamp = stamp;
        // The source renders straight into the caller's buffers and the result is raised in place.
        // Each connected unit on the path thus adds one: frame 2 at time 0 arrives as 3 after one
        // such unit.
        if (connection.sourceAudioUnit) {
            AudioUnitRenderActionFlags flags = 0;
            // A source's error goes up unchanged, and the buffers are then not raised.
            if (OSStatus status = AudioUnitRender(
                    connection.sourceAudioUnit, &flags, &stamp, connection.sourceOutputNumber, frames, &data);
                status != noErr)
                return status;
            for (UInt32 b = 0; b < data.mNumberBuffers; ++b)
                for (UInt32 i = 0; i < frames; ++i)
                    static_cast<Float32*>(data.mBuffers[b].mData)[i] += 1.0f;
            return noErr;
        }
        // Sample time plus index makes a sample name its own position: frame 10 of a slice stamped
        // 64 is 74.
        for (UInt32 b = 0; b < data.mNumberBuffers; ++b)
            for (UInt32 i = 0; i < frames; ++i)
                static_cast<Float32*>(data.mBuffers[b].mData)[i] = Float32(stamp.mSampleTime + i);
        return noErr;
    }

    // Valid only for units opened from kSource, as the cast does not check the type.
    static RampUnit* Of(AudioUnit unit) { return static_cast<RampUnit*>(GetComponentInstanceStorage(unit)); }
};

const ComponentDescription kSource { kAudioUnitType_Generator, kSourceSubtype, kMaker, 0, 0 };
const ComponentDescription kNull { kAudioUnitType_Output, kAudioUnitSubType_NullOutput, kAudioUnitManufacturer_Platform,
    0, 0 };

// Two channels of device buffers.
struct Device {
    // Filled with -1, a value neither silence nor the ramp produces, so a sample that was never
    // written stands out from a silent one.
    explicit Device(UInt32 frames)
        : left(frames, -1.0f)
        , right(frames, -1.0f)
    {
        // The list points into the two vectors, so they must keep their size, and a copied Device
        // would still write to the original's samples.
        list->mBuffers[0] = { 1, UInt32(frames * sizeof(Float32)), left.data() };
        list->mBuffers[1] = { 1, UInt32(frames * sizeof(Float32)), right.data() };
    }
    std::vector<Float32> left, right;
    AudioBufferListN<2> list;
};

class GraphTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // A static local runs the registration once per process, even if the suite is set up
        // again; a second registration would add another matching component.
        static bool registered = [] {
            NullOutputUnit::Register();
            RegisterComponent(&kSource, RampUnit::Entry, registerComponentGlobal, "Ramp", nullptr);
            return true;
        }();
        (void)registered;
    }
    void SetUp() override
    {
        ASSERT_EQ(NewAUGraph(&graph), noErr);
        // Opened before the nodes are added, so the units exist by the time their handles are
        // fetched below. The nodes are left unconnected and the graph uninitialized for each test
        // to go on from.
        ASSERT_EQ(AUGraphOpen(graph), noErr);
        ASSERT_EQ(AUGraphNewNode(graph, &kSource, 0, nullptr, &source), noErr);
        ASSERT_EQ(AUGraphNewNode(graph, &kNull, 0, nullptr, &output), noErr);
        ASSERT_EQ(AUGraphGetNodeInfo(graph, source, nullptr, nullptr, nullptr, &sourceUnit), noErr);
        ASSERT_EQ(AUGraphGetNodeInfo(graph, output, nullptr, nullptr, nullptr, &outputUnit), noErr);
    }
    // Tests may leave the graph running or initialized; disposing of it must succeed from there.
    void TearDown() override { EXPECT_EQ(DisposeAUGraph(graph), noErr); }

    // Stands in for the device asking for one period. The sample time is not a parameter: the
    // output unit keeps it from one cycle to the next.
    OSStatus Cycle(Device& device, UInt32 frames, UInt64 hostTime = 0)
    {
        return NullOutputUnit::RenderCycle(outputUnit, frames, hostTime, device.list.list());
    }

    AUGraph graph = nullptr;
    AUNode source = 0, output = 0;
    AudioUnit sourceUnit = nullptr, outputUnit = nullptr;
};

struct NotifyLog {
    std::vector<std::pair<AudioUnitRenderActionFlags, AudioTimeStamp>> calls;
    static OSStatus Record(
        void* refCon, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* stamp, UInt32, UInt32, AudioBufferList*)
    {
        // Copies both values, since one stamp or flag word may serve several calls. The vector can
        // grow here, so a test that counts allocations must reserve first.
        static_cast<NotifyLog*>(refCon)->calls.push_back({ *flags, *stamp });
        return noErr;
    }
};

TEST_F(GraphTest, ConnectionsOnAnInitializedGraphWaitForTheUpdate)
{
    ASSERT_EQ(AUGraphInitialize(graph), noErr);
    ASSERT_EQ(AUGraphConnectNodeInput(graph, source, 0, output, 0), noErr);
    ASSERT_EQ(AUGraphStart(graph), noErr);

    Device device(64);
    ASSERT_EQ(Cycle(device, 64), noErr);
    // The buffers started at -1, so 0 means that silence was written and not that the cycle was
    // skipped.
    EXPECT_EQ(device.left[10], 0.0f) << "the connection is pending: the output has no input yet";

    Boolean updated = false;
    ASSERT_EQ(AUGraphUpdate(graph, &updated), noErr);
    EXPECT_TRUE(updated);
    ASSERT_EQ(Cycle(device, 64), noErr);
    // The first cycle was silent but ran on a started, initialized graph, so it used up 64 frames:
    // 64 + 10 = 74, and 64 + 63 = 127 below.
    EXPECT_EQ(device.left[10], 74.0f) << "second cycle: device sample time 64";
    EXPECT_EQ(device.right[63], 127.0f);
}

TEST_F(GraphTest, UnitsCarryTheConnectionsOnlyWhileTheGraphIsInitialized)
{
    // Asks the output unit itself, not the graph, because the graph's record and the unit's
    // connection differ while the graph is uninitialized.
    auto connectedSource = [&] {
        AudioUnitConnection connection {};
        UInt32 size = sizeof(connection);
        EXPECT_EQ(AudioUnitGetProperty(
                      outputUnit, kAudioUnitProperty_MakeConnection, kAudioUnitScope_Input, 0, &connection, &size),
            noErr);
        return connection.sourceAudioUnit;
    };
    ASSERT_EQ(AUGraphConnectNodeInput(graph, source, 0, output, 0), noErr);
    EXPECT_EQ(connectedSource(), nullptr);
    ASSERT_EQ(AUGraphInitialize(graph), noErr);
    EXPECT_EQ(connectedSource(), sourceUnit);
    ASSERT_EQ(AUGraphUninitialize(graph), noErr);
    EXPECT_EQ(connectedSource(), nullptr) << "formats may change while uninitialized";
    // Changes only the graph's record at this point; the unit had already lost its connection to
    // the uninitialize.
    ASSERT_EQ(AUGraphDisconnectNodeInput(graph, output, 0), noErr);
    ASSERT_EQ(AUGraphUpdate(graph, nullptr), noErr);
    ASSERT_EQ(AUGraphInitialize(graph), noErr);
    EXPECT_EQ(connectedSource(), nullptr) << "the disconnection was recorded while uninitialized";
    // Made on an initialized graph and not followed by an update, so it is still pending when the
    // graph is uninitialized.
    ASSERT_EQ(AUGraphConnectNodeInput(graph, source, 0, output, 0), noErr);
    ASSERT_EQ(AUGraphUninitialize(graph), noErr);
    ASSERT_EQ(AUGraphInitialize(graph), noErr);
    EXPECT_EQ(connectedSource(), sourceUnit) << "initializing commits what was pending";
}

TEST_F(GraphTest, CycleSlicesStampsAndNotifiesAroundEachSlice)
{
    // Set before the graph is initialized. A cycle of 600 frames then needs three pulls: 256 + 256
    // + 88.
    UInt32 maxFrames = 256;
    ASSERT_EQ(AudioUnitSetProperty(outputUnit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0,
                  &maxFrames, sizeof(maxFrames)),
        noErr);
    NotifyLog log;
    ASSERT_EQ(AUGraphAddRenderNotify(graph, NotifyLog::Record, &log), noErr);
    ASSERT_EQ(AUGraphConnectNodeInput(graph, source, 0, output, 0), noErr);
    ASSERT_EQ(AUGraphInitialize(graph), noErr);
    ASSERT_EQ(AUGraphStart(graph), noErr);

    Device device(600);
    const UInt64 host = 5'000'000'000ull;
    ASSERT_EQ(Cycle(device, 600, host), noErr);
    // Samples on both sides of the slice borders: 255 and 256 must follow on without a gap or a
    // repeat.
    for (UInt32 i : { 0u, 255u, 256u, 511u, 599u })
        EXPECT_EQ(device.left[i], Float32(i)) << i;

    // Three slices (256, 256, 88), each between a pre- and a post-render notification.
    ASSERT_EQ(log.calls.size(), 6u);
    const Float64 starts[] = { 0, 256, 512 };
    for (int slice = 0; slice < 3; ++slice) {
        // Calls come in pairs, so slice n owns entries 2n and 2n + 1.
        const auto& [preFlags, pre] = log.calls[2 * slice];
        const auto& [postFlags, post] = log.calls[2 * slice + 1];
        EXPECT_EQ(preFlags, kAudioUnitRenderAction_PreRender);
        EXPECT_EQ(postFlags, kAudioUnitRenderAction_PostRender);
        EXPECT_EQ(pre.mSampleTime, starts[slice]);
        EXPECT_EQ(pre.mFlags, kAudioTimeStampSampleTimeValid | kAudioTimeStampHostTimeValid);
        // The host time moves on with the slice: the cycle's own time plus the length of the
        // frames before it, 256 of them for the second slice.
        EXPECT_EQ(pre.mHostTime, host + NullOutputUnit::FramesToHostTime(starts[slice], 44100.0));
        EXPECT_EQ(post.mSampleTime, pre.mSampleTime);
    }
    // The source sees the slice's stamp, not the cycle's, so its last one is the start of the
    // third slice.
    EXPECT_EQ(RampUnit::Of(sourceUnit)->lastStamp.mSampleTime, 512.0);

    ASSERT_EQ(AUGraphRemoveRenderNotify(graph, NotifyLog::Record, &log), noErr);
    ASSERT_EQ(Cycle(device, 100, host), noErr);
    EXPECT_EQ(log.calls.size(), 6u);
    // Time advances by the 600 frames of the first cycle, not by whole slices of 256, so the next
    // cycle starts at 600.
    EXPECT_EQ(device.left[0], 600.0f) << "the device time went on";
}

TEST_F(GraphTest, BusyGateGivesSilenceAndHoldsTime)
{
    ASSERT_EQ(AUGraphConnectNodeInput(graph, source, 0, output, 0), noErr);
    ASSERT_EQ(AUGraphInitialize(graph), noErr);
    ASSERT_EQ(AUGraphStart(graph), noErr);
    Device device(32);
    ASSERT_EQ(Cycle(device, 32), noErr);

    // Holds the gate as an edit to the graph would, for the length of one cycle.
    AUGraphGetRenderGate(graph)->Lock();
    // Read while the gate is held, so the comparison shows that the source was not pulled at all
    // during the silent cycle.
    int renders = RampUnit::Of(sourceUnit)->renders;
    // The render side only tries the gate, so a cycle on another thread cannot wait for it.
    std::thread([&] { EXPECT_EQ(Cycle(device, 32), noErr); }).join();
    EXPECT_EQ(device.left[5], 0.0f);
    EXPECT_EQ(RampUnit::Of(sourceUnit)->renders, renders);
    AUGraphGetRenderGate(graph)->Unlock();

    ASSERT_EQ(Cycle(device, 32), noErr);
    // Only the first cycle's 32 frames count, so frame 5 is 32 + 5 = 37. Had the silent cycle
    // counted, it would be 69.
    EXPECT_EQ(device.left[5], 37.0f) << "the silent cycle did not advance time";
}

TEST_F(GraphTest, StoppedOrUninitializedOutputIsSilent)
{
    ASSERT_EQ(AUGraphConnectNodeInput(graph, source, 0, output, 0), noErr);
    Device device(16);
    EXPECT_EQ(AUGraphStart(graph), kAUGraphErr_CannotDoInCurrentContext) << "not initialized";
    ASSERT_EQ(AUGraphInitialize(graph), noErr);
    // An output that is not started still succeeds and writes silence; a device never has to
    // handle an error for it.
    ASSERT_EQ(Cycle(device, 16), noErr);
    EXPECT_EQ(device.left[3], 0.0f) << "not started";

    Boolean running = true;
    ASSERT_EQ(AUGraphIsRunning(graph, &running), noErr);
    EXPECT_FALSE(running);
    ASSERT_EQ(AUGraphStart(graph), noErr);
    ASSERT_EQ(AUGraphIsRunning(graph, &running), noErr);
    EXPECT_TRUE(running);

    ASSERT_EQ(AUGraphUninitialize(graph), noErr);
    ASSERT_EQ(AUGraphIsRunning(graph, &running), noErr);
    EXPECT_TRUE(running) << "uninitializing keeps the running state";
    ASSERT_EQ(Cycle(device, 16), noErr);
    EXPECT_EQ(device.left[3], 0.0f);
    ASSERT_EQ(AUGraphInitialize(graph), noErr);
    ASSERT_EQ(Cycle(device, 16), noErr);
    // Frame 3 is still 3: neither the cycle before the start nor the one while uninitialized moved
    // the time. Had both counted, it would be 35.
    EXPECT_EQ(device.left[3], 3.0f) << "the silent cycles did not count";
    ASSERT_EQ(AUGraphStop(graph), noErr);
    ASSERT_EQ(AUGraphIsRunning(graph, &running), noErr);
    EXPECT_FALSE(running);
}

TEST_F(GraphTest, RunningStateListenersHearStartAndStop)
{
    struct Heard {
        std::vector<UInt32> states;
        static void Listen(void* refCon, AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope, AudioUnitElement)
        {
            UInt32 running = 0;
            UInt32 size = sizeof(running);
            AudioUnitGetProperty(unit, id, kAudioUnitScope_Global, 0, &running, &size);
            // The vector has no lock and is compared right after the stop, so the notices are
            // expected on the calling thread before the calls return.
            static_cast<Heard*>(refCon)->states.push_back(running);
        }
    } heard;
    ASSERT_EQ(
        AudioUnitAddPropertyListener(outputUnit, kAudioOutputUnitProperty_IsRunning, Heard::Listen, &heard), noErr);
    ASSERT_EQ(AUGraphInitialize(graph), noErr);
    ASSERT_EQ(AUGraphStart(graph), noErr);
    // Already running, so this start must add no entry to the list.
    ASSERT_EQ(AUGraphStart(graph), noErr);
    ASSERT_EQ(AUGraphStop(graph), noErr);
    EXPECT_EQ(heard.states, (std::vector<UInt32> { 1, 0 }));
}

TEST_F(GraphTest, RemovingANodeBreaksItsConnectionsAndClosesItsUnit)
{
    AUNode middle = 0;
    // A second unit of the source's kind. Being connected, it passes the source on with one added,
    // which shows in the samples that it is in the path.
    ASSERT_EQ(AUGraphNewNode(graph, &kSource, 0, nullptr, &middle), noErr);
    ASSERT_EQ(AUGraphConnectNodeInput(graph, source, 0, middle, 0), noErr);
    ASSERT_EQ(AUGraphConnectNodeInput(graph, middle, 0, output, 0), noErr);
    ASSERT_EQ(AUGraphInitialize(graph), noErr);
    ASSERT_EQ(AUGraphStart(graph), noErr);
    Device device(8);
    ASSERT_EQ(Cycle(device, 8), noErr);
    EXPECT_EQ(device.left[2], 3.0f) << "source plus one";

    const int open = RampUnit::sOpen;
    ASSERT_EQ(AUGraphRemoveNode(graph, middle), noErr);
    // The unit closes within the removal; no update is called first.
    EXPECT_EQ(RampUnit::sOpen, open - 1);
    EXPECT_EQ(AUGraphGetNodeInfo(graph, middle, nullptr, nullptr, nullptr, nullptr), kAUGraphErr_NodeNotFound);
    ASSERT_EQ(Cycle(device, 8), noErr);
    // The source is not joined to the output in the removed node's place; the output simply goes
    // silent.
    EXPECT_EQ(device.left[2], 0.0f) << "the output lost its input with the node";
    UInt32 count = 0;
    ASSERT_EQ(AUGraphGetNodeCount(graph, &count), noErr);
    EXPECT_EQ(count, 2u);
}

TEST_F(GraphTest, GraphWithoutOutputIsPulledFromAnotherGraph)
{
    // The graph of this fixture plays; a second graph without an output holds the source it pulls.
    AUGraph track = nullptr;
    ASSERT_EQ(NewAUGraph(&track), noErr);
    ASSERT_EQ(AUGraphOpen(track), noErr);
    AUNode trackSource = 0, trackLast = 0;
    ASSERT_EQ(AUGraphNewNode(track, &kSource, 0, nullptr, &trackSource), noErr);
    ASSERT_EQ(AUGraphNewNode(track, &kSource, 0, nullptr, &trackLast), noErr);
    ASSERT_EQ(AUGraphConnectNodeInput(track, trackSource, 0, trackLast, 0), noErr);
    ASSERT_EQ(AUGraphInitialize(track), noErr);
    // With no output node there is nothing to start, so this graph can only sound through another
    // one.
    EXPECT_EQ(AUGraphStart(track), kAUGraphErr_OutputNodeErr);
    // Both graphs then use one gate, so an edit to the track also keeps out the render of the
    // graph that pulls it.
    ASSERT_EQ(AUGraphShareRenderGate(track, graph), noErr);
    EXPECT_EQ(AUGraphGetRenderGate(track), AUGraphGetRenderGate(graph));

    AudioUnit last = nullptr;
    ASSERT_EQ(AUGraphGetNodeInfo(track, trackLast, nullptr, nullptr, nullptr, &last), noErr);
    // Set on the unit directly, because the graph's connect call takes two nodes of the same
    // graph.
    AudioUnitConnection direct { last, 0, 0 };
    ASSERT_EQ(AudioUnitSetProperty(
                  outputUnit, kAudioUnitProperty_MakeConnection, kAudioUnitScope_Input, 0, &direct, sizeof(direct)),
        noErr);
    ASSERT_EQ(AUGraphInitialize(graph), noErr);

    Boolean rendering = true;
    ASSERT_EQ(AUGraphIsRendering(track, &rendering), noErr);
    EXPECT_FALSE(rendering);
    ASSERT_EQ(AUGraphStart(graph), noErr);
    ASSERT_EQ(AUGraphIsRendering(track, &rendering), noErr);
    // Rendering and running are separate answers: the track is being pulled by the other graph but
    // has no output of its own that runs.
    EXPECT_TRUE(rendering) << "the pulling graph plays";
    Boolean running = true;
    ASSERT_EQ(AUGraphIsRunning(track, &running), noErr);
    EXPECT_FALSE(running) << "the track graph itself has no output to run";

    Device device(16);
    ASSERT_EQ(Cycle(device, 16), noErr);
    // Frame 4 of the track's source plus one from its last unit: 4 + 1 = 5.
    EXPECT_EQ(device.right[4], 5.0f);

    ASSERT_EQ(AUGraphStop(graph), noErr);
    // The output must let go of the track's unit before the track is disposed of, or it would keep
    // a connection to a closed unit.
    AudioUnitConnection none { nullptr, 0, 0 };
    ASSERT_EQ(AudioUnitSetProperty(
                  outputUnit, kAudioUnitProperty_MakeConnection, kAudioUnitScope_Input, 0, &none, sizeof(none)),
        noErr);
    EXPECT_EQ(DisposeAUGraph(track), noErr);
}

TEST_F(GraphTest, SteadyCyclesDoNotAllocate)
{
    NotifyLog log;
    // Without this the log's own growth would be counted. Each slice makes two entries, so 64 has
    // room for three slices in each of the 10 cycles.
    log.calls.reserve(64);
    ASSERT_EQ(AUGraphAddRenderNotify(graph, NotifyLog::Record, &log), noErr);
    ASSERT_EQ(AUGraphConnectNodeInput(graph, source, 0, output, 0), noErr);
    ASSERT_EQ(AUGraphInitialize(graph), noErr);
    ASSERT_EQ(AUGraphStart(graph), noErr);
    Device device(2048);
    // There are no warm-up cycles: the very first one is held to the rule as well, so what
    // rendering needs must be in place once the graph has started.
    testsupport::resetRealtimeCounts();
    {
        testsupport::RealtimeThreadScope realtime;
        for (int i = 0; i < 10; ++i)
            ASSERT_EQ(Cycle(device, 2048), noErr);
    }
    EXPECT_EQ(testsupport::realtimeAllocationCount(), 0u);
    EXPECT_EQ(testsupport::realtimeFreeCount(), 0u);
}

TEST_F(GraphTest, EditsRaceNoRenderOnAnotherThread)
{
    ASSERT_EQ(AUGraphConnectNodeInput(graph, source, 0, output, 0), noErr);
    ASSERT_EQ(AUGraphInitialize(graph), noErr);
    ASSERT_EQ(AUGraphStart(graph), noErr);
    std::atomic<bool> done { false };
    // Plays without a pause while the main thread edits. The status and samples are ignored, as
    // the input may be either source or none at any moment.
    std::thread device([&] {
        Device buffers(256);
        while (!done.load())
            Cycle(buffers, 256);
    });
    for (int i = 0; i < 200; ++i) {
        AUNode extra = 0;
        ASSERT_EQ(AUGraphNewNode(graph, &kSource, 0, nullptr, &extra), noErr);
        // The output's input already has a source here. Connecting again must succeed and puts the
        // extra node in its place.
        ASSERT_EQ(AUGraphConnectNodeInput(graph, extra, 0, output, 0), noErr);
        ASSERT_EQ(AUGraphUpdate(graph, nullptr), noErr);
        // Takes away a node that the other thread may be pulling; its unit must not close in the
        // middle of a render.
        ASSERT_EQ(AUGraphRemoveNode(graph, extra), noErr);
        ASSERT_EQ(AUGraphConnectNodeInput(graph, source, 0, output, 0), noErr);
        ASSERT_EQ(AUGraphUpdate(graph, nullptr), noErr);
    }
    done = true;
    // Must end before TearDown disposes of the graph, which the thread is still rendering until
    // then.
    device.join();
}

TEST(RenderGateTest, NestsOnTheControlSideAndRefusesTheRenderMeanwhile)
{
    AudioRenderGate gate;
    gate.Lock();
    // The same thread may lock again; the gate opens only after as many unlocks.
    gate.Lock();
    EXPECT_TRUE(gate.IsHeldByCurrentThread());
    gate.Unlock();
    // Starts as true so that the false below has to come from the refused attempt.
    bool renderGot = true;
    // Tried from another thread, as a device would. The join makes the plain bool readable here
    // without further locking.
    std::thread([&] { renderGot = gate.TryLockForRender(); }).join();
    EXPECT_FALSE(renderGot);
    gate.Unlock();
    EXPECT_FALSE(gate.IsHeldByCurrentThread());
    std::thread([&] {
        renderGot = gate.TryLockForRender();
        // Unlocks only what it obtained, and on the thread that obtained it.
        if (renderGot)
            gate.UnlockForRender();
    }).join();
    EXPECT_TRUE(renderGot);
}

} // namespace
