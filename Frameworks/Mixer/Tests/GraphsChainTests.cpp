// Insert chains in a running graph: the signal road, edits between cycles, bypass
// crossfades and the timed values that must survive them.
#include "Mixer/Tests/GraphsTestFixture.h"

#include <cmath>

#include "Mixer/Model/Error.h"
#include "Mixer/Units/BuiltInUnits.h"
#include "TestSupport/AllocationCounter.h"

using namespace graphstest;

namespace {

constexpr Float32 kTolerance = 1e-6f;

// The left channel of a cycle that started at frame start, through y = x * gain + offset stages.
void ExpectRendered(const std::vector<Float32>& left, Float64 start,
    const std::vector<std::pair<Float32, Float32>>& stages, const char* what)
{
    // Checks both ends of the buffer and two frames between, so the cycle must have rendered at
    // least 512 frames.
    for (UInt32 i : { 0u, 1u, 255u, 511u }) {
        Float32 expected = Signal(start + i);
        // The stages apply in chain order, and the order shows in the result: gain 0.5 and then
        // offset 0.1 gives 0.5x + 0.1, the other way round 0.5x + 0.05.
        for (auto [gain, offset] : stages)
            expected = expected * gain + offset;
        EXPECT_NEAR(left[i], expected, kTolerance) << what << " at frame " << i;
    }
}

class ChainTest : public ::testing::Test {
protected:
    GraphRig rig;
};

TEST_F(ChainTest, EmptyChainPassesItsInputToTheTail)
{
    // The start frame has to be read before the cycle, because the cycle moves it on by one
    // buffer.
    Float64 start = rig.NextFrame();
    ExpectRendered(rig.Cycle(), start, {}, "empty chain");
    EXPECT_EQ(start, 1000.0) << "the sequence-time unit stamps the pull with the start frame";
    start = rig.NextFrame();
    ExpectRendered(rig.Cycle(), start, {}, "second cycle");
}

TEST_F(ChainTest, GraphOfPassInsertsSequenceTimeAndOutputRendersExpectedSamples)
{
    KVModule* gain = GraphRig::NewGain(0.5f);
    auto* meter = new KVModule;
    meter->Initialize(BuiltIn(kAudioUnitType_Effect, kMeterSubtype));
    rig.chain.AddModule(gain);
    rig.chain.AddModule(meter);
    // The meter's first buffer plays at the gain it was given.
    rig.Cycle();
    EXPECT_EQ(rig.chain.CountModules(), 2u);
    EXPECT_EQ(rig.chain.GetIndexedModule(1), meter);

    Float64 start = rig.NextFrame();
    ExpectRendered(rig.Cycle(), start, { { 0.5f, 0.0f } }, "gain then meter");

    // A value posted for 2212.9 lands at frame 2212: offset 188 of the buffer from 2024.
    gain->GetIndexedParameter(kGain)->PostValueAtTime(0.25f, 2212.9);
    start = rig.NextFrame();
    // The whole buffer is expected at the new gain, even the frames before offset 188; the offset
    // itself is visible only in the sets the unit recorded.
    ExpectRendered(rig.Cycle(), start, { { 0.25f, 0.0f } }, "posted gain");
    auto sets = TestGain::Of(gain->GetUnit())->Sets();
    EXPECT_EQ(sets.back().value, 0.25f);
    EXPECT_EQ(sets.back().offset, 188u);

    // A ramp reaches the unit as its value at the buffer's first and last frames.
    gain->GetIndexedParameter(kGain)->PostRamp(0.0f, 2536.0, 1.0f, 3560.0);
    rig.Cycle();
    sets = TestGain::Of(gain->GetUnit())->Sets();
    ASSERT_GE(sets.size(), 2u);
    EXPECT_EQ(sets[sets.size() - 2].value, 0.0f);
    EXPECT_EQ(sets[sets.size() - 2].offset, 0u);
    EXPECT_NEAR(sets.back().value, 511.0f / 1024.0f, 1e-6f);
    EXPECT_EQ(sets.back().offset, 511u);
}

TEST_F(ChainTest, AnInsertKeepsTheValuesItWasGivenBeforeItsGraphMadeItsKernels)
{
    // The meter keeps its gain per channel kernel, and makes the kernels only when the graph initialises it.
    auto* meter = new KVModule;
    meter->Initialize(BuiltIn(kAudioUnitType_Effect, kMeterSubtype));
    // Set before the module joins the chain, so the value has to be carried over when the graph
    // initialises the unit.
    meter->GetIndexedParameter(5)->SetCurrentValue(0.5f);
    rig.chain.AddModule(meter);
    rig.Cycle();
    Float64 start = rig.NextFrame();
    ExpectRendered(rig.Cycle(), start, { { 0.5f, 0.0f } }, "meter at its given gain");
}

TEST_F(ChainTest, AddMoveAndRemoveWhileRunning)
{
    KVModule* a = GraphRig::NewGain(0.5f);
    KVModule* b = GraphRig::NewGain(1.0f, 0.1f);
    rig.chain.AddModule(a);
    rig.Cycle();
    rig.chain.AddModule(b);
    Float64 start = rig.NextFrame();
    ExpectRendered(rig.Cycle(), start, { { 0.5f, 0.0f }, { 1.0f, 0.1f } }, "a then b");

    // Swapping the two must change the sound: the signal x goes from 0.5x + 0.1 to (x + 0.1) * 0.5
    // = 0.5x + 0.05.
    rig.chain.MoveModule(b, 0);
    EXPECT_EQ(rig.chain.GetIndexedModule(0), b);
    start = rig.NextFrame();
    ExpectRendered(rig.Cycle(), start, { { 1.0f, 0.1f }, { 0.5f, 0.0f } }, "b then a");

    // The module is already at index 0, so neither the order nor the output may change. The start
    // frame is not read again here, hence the added buffer length below.
    rig.chain.MoveModule(b, 0);
    ExpectRendered(
        rig.Cycle(), start + GraphRig::kFrames, { { 1.0f, 0.1f }, { 0.5f, 0.0f } }, "moved to its own index");

    EXPECT_TRUE(rig.chain.RemoveModule(a));
    // Removing a module that is no longer in the chain returns false and does not throw.
    EXPECT_FALSE(rig.chain.RemoveModule(a));
    EXPECT_FALSE(a->IsInstalled());
    start = rig.NextFrame();
    ExpectRendered(rig.Cycle(), start, { { 1.0f, 0.1f } }, "b alone");
    // Removal does not destroy the module; the caller deletes it, and only once it is out of the
    // chain.
    delete a;

    KVModule* c = GraphRig::NewGain(2.0f);
    // The chain holds one module, so 0 and 1 are the places to insert at. The refused call leaves
    // the chain as it was, and the same module can be added right after.
    EXPECT_THROW(rig.chain.AddModuleAtIndex(c, 2), KVError);
    EXPECT_EQ(rig.chain.CountModules(), 1u);
    rig.chain.AddModuleAtIndex(c, 0);
    start = rig.NextFrame();
    ExpectRendered(rig.Cycle(), start, { { 2.0f, 0.0f }, { 1.0f, 0.1f } }, "c inserted first");
    // A move needs the index of an existing place, so with two modules 2 is already out of range,
    // although an insert would accept it.
    EXPECT_THROW(rig.chain.MoveModule(c, 2), KVError);
}

TEST_F(ChainTest, BypassCrossfadesAndWholeChainBypassKeepsSingleStates)
{
    KVModule* a = GraphRig::NewGain(0.5f);
    KVModule* b = GraphRig::NewGain(1.0f, 0.1f);
    rig.chain.AddModule(a);
    rig.chain.AddModule(b);
    rig.Cycle();

    rig.chain.BypassModule(a, true, 0.0);
    EXPECT_TRUE(rig.chain.GetIsModuleBypassed(a));
    Float64 start = rig.NextFrame();
    const auto& left = rig.Cycle();
    // Over the first 100 frames the output crossfades from the processed to the unprocessed signal.
    auto processed = [&](UInt32 i) { return Signal(start + i) * 0.5f + 0.1f; };
    // The second insert stays active throughout, so its offset of 0.1 is part of both signals and
    // only the gain of 0.5 fades out.
    auto unprocessed = [&](UInt32 i) { return Signal(start + i) + 0.1f; };
    EXPECT_NEAR(left[0], processed(0), kTolerance);
    // In the middle of the crossfade only a value strictly between the two signals is required, so
    // the test does not depend on the shape of the fade.
    for (UInt32 i : { 25u, 50u, 75u }) {
        EXPECT_GT(left[i], processed(i) + 1e-4f) << i;
        EXPECT_LT(left[i], unprocessed(i) - 1e-4f) << i;
    }
    for (UInt32 i : { 100u, 300u, 511u })
        EXPECT_NEAR(left[i], unprocessed(i), kTolerance) << i;

    rig.chain.BypassEntireChain(true, 0.0);
    EXPECT_TRUE(rig.chain.GetIsEntireChainBypassed());
    // This cycle carries the crossfade and is not checked; the next one holds the settled output.
    // The same pattern follows the later bypass changes.
    rig.Cycle();
    start = rig.NextFrame();
    ExpectRendered(rig.Cycle(), start, {}, "whole chain bypassed");
    // Changes the single state while the whole chain is bypassed. The last one counts: when the
    // chain comes back, this module must still be bypassed.
    rig.chain.BypassModule(a, false, 0.0);
    rig.chain.BypassModule(a, true, 0.0);
    rig.Cycle();
    rig.chain.BypassEntireChain(false, 0.0);
    rig.Cycle();
    start = rig.NextFrame();
    ExpectRendered(rig.Cycle(), start, { { 1.0f, 0.1f } }, "a stays bypassed, b comes back");

    KVModule* c = GraphRig::NewGain(3.0f);
    rig.chain.BypassEntireChain(true, 0.0);
    rig.chain.AddModule(c);
    rig.Cycle();
    start = rig.NextFrame();
    ExpectRendered(rig.Cycle(), start, {}, "an effect added to a bypassed chain is bypassed at once");
    // A module that is not in this chain cannot be bypassed through it.
    EXPECT_THROW(rig.chain.BypassModule(GraphRig::NewGain(1.0f), true, 0.0), KVError);
}

// With nothing to bypass, the request is dropped and not remembered, so a module added later is
// heard with its gain of 0.5.
TEST(ChainEmptyTest, WholeChainBypassOfAnEmptyChainIsIgnored)
{
    GraphRig rig;
    rig.chain.BypassEntireChain(true, 0.0);
    EXPECT_FALSE(rig.chain.GetIsEntireChainBypassed());
    rig.chain.AddModule(GraphRig::NewGain(0.5f));
    rig.Cycle();
    const Float64 start = rig.NextFrame();
    ExpectRendered(rig.Cycle(), start, { { 0.5f, 0.0f } }, "later effects are not bypassed");
}

TEST_F(ChainTest, RemovingOneInsertKeepsThePendingValuesOfTheOthers)
{
    KVModule* a = GraphRig::NewGain(1.0f);
    KVModule* b = GraphRig::NewGain(1.0f);
    rig.chain.AddModule(a);
    rig.chain.AddModule(b);
    KVParameter* gainA = a->GetIndexedParameter(kGain);
    gainA->PostValueAtTime(0.25f, 2000.0);
    gainA->PostRamp(0.0f, 1000.0, 1.0f, 3000.0);
    b->GetIndexedParameter(kGain)->PostValueAtTime(4.0f, 2000.0);
    rig.Cycle(); // 1000 to 1511: the ramp has begun

    ASSERT_TRUE(rig.chain.RemoveModule(b));
    delete b; // its pending value went with it: no later buffer may touch it
    rig.Cycle(); // 1512 to 2023: the value at 2000, then the ramp's value at the buffer's end
    // The buffer ends at frame 2023, so the ramp from 1000 to 3000 stands at 1023 / 2000. It
    // overwrites the value posted for 2000, so that value has to be looked for in the sets the
    // unit recorded.
    EXPECT_NEAR(gainA->GetCurrentValue(), 1023.0f / 2000.0f, 1e-6f);
    bool sawPosted = false;
    for (const auto& set : TestGain::Of(a->GetUnit())->Sets())
        sawPosted = sawPosted || set.value == 0.25f;
    EXPECT_TRUE(sawPosted) << "the value posted for 2000 survived the removal of another insert";
    // These cycles run from 2024 to 4071, well past the ramp's end at 3000.
    for (int i = 0; i < 4; ++i)
        rig.Cycle();
    EXPECT_EQ(gainA->GetCurrentValue(), 1.0f) << "and so did the ramp";
}

// When the module is destroyed, one event is still waiting for frame 5000 and a ramp has been
// running since 1200. The 20 cycles afterwards reach frame 11751, beyond the times of both.
TEST_F(ChainTest, DestroyingAModuleWhileTheGraphRunsLeavesNoEventBehind)
{
    KVModule* a = GraphRig::NewGain(1.0f);
    rig.chain.AddModule(a);
    KVParameter* gain = a->GetIndexedParameter(kGain);
    gain->PostValueAtTime(0.5f, 5000.0);
    gain->PostRamp(0.0f, 1200.0, 1.0f, 9000.0);
    rig.Cycle();
    ASSERT_TRUE(rig.chain.RemoveModule(a));
    delete a;
    // The pointer no longer leads to an object here; it serves only as an address to look up.
    EXPECT_FALSE(KVParameter::ParameterExists(gain));
    for (int i = 0; i < 20; ++i)
        rig.Cycle(); // under the address sanitizer, a stale event would be a use after free
}

TEST_F(ChainTest, SteadyRenderWithTimedValuesDoesNotAllocate)
{
    KVModule* a = GraphRig::NewGain(1.0f);
    auto* meter = new KVModule;
    meter->Initialize(BuiltIn(kAudioUnitType_Effect, kMeterSubtype));
    rig.chain.AddModule(a);
    rig.chain.AddModule(meter);
    meter->EnableMetering();
    KVParameter* gain = a->GetIndexedParameter(kGain);
    // Lets the graph settle first, so that work done once in the early cycles is not counted.
    for (int i = 0; i < 3; ++i)
        rig.Cycle();
    // The posting is done before counting starts. The values lie up to 1500 frames ahead and the
    // ramp lasts 4000, while the counted cycles cover 12 * 512 = 6144 frames, so every value, the
    // whole ramp and the bypass crossfade fall within them.
    for (int i = 0; i < 16; ++i)
        gain->PostValueAtTime(0.1f * Float32(i), rig.NextFrame() + 100.0 * i);
    gain->PostRamp(0.0f, rig.NextFrame(), 1.0f, rig.NextFrame() + 4000.0);
    rig.chain.BypassModule(a, true, 0.0);
    testsupport::resetRealtimeCounts();
    {
        testsupport::RealtimeThreadScope realtime;
        for (int i = 0; i < 12; ++i)
            rig.Cycle();
    }
    EXPECT_EQ(testsupport::realtimeAllocationCount(), 0u);
    EXPECT_EQ(testsupport::realtimeFreeCount(), 0u);
}

} // namespace
