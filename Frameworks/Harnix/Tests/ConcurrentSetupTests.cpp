/*
 * Runs units and whole effects on several threads at once. The first test builds, processes and
 * frees them on six threads and then counts the units left alive; the second moves controllers on
 * one thread while another renders. In both, the final check comes after the join, when no other
 * thread can change the result.
 */
#include "Harnix/DSP/CBiquad.h"
#include "Harnix/DSP/CStateVarFilter.h"
#include "Harnix/Tests/EffectRunner.h"
#include "Harnix/Tests/TestGainDelayShell.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

// Effects are set up and torn down on whatever threads their hosts use; the
// unit generators' shared buffers must come and go exactly once.
TEST(ConcurrentSetup, SharedBuffersSurviveEffectsBuiltOnManyThreads)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([t] {
            for (int round = 0; round < 50; ++round) {
                CProcData data(256);
                data.m_lFrames = 256;
                CBiquad biquad(data);
                CStateVarFilter filter(data);
                std::vector<float> buffer(256, 0.25f);
                biquad.SetInput(0, buffer.data());
                biquad.SetOutput(0, buffer.data());
                biquad.SetFrequency(500.0f + 100.0f * static_cast<float>(t));
                biquad.Process();
                // Reading the shared silent buffer while other threads create and free units.
                filter.SetOutput(0, buffer.data());
                filter.SetParameter(1000.0f, 1.0f, 1.0f, CStateVarFilter::kLowPass);
                filter.Process();
                // The filter has no input set, so it reads the shared silence, and its exact zeros
                // overwrite what the biquad left in this buffer.
                ASSERT_EQ(buffer[255], 0.0f);

                EffectRunner runner(std::make_unique<TestGainDelayShell>(), 2);
                ASSERT_EQ(runner.Setup(), 0);
                runner.Run(64);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    // Valid only after the joins; until then units of other threads still count.
    EXPECT_EQ(CGen::LiveInstances(), 0);
}

TEST(ConcurrentSetup, ControllerMovesReachTheRenderThread)
{
    EffectRunner runner(std::make_unique<TestGainDelayShell>(), 1);
    ASSERT_EQ(runner.Setup(), 0);
    auto& shell = static_cast<TestGainDelayShell&>(runner.Effect());
    std::atomic<bool> done { false };
    std::thread render([&] {
        while (!done.load()) {
            std::fill(runner.Input(0).begin(), runner.Input(0).begin() + 64, 0.5f);
            runner.Run(64);
        }
    });
    for (int i = 0; i < 2000; ++i)
        shell.CtrlSetFaderPosition(1 + i % 3, i % 65, 1);
    // The loop's last move of controller 2 is to 49 (i = 1999), so a delay of 5 can come only from
    // this one.
    shell.CtrlSetFaderPosition(2, 5, 1);
    done.store(true);
    render.join();
    // Picks up the last move if the render thread stopped before seeing it.
    runner.Run(64);
    EXPECT_EQ(shell.Kernel()->GetDelay(), 5);
}
