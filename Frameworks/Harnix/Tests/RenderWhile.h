#pragma once
// The concurrency tests' render thread: blocks of noise through an effect while the test's own
// thread plays the editor's part.
#include "Harnix/Tests/EffectRunner.h"

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

// Runs 128-frame blocks of full-scale noise on a render thread while `edit` runs on this one,
// round after round; answers whether every output sample stayed finite.
inline bool RenderWhile(EffectRunner& runner, const std::function<void(int)>& edit, int rounds = 400)
{
    std::atomic<bool> done { false };
    std::atomic<bool> finite { true };
    std::thread render([&] {
        unsigned state = 1;
        while (!done.load()) {
            for (int c = 0; c < runner.Channels(); ++c)
                for (long i = 0; i < 128; ++i) {
                    state = state * 1664525u + 1013904223u;
                    runner.Input(c)[static_cast<std::size_t>(i)] = static_cast<float>(state >> 8) / 8388608.0f - 1.0f;
                }
            runner.Run(128);
            for (int c = 0; c < runner.Channels(); ++c)
                for (long i = 0; i < 128; ++i)
                    if (!std::isfinite(runner.Output(c)[static_cast<std::size_t>(i)]))
                        finite.store(false);
        }
    });
    for (int round = 0; round < rounds; ++round)
        edit(round);
    done.store(true);
    render.join();
    return finite.load();
}
