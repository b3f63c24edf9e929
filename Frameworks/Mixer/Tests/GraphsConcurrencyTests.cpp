// A device thread cycles the graph while the control thread edits the chain,
// posts timed values and destroys modules whose values are still queued.
#include "Mixer/Tests/GraphsTestFixture.h"

#include <atomic>
#include <memory>
#include <thread>

#include "Mixer/Model/RenderHookTracker.h"
#include "TestSupport/WaitUntil.h"

using namespace graphstest;

namespace {

TEST(GraphsConcurrencyTest, ChainEditsAndParameterDestructionRaceNoRender)
{
    GraphRig rig;
    KVModule* resident = GraphRig::NewGain(0.5f);
    rig.chain.AddModule(resident);
    std::atomic<bool> done { false };
    std::atomic<int> cycles { 0 };
    // The rig's cycle bookkeeping belongs to the device thread from here on.
    std::thread device([&] {
        while (!done.load()) {
            rig.Cycle(256);
            ++cycles;
        }
    });
    for (int round = 0; round < 60; ++round) {
        // Each round edits while the device cycles, however the threads are scheduled.
        const int cycled = cycles.load();
        KVModule* guest = GraphRig::NewGain(1.0f, 0.01f);
        rig.chain.AddModuleAtIndex(guest, round % 2);
        KVParameter* gain = guest->GetIndexedParameter(kGain);
        for (int i = 0; i < 8; ++i)
            gain->PostValueAtTime(0.1f * Float32(i), 1e6 + 100.0 * i);
        gain->PostRamp(0.0f, 0.0, 1.0f, 1e9);
        resident->GetIndexedParameter(kGain)->PostValueAtTime(0.5f, 0.0);
        rig.chain.BypassModule(guest, round % 3 == 0, 0.0);
        if (round % 2)
            rig.chain.MoveModule(guest, 0);
        EXPECT_TRUE(testsupport::waitUntil([&] { return cycles.load() > cycled; }));
        if (!rig.chain.RemoveModule(guest)) {
            ADD_FAILURE() << "round " << round << ": the guest could not be removed";
            break;
        }
        delete guest;
    }
    done = true;
    device.join();
    EXPECT_GT(cycles.load(), 0);
    EXPECT_EQ(rig.chain.CountModules(), 1u);
}

// Hooks join and leave a unit's notification without the render gate while the device renders it;
// each one is destroyed as soon as its removal returns.
TEST(GraphsConcurrencyTest, HooksComeAndGoWhileTheUnitRenders)
{
    struct Counter : KVRenderHook {
        std::atomic<int> calls { 0 };
        OSStatus PostRender(UInt32, const AudioTimeStamp&, UInt32, UInt32, const AudioBufferList&) override
        {
            calls.fetch_add(1);
            return noErr;
        }
    };
    GraphRig rig;
    KVRenderHookTracker& tracker = rig.pass.GetRenderHookTracker();
    Counter resident;
    tracker.AddHook(&resident);
    std::atomic<bool> done { false };
    std::thread device([&] {
        while (!done.load())
            rig.Cycle(256);
    });
    for (int round = 0; round < 60; ++round) {
        auto guest = std::make_unique<Counter>();
        tracker.AddHook(guest.get());
        EXPECT_TRUE(testsupport::waitUntil([&] { return guest->calls.load() > 0; }));
        EXPECT_TRUE(tracker.RemoveHook(guest.get()));
    }
    done = true;
    device.join();
    EXPECT_GT(resident.calls.load(), 0);
    EXPECT_TRUE(tracker.RemoveHook(&resident));
    EXPECT_EQ(tracker.CountHooks(), 0u);
}

} // namespace
