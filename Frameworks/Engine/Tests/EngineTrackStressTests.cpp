#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "Audio/AUGraph.h"
#include "Audio/AudioRenderGate.h"
#include "Engine/CEngineParameter.h"
#include "Engine/Tests/EngineTrackFixture.h"
#include "TestSupport/AllocationCounter.h"

using namespace enginetest;

namespace {

// A control thread cues, forgets and brings back sections, changes the tempo
// and mutes, while the render thread pulls 512-frame blocks through the mixer.
// The render thread must neither allocate nor free, and the two threads share
// nothing but what the engine hands across safely.
TEST(EngineTrackStress, ControlThreadEditsWhileTheRenderThreadPulls)
{
    testsupport::TemporaryDirectory folder;
    zeltrix::CSharedObjectRef<loop::CEngine> engine(new loop::CEngine());
    engine->setTempoChange(120.0f);
    loop::CEngineTrackRef track(new loop::CEngineTrack(engine.getPtr(), nullptr));

    std::vector<loop::CAudioSectionRef> sections;
    for (int i = 0; i < 3; ++i) {
        const auto path = folder / ("loop" + std::to_string(i) + ".wav");
        writeConstantWave(path, 4096 * (i + 1), 0.1f * float(i + 1));
        sections.push_back(fileSection(path, loop::CAudioSection::kModeOther));
        track->newAudioSection(sections.back());
    }
    loop::IEngineParameterRef mute = track->getTrackParam(loop::kEngineTrackParamMute);

    engine->setManualPullTimeRange(0.0, 1.0e6);
    engine->setManualPullMode(true);
    testsupport::resetRealtimeCounts();
    constexpr int kMinimumBlocks = 1000;
    constexpr int kControlSteps = 400;
    std::atomic<double> renderTime { 0.0 };
    std::atomic<bool> controlDone { false };
    std::atomic<int> blocks { 0 };
    std::atomic<int> failures { 0 };
    std::thread render([&] {
        std::vector<float> block(kBlockFrames * 2);
        double time = 0.0;
        auto pull = [&] {
            UInt32 packets = 0;
            if (pullMixBlock(*engine, block, time, packets) != 0)
                ++failures;
            renderTime.store(time, std::memory_order_relaxed);
        };
        // This thread renders while the control thread edits, as an output device's would:
        // the mixer is told so, and hands its edits to the render thread instead of making them itself.
        AUGraph graph = nullptr;
        KVMixerGetAUGraph(engine->getMasterMixer(), &graph);
        AudioRenderGate* gate = AUGraphGetRenderGate(graph);
        gate->OutputStarted();
        // The first cycles on a thread may set things up; the steady state must not allocate.
        for (int i = 0; i < 8; ++i)
            pull();
        testsupport::RealtimeThreadScope realtime;
        while (!controlDone || blocks < kMinimumBlocks) {
            pull();
            ++blocks;
        }
        gate->OutputStopped();
    });

    std::mt19937 random(12);
    double nextBeat = 0.0;
    int step = 0;
    for (; step < kControlSteps; ++step) {
        // Cue a little ahead of the playhead, as the sequencer does.
        const double playheadBeat = engine->samplesToBeatsWithTempoMap(renderTime.load(std::memory_order_relaxed));
        if (nextBeat < playheadBeat)
            nextBeat = std::ceil(playheadBeat);
        const auto& section = sections[random() % sections.size()];
        track->cueAudioSectionAtBeat(
            step % 7 == 0 ? loop::CAudioSectionRef() : section, nextBeat, 0.0, 0.0, false, 1.0, 1.0);
        nextBeat += 0.25;
        switch (step % 5) {
        case 0:
            track->forgetAudioSection(sections[step % sections.size()]);
            track->newAudioSection(sections[step % sections.size()]);
            break;
        case 1:
            track->setTempoChangeAtSample(100.0f + float(step % 40), renderTime.load() + 1000.0);
            break;
        case 2:
            mute->setValue(step % 2 ? 1.0f : 0.0f);
            break;
        default:
            break;
        }
        std::this_thread::yield();
    }
    controlDone = true;
    render.join();
    engine->setManualPullMode(false);

    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(testsupport::realtimeAllocationCount(), 0u);
    EXPECT_EQ(testsupport::realtimeFreeCount(), 0u);
}

} // namespace
