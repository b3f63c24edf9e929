/*
 * Checks the marking of real-time threads and the aborts that depend on it. A rig starts a null
 * output and runs test code in its render callback, which is how control-side calls are made from
 * a marked thread. Render entry points are tried the other way round, from threads without the
 * mark. Calls expected to abort run in death tests, so that only a child process dies.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Audio/AUGraph.h"
#include "Audio/AudioConverter.h"
#include "Audio/AudioUnitCalls.h"
#include "Audio/NullAudioDevice.h"
#include "Audio/NullOutputUnit.h"
#include "Audio/Realtime.h"
#include "Audio/StreamFormats.h"
#include "TestSupport/AllocationCounter.h"
#include "TestSupport/BuildKind.h"

namespace {

// A started null output whose render callback runs a test's code inside a real cycle.
class RenderCallbackRig {
public:
    RenderCallbackRig()
    {
        NullOutputUnit::Register();
        ComponentDescription null { kAudioUnitType_Output, kAudioUnitSubType_NullOutput,
            kAudioUnitManufacturer_Platform, 0, 0 };
        unit = OpenComponent(FindNextComponent(nullptr, &null));
        // The callback gets the rig's own address, so the rig must stay where it was built until
        // the unit is closed.
        AURenderCallbackStruct callback { &RenderCallbackRig::Render, this };
        AudioUnitSetProperty(
            unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &callback, sizeof(callback));
        AudioUnitInitialize(unit);
        AudioOutputUnitStart(unit);
    }
    ~RenderCallbackRig() { CloseComponent(unit); }

    // The callback has run by the time this returns, so its results can be read straight away.
    OSStatus Cycle() { return NullOutputUnit::RenderCycle(unit, 64, 0, nullptr); }

    AudioUnit unit = nullptr;
    std::function<void()> onRender;
    bool renderedOnMarkedThread = false;

private:
    static OSStatus Render(
        void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32, AudioBufferList*)
    {
        auto* self = static_cast<RenderCallbackRig*>(refCon);
        self->renderedOnMarkedThread = RealtimeThreadMark::IsMarked();
        if (self->onRender)
            self->onRender();
        return noErr;
    }
};

// Calls the render entry point directly, without a device cycle, so the calling thread's own mark
// decides the outcome.
OSStatus RenderOnce(AudioUnit unit)
{
    AudioUnitRenderActionFlags flags = 0;
    AudioTimeStamp stamp {};
    AudioBufferListN<2> buffers;
    return AudioUnitRender(unit, &flags, &stamp, 0, 64, buffers.list());
}

// The rig is built in here so that, under a death test, the unit and its cycle belong to the child
// that aborts.
void RunInsideRender(const std::function<void(AudioUnit)>& call)
{
    RenderCallbackRig rig;
    rig.onRender = [&] { call(rig.unit); };
    rig.Cycle();
}

class RealtimeCheckDeathTest : public ::testing::Test {
protected:
    // This style runs the test program afresh for the child instead of continuing from a bare
    // fork, which matters in a process that may have other threads.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

} // namespace

TEST(RealtimeThreadMark, DeviceCyclesMarkTheirThreadAndNothingElseIs)
{
    EXPECT_FALSE(RealtimeThreadMark::IsMarked());
    RenderCallbackRig rig;
    EXPECT_EQ(rig.Cycle(), noErr);
    EXPECT_TRUE(rig.renderedOnMarkedThread);
    EXPECT_FALSE(RealtimeThreadMark::IsMarked());

    // The device's own I/O thread is marked for each cycle.
    NullAudioDevice device(1);
    std::atomic<int> marked { 0 }, cycles { 0 };
    struct Context {
        std::atomic<int>& marked;
        std::atomic<int>& cycles;
    } context { marked, cycles };
    // With manual cycles the test decides when one runs, which is why exactly one can be expected
    // below.
    device.SetManual(true);
    // A lambda without captures converts to the plain function pointer wanted here, so the
    // counters travel through the context pointer.
    ASSERT_EQ(device.Start(
                  [](void* refCon, Float32*, UInt32, UInt64) {
                      auto* c = static_cast<Context*>(refCon);
                      c->marked += RealtimeThreadMark::IsMarked() ? 1 : 0;
                      ++c->cycles;
                  },
                  &context),
        noErr);
    // A new thread starts without a mark, so the one seen in the callback must come from the
    // cycle. Joining it first means the cycle is over before the device stops.
    std::thread([&device] { device.RunCycle(0); }).join();
    device.Stop();
    EXPECT_EQ(cycles.load(), 1);
    EXPECT_EQ(marked.load(), 1);

    // The tests' real-time scope marks as well, and nests.
    {
        testsupport::RealtimeThreadScope scope;
        EXPECT_TRUE(RealtimeThreadMark::IsMarked());
        {
            RealtimeThreadMark inner;
        }
        // The end of the inner mark must not clear the outer one, or the rest of a cycle would
        // count as unmarked.
        EXPECT_TRUE(RealtimeThreadMark::IsMarked());
    }
    EXPECT_FALSE(RealtimeThreadMark::IsMarked());
}

// Control-side calls made from inside a render cycle: each aborts, naming itself.
TEST_F(RealtimeCheckDeathTest, TESSARYN_CHECKED_BUILD_TEST(ControlSideCallFromTheRenderThreadIsCaught))
{
    // The name is both the trace label and the start of the pattern the abort message has to
    // match.
    struct Case {
        const char* function;
        std::function<void(AudioUnit)> call;
    };
    const std::vector<Case> cases {
        { "AudioUnitSetProperty",
            [](AudioUnit unit) {
                UInt32 frames = 512;
                AudioUnitSetProperty(
                    unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, &frames, sizeof(frames));
            } },
        { "AudioUnitInitialize", [](AudioUnit unit) { AudioUnitInitialize(unit); } },
        { "AudioOutputUnitStop", [](AudioUnit unit) { AudioOutputUnitStop(unit); } },
        { "NewAUGraph",
            [](AudioUnit) {
                AUGraph graph = nullptr;
                NewAUGraph(&graph);
            } },
        { "AudioConverterNew",
            [](AudioUnit) {
                AudioConverterRef converter = nullptr;
                AudioConverterNew(&kDefaultStreamFormat, &kDefaultStreamFormat, &converter);
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        // For NewAUGraph the child must die with output holding that name and, later on, the
        // control-side text; dying for another reason fails the test.
        EXPECT_DEATH(RunInsideRender(c.call), std::string(c.function) + ".*control-side, called on a real-time thread");
    }
}

// Render entry points reached from threads nobody marked: each aborts, naming itself.
TEST_F(RealtimeCheckDeathTest, TESSARYN_CHECKED_BUILD_TEST(RenderEntryFromAnUnmarkedThreadIsCaught))
{
    RenderCallbackRig rig;
    EXPECT_DEATH(
        RenderOnce(rig.unit), "AudioUnitRender.*render-thread entry point, called on a thread not marked real-time");
    // The thread is created inside the statement, so it exists in the child, and its abort takes
    // down that whole process.
    EXPECT_DEATH(std::thread([&rig] { RenderOnce(rig.unit); }).join(), "AudioUnitRender.*not marked real-time");

    // On a marked thread the call passes the check and reaches the unit, which answers that it renders only by cycles.
    testsupport::RealtimeThreadScope scope;
    // The scope opens only after both death tests, which need this thread unmarked. An error from
    // the unit, not an abort, shows that the check let the call through.
    EXPECT_EQ(RenderOnce(rig.unit), badComponentSelector);
}
