// The five-band equalizer's graph is computed on the editor's thread while the
// render thread runs blocks and takes the moved knobs: the two share nothing but
// the controllers' positions.
#include "Harnix/Tests/EffectRunner.h"

#include "Harnix/EQ/Shells/CBroskEQShell.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

TEST(BroskEQConcurrency, TheGraphIsDrawnWhileTheRenderThreadRuns)
{
    auto owned = std::make_unique<CBroskEQShell>();
    CBroskEQShell& shell = *owned;
    EffectRunner runner(std::move(owned), 2);
    ASSERT_EQ(runner.Setup(), 0);
    std::atomic<bool> done { false };
    std::atomic<bool> finite { true };
    std::thread render([&] {
        unsigned seed = 3;
        while (!done.load()) {
            for (int c = 0; c < 2; ++c)
                for (long i = 0; i < 64; ++i) {
                    seed = seed * 1664525u + 1013904223u;
                    runner.Input(c)[static_cast<std::size_t>(i)] = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
                }
            runner.Run(64);
            for (long i = 0; i < 64; ++i)
                if (!std::isfinite(runner.Output(0)[static_cast<std::size_t>(i)]))
                    finite.store(false);
        }
    });
    // The editor's side: knobs moved and the curve recomputed, as idle time does after each move.
    const int gains[] = { CBroskEQShell::kGain1, CBroskEQShell::kGain2, CBroskEQShell::kGain3, CBroskEQShell::kGain4,
        CBroskEQShell::kGain5 };
    for (int i = 0; i < 300; ++i) {
        shell.CtrlSetFaderPosition(gains[i % 5], i % 73, 1);
        shell.CtrlSetFaderPosition(CBroskEQShell::kMode1 + 5 * (i % 2), (i / 2) % 2, 1);
        shell.UpdateResponse();
    }
    const std::vector<long> drawn(shell.Pixels(), shell.Pixels() + CBroskEQShell::kColumns);
    done.store(true);
    render.join();
    EXPECT_TRUE(finite.load());
    // Drawn again with nothing running beside it, the curve is the same.
    shell.UpdateResponse();
    EXPECT_EQ(drawn, std::vector<long>(shell.Pixels(), shell.Pixels() + CBroskEQShell::kColumns));
}
