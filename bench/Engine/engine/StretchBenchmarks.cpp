// The stretcher's sample kernels on each path, beside the plain loops a reader would write; and the slice
// renderer. The first benchmark checks that each kernel, on each path the processor has, gives the plain loop's
// result.
#include "BenchmarkMain.h"
#include "Engine/Stretch/StretchSliceRenderer.h"
#include "Engine/Stretch/StretchVectorKernels.h"
#include "OutputCheck.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Times the copy and crossfade kernels on 512-frame blocks of sine data, and a renderer fed one
// continuous run of such blocks. The kernel path is a selection that outlasts the call setting it,
// so a benchmark selects its path before the timed loop and puts the best one back afterwards. The
// plain loops serve twice: they are timed as rows of their own, and pathFault takes them as the
// reference for the kernels' output. Setup such as filling buffers and configuring the renderer
// stays outside the timed loops.
constexpr unsigned long kFrames = 512;

// Each source holds two stereo blocks and 8 spare samples, 2056 in all. The furthest read is the
// incoming stereo block, which starts at 1026 and ends before 2050. The outputs start without
// values, so a kernel has to write all kFrames before they are compared.
struct Buffers {
    std::vector<short> shorts = std::vector<short>(kFrames * 2 * 2 + 8);
    std::vector<float> floats = std::vector<float>(kFrames * 2 * 2 + 8);
    alignas(32) float left[kFrames + 8];
    alignas(32) float right[kFrames + 8];
    Buffers()
    {
        for (std::size_t i = 0; i < shorts.size(); ++i) {
            // The peak of 30000 stays inside the 16-bit range, so the cast cannot overflow.
            shorts[i] = static_cast<short>(std::sin(i * 0.01) * 30000);
            floats[i] = static_cast<float>(std::sin(i * 0.01));
        }
    }
};

// The path the benchmark asks for, or its name when the processor lacks it.
bool usePath(benchmark::State& state, loop::StretchKernelPath path)
{
    // Selecting returns the path now in force, so a different answer means the request was not
    // met. On a match the path stays selected for the caller's loop.
    if (loop::selectStretchKernelPath(path) != path) {
        benchsupport::skipNotApplicable(state, "path not supported by this processor");
        return false;
    }
    return true;
}

// Argument: the path (0 scalar, 1 SSE2, 2 AVX2); second argument: source offset in samples (misalignment).
void copy16Stereo(benchmark::State& state)
{
    Buffers b;
    if (!usePath(state, static_cast<loop::StretchKernelPath>(state.range(0))))
        return;
    for (auto _ : state) {
        loop::copyVector(kFrames, b.shorts.data() + state.range(1), b.left, b.right);
        benchmark::DoNotOptimize(b.left[0]);
    }
    // Items are frames, not samples, so the mono and stereo rows can be compared.
    state.SetItemsProcessed(state.iterations() * kFrames);
    loop::selectStretchKernelPath(loop::bestStretchKernelPath());
}

void crossfade16Stereo(benchmark::State& state)
{
    Buffers b;
    if (!usePath(state, static_cast<loop::StretchKernelPath>(state.range(0))))
        return;
    for (auto _ : state) {
        // The outgoing block comes first, then the incoming one. With offset 1 the outgoing block
        // covers samples 1 to 1024, clear of the incoming block at 1026. The offset moves only the
        // outgoing source.
        loop::crossfadeVector(
            kFrames, b.shorts.data() + state.range(1), b.shorts.data() + kFrames * 2 + 2, b.left, b.right, kFrames, 0);
        benchmark::DoNotOptimize(b.left[0]);
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
    loop::selectStretchKernelPath(loop::bestStretchKernelPath());
}

void crossfadeFloatMono(benchmark::State& state)
{
    Buffers b;
    if (!usePath(state, static_cast<loop::StretchKernelPath>(state.range(0))))
        return;
    for (auto _ : state) {
        // Mono blocks are half as long: with offset 1 the outgoing one covers 1 to 512 and the
        // incoming one starts at 513, so they touch without overlapping.
        loop::crossfadeMonoVectorFloat(
            kFrames, b.floats.data() + state.range(1), b.floats.data() + kFrames + 1, b.left, b.right, kFrames, 0);
        benchmark::DoNotOptimize(b.left[0]);
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
    loop::selectStretchKernelPath(loop::bestStretchKernelPath());
}

// Plain loops as a reader would write them, without the shared per-frame helpers.
void plainCopy(Buffers& b)
{
    // The same offset of one sample as in pathFault's kernel calls; the two must change together
    // or the comparison fails.
    const short* source = b.shorts.data() + 1;
    for (unsigned long i = 0; i < kFrames; ++i) {
        // A short fits a float exactly and 1/32768 is a power of two, so nothing is rounded and
        // pathFault can ask for equality.
        b.left[i] = source[2 * i] * (1.0f / 32768.0f);
        b.right[i] = source[2 * i + 1] * (1.0f / 32768.0f);
    }
}

void plainCrossfade(Buffers& b)
{
    const short* out = b.shorts.data() + 1;
    const short* in = b.shorts.data() + kFrames * 2 + 2;
    for (unsigned long i = 0; i < kFrames; ++i) {
        const double x = static_cast<double>(i) / kFrames;
        // Two straight segments that meet near 0.7071 at x = 0.5. At i = 128, x is 0.25, so gainIn
        // is about 0.354 and gainOut about 0.854. gainOut is the same curve mirrored, gainIn at 1
        // - x.
        const float gainIn = static_cast<float>(x < 0.5 ? 1.414213 * x : 0.5857864 * x + 0.4142136);
        const float gainOut = static_cast<float>(x < 0.5 ? 1.0 - 0.5857864 * x : 1.414213 * (1.0 - x));
        b.left[i] = (in[2 * i] * gainIn + out[2 * i] * gainOut) * (1.0f / 32768.0f);
        b.right[i] = (in[2 * i + 1] * gainIn + out[2 * i + 1] * gainOut) * (1.0f / 32768.0f);
    }
}

void plainCopy16Stereo(benchmark::State& state)
{
    Buffers b;
    for (auto _ : state) {
        plainCopy(b);
        benchmark::DoNotOptimize(b.left[0]);
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void plainCrossfade16Stereo(benchmark::State& state)
{
    Buffers b;
    for (auto _ : state) {
        plainCrossfade(b);
        benchmark::DoNotOptimize(b.left[0]);
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

// What is wrong with the kernels on a path: the copy and the crossfade must give the plain loops' result (to
// within a crossfade gain's rounding), and the mono crossfade the scalar path's.
std::string pathFault(loop::StretchKernelPath path)
{
    const std::string name = "path " + std::to_string(int(path));
    // The constructor fills every instance with the same values, so the three sets differ only in
    // what is written to their outputs.
    Buffers kernel, plain, scalar;
    const auto differs = [](const Buffers& x, const Buffers& y, float tolerance) {
        for (unsigned long i = 0; i < kFrames; ++i)
            if (std::fabs(x.left[i] - y.left[i]) > tolerance || std::fabs(x.right[i] - y.right[i]) > tolerance)
                return true;
        return false;
    };
    loop::selectStretchKernelPath(path);
    loop::copyVector(kFrames, kernel.shorts.data() + 1, kernel.left, kernel.right);
    plainCopy(plain);
    if (differs(kernel, plain, 0.0f))
        return name + ": the copy is not the plain loop's";
    loop::crossfadeVector(kFrames, kernel.shorts.data() + 1, kernel.shorts.data() + kFrames * 2 + 2, kernel.left,
        kernel.right, kFrames, 0);
    plainCrossfade(plain);
    // The tolerance is about a third of one 16-bit step (1/32768, about 3.1e-5).
    if (differs(kernel, plain, 1e-5f))
        return name + ": the crossfade is not the plain loop's";
    loop::crossfadeMonoVectorFloat(
        kFrames, kernel.floats.data() + 1, kernel.floats.data() + kFrames + 1, kernel.left, kernel.right, kFrames, 0);
    // The tested path's output is already in kernel, so the selection can change here. It is left
    // on scalar, and the caller restores the best path.
    loop::selectStretchKernelPath(loop::StretchKernelPath::Scalar);
    loop::crossfadeMonoVectorFloat(
        kFrames, scalar.floats.data() + 1, scalar.floats.data() + kFrames + 1, scalar.left, scalar.right, kFrames, 0);
    if (differs(kernel, scalar, 1e-6f))
        return name + ": the mono crossfade is not the scalar path's";
    return {};
}

void OutputsAreTheWorkMeasured(benchmark::State& state)
{
    for (auto _ : state) {
        for (const auto path :
            { loop::StretchKernelPath::Scalar, loop::StretchKernelPath::SSE2, loop::StretchKernelPath::AVX2 })
            if (loop::selectStretchKernelPath(path) == path)
                benchsupport::requireOutput(pathFault(path), "the kernels beside the plain loops");
        loop::selectStretchKernelPath(loop::bestStretchKernelPath());
    }
}

// The slice renderer over a 2 s stereo 16-bit loop of 8 slices, 512-frame buffers; argument: stretch in percent.
void renderStretchedLoop(benchmark::State& state)
{
    constexpr std::uint32_t length = 88200;
    std::vector<short> loopData(length * 2);
    for (std::size_t i = 0; i < loopData.size(); ++i)
        loopData[i] = static_cast<short>(std::sin(i * 0.003) * 20000);
    std::vector<std::uint32_t> transients;
    // Slices start every 11025 frames: 0, 11025, up to 77175.
    for (std::uint32_t i = 0; i < 8; ++i)
        transients.push_back(i * length / 8);
    loop::StretchSliceRenderer renderer;
    renderer.configure(loopData.data(), false, 2, length, 44100.0, transients);
    // At 50 percent the loop lasts 44100 frames, at 200 percent 176400.
    const double loopLength = length * state.range(0) / 100.0;
    std::vector<float> left(kFrames), right(kFrames);
    std::int64_t position = 0;
    for (auto _ : state) {
        renderer.render(position, kFrames, left.data(), right.data(), loopLength, true, 1.0);
        // The position keeps growing and is not wrapped here, so successive buffers are contiguous
        // and a long run goes past loopLength.
        position += kFrames;
        benchmark::DoNotOptimize(left[0]);
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

} // namespace

BENCHMARK(OutputsAreTheWorkMeasured)->Iterations(1);
// Every path with both offsets, six rows; the plain loop always reads from offset 1, so the rows
// with that offset are its closest match.
BENCHMARK(copy16Stereo)->ArgsProduct({ { 0, 1, 2 }, { 0, 1 } });
BENCHMARK(plainCopy16Stereo);
BENCHMARK(crossfade16Stereo)->ArgsProduct({ { 0, 1, 2 }, { 0, 1 } });
BENCHMARK(plainCrossfade16Stereo);
BENCHMARK(crossfadeFloatMono)->ArgsProduct({ { 0, 1, 2 }, { 0, 1 } });
BENCHMARK(renderStretchedLoop)->Arg(50)->Arg(83)->Arg(100)->Arg(120)->Arg(200);
