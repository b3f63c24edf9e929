// What the shell costs around a kernel that only copies: Execute with its
// change hand-over and dispatch, against a bare copy of the same buffers.
#include "Harnix/DSP/CBasicFX.h"
#include "Harnix/PlugIn/CPROCFXPlugIn.h"
#include "Harnix/PlugIn/EffectDescription.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Measures the same stereo copy twice, once through a plug-in shell and once with memcpy, so that
// the gap between the two times per frame is the shell's own cost. SetIO and Setup run before the
// timed loop; Setup leads to OnSetup, which creates the kernel, and each Execute then leads to
// OnExecute, which hands the shell's current buffers and position to that kernel. StereoBlock owns
// the samples in both benchmarks.
class CopyKernel : public CBasicFX {
public:
    explicit CopyKernel(long channels) { m_lNumInputs = m_lNumOutputs = static_cast<std::int32_t>(channels); }
    long OnProcess(SDXfer* in, SDXfer* out) override
    {
        Independent_Channel_Processing(in, out);
        return in[0].frames;
    }
};

class CopyShell : public CPROCFXPlugIn {
public:
    static const EffectDescription& Description()
    {
        static const EffectDescription description {
            .info = { "Copy", "Copy", 901 },
            .controllers = { { .name = "Level", .unit = "dB", .minimum = -12.0f, .maximum = 12.0f, .steps = 24 } },
            .preset = { 0.0f, 0.0f },
        };
        return description;
    }
    CopyShell() { Description().ApplyInfo(*this); }
    long OnSetup() override
    {
        // The channel count is read once, here, so SetIO has to come before Setup, and OnExecute
        // relies on the kernel made here.
        m_kernel = std::make_unique<CopyKernel>(m_lNumInputs);
        Description().BuildControllers(*this);
        return 0;
    }
    void OnExecute(bool) override { m_kernel->Process(m_pCurrentInputs, m_pCurrentOutputs, m_lProcessPosition); }

private:
    std::unique_ptr<CopyKernel> m_kernel;
};

struct StereoBlock {
    explicit StereoBlock(long frames)
        : buffers(4, std::vector<float>(static_cast<std::size_t>(frames), 0.25f))
    {
        for (int c = 0; c < 2; ++c) {
            // Buffers 0 and 1 are the inputs, 2 and 3 the outputs: for c = 1, in[1] and in[3] both
            // point at buffer 1 and out[1] at buffer 3.
            in[c] = in[c + 2] = Descriptor(buffers[static_cast<std::size_t>(c)].data(), frames);
            out[c] = Descriptor(buffers[static_cast<std::size_t>(c + 2)].data(), frames);
        }
    }
    static SDXfer Descriptor(float* samples, long frames)
    {
        SDXfer d;
        d.samples = samples;
        d.frames = static_cast<std::int32_t>(frames);
        return d;
    }
    // The descriptors in both arrays point into these vectors, so they must not be resized.
    std::vector<std::vector<float>> buffers;
    SDXfer in[4];
    SDXfer out[2];
};

void BM_ShellAroundCopyKernel(benchmark::State& state)
{
    const long frames = state.range(0);
    CopyShell shell;
    shell.SetIO(2, 2);
    shell.Setup();
    StereoBlock block(frames);
    for (auto _ : state) {
        shell.Execute(block.in, block.out);
        benchmark::DoNotOptimize(block.buffers[2].data());
    }
    // Frames times iterations over the measured time, inverted, gives seconds per frame: 1000
    // iterations of 64 frames in 64 microseconds report 1 ns.
    state.counters["time_per_frame"] = benchmark::Counter(
        static_cast<double>(frames), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ShellAroundCopyKernel)->Arg(64)->Arg(512);

void BM_BareCopy(benchmark::State& state)
{
    const long frames = state.range(0);
    StereoBlock block(frames);
    for (auto _ : state) {
        for (int c = 0; c < 2; ++c)
            std::memcpy(block.out[c].samples, block.in[c].samples, static_cast<std::size_t>(frames) * sizeof(float));
        benchmark::DoNotOptimize(block.buffers[2].data());
    }
    state.counters["time_per_frame"] = benchmark::Counter(
        static_cast<double>(frames), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BareCopy)->Arg(64)->Arg(512);

} // namespace
