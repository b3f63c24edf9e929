// A device thread cycles the graph while the control thread edits the chain,
// posts timed values and destroys modules whose values are still queued.
#include "GraphsTestFixture.h"

#include <atomic>
#include <thread>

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

} // namespace
