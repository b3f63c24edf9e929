// The mixer's sample-array kernels on each path, beside the plain loop a unit would otherwise run. The first
// benchmark checks that each kernel, on each path the processor has, gives the plain loop's result.
#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"
#include "OutputCheck.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Mixer/VectorKernels/VectorKernels.h"

namespace {

// Times four sample-array kernels (scale, mix, stereo cross-pan and peak meter) against
// hand-written loops, with the path and the sample count taken from the benchmark's arguments.
// Each timing selects its path through UsePath, fills aligned buffers with a sine, runs either the
// loop or the kernel, and gives its array count to Report. The selected path is shared state that
// outlives a benchmark, so each kernel run sets its own, and the check that walks the paths puts
// the earlier one back.
struct AlignedSamples {
    explicit AlignedSamples(std::size_t count)
        : data(static_cast<float*>(std::aligned_alloc(64, count * sizeof(float))), std::free)
    {
        // Sample i is sin(i / 100), so the values stay within -1 to 1. Writing them all here also
        // touches the memory before a timed loop starts.
        for (std::size_t i = 0; i < count; ++i)
            data.get()[i] = std::sin(float(i) * 0.01f);
    }
    float* get() { return data.get(); }
    // The block comes from std::aligned_alloc, so it must go back through std::free; the default
    // deleter would call delete on it.
    std::unique_ptr<float, decltype(&std::free)> data;
};

// Path -1 is the plain loop; the others are the kernels on that path.
bool UsePath(benchmark::State& state)
{
    // Tested before the cast, as -1 names no VectorPath. The selection is left alone because the
    // plain loops call no kernel.
    if (state.range(0) < 0) {
        state.SetLabel("plain loop");
        return true;
    }
    auto wanted = VectorPath(state.range(0));
    // The test comes before the selection, so an unsupported path does not become the active one.
    // On false the caller must return without entering its timed loop.
    if (!VectorPathSupported(wanted)) {
        benchsupport::skipNotApplicable(state, "path not supported by this processor");
        return false;
    }
    SelectVectorPath(wanted);
    state.SetLabel(VectorPathName(wanted));
    return true;
}

// Counts each array once per pass, whether it is read, written or both: a mix of 512 samples has 2
// arrays, so 512 * 2 * 4 = 4096 bytes an iteration.
void Report(benchmark::State& state, int arrays, std::int64_t count)
{
    state.SetBytesProcessed(state.iterations() * count * arrays * std::int64_t(sizeof(float)));
}

void BM_Scale(benchmark::State& state)
{
    if (!UsePath(state))
        return;
    const auto count = std::int32_t(state.range(1));
    AlignedSamples buffer(count);
    float gain = 0.999f;
    for (auto _ : state) {
        if (state.range(0) < 0) {
            float* b = buffer.get();
            for (std::int32_t i = 0; i < count; ++i)
                b[i] *= gain;
        } else {
            VectorScale(buffer.get(), count, gain);
        }
        // Makes the compiler treat memory as observed, so that the stores of the plain loop count
        // as needed work in each iteration.
        benchmark::ClobberMemory();
    }
    Report(state, 1, count);
}

void BM_Mix(benchmark::State& state)
{
    if (!UsePath(state))
        return;
    const auto count = std::int32_t(state.range(1));
    AlignedSamples source(count), destination(count);
    for (auto _ : state) {
        if (state.range(0) < 0) {
            const float* s = source.get();
            float* d = destination.get();
            for (std::int32_t i = 0; i < count; ++i)
                d[i] += s[i];
        } else {
            VectorMix(source.get(), destination.get(), std::uint32_t(count));
        }
        benchmark::ClobberMemory();
    }
    Report(state, 2, count);
}

void BM_CrossStereoPan(benchmark::State& state)
{
    if (!UsePath(state))
        return;
    const auto count = std::int32_t(state.range(1));
    AlignedSamples left(count), right(count), leftOut(count), rightOut(count);
    for (auto _ : state) {
        if (state.range(0) < 0) {
            const float *l = left.get(), *r = right.get();
            float *lo = leftOut.get(), *ro = rightOut.get();
            for (std::int32_t i = 0; i < count; ++i) {
                lo[i] = l[i] * 0.8f + r[i] * 0.2f;
                ro[i] = r[i] * 0.7f + l[i] * 0.3f;
            }
        } else {
            // The gains go in as left to left, right to right, left to right, right to left, which
            // is not the order in which the plain loop uses them. Keep the two branches matched
            // when changing one.
            VectorCrossStereoPan(left.get(), right.get(), leftOut.get(), rightOut.get(), count, 0.8f, 0.7f, 0.3f, 0.2f);
        }
        benchmark::ClobberMemory();
    }
    Report(state, 4, count);
}

void BM_Meter(benchmark::State& state)
{
    if (!UsePath(state))
        return;
    const auto count = std::int32_t(state.range(1));
    AlignedSamples buffer(count);
    for (auto _ : state) {
        // Starts from zero in each iteration, so that an earlier pass's peak cannot hide the work
        // of this one.
        float peak = 0.0f;
        if (state.range(0) < 0) {
            const float* b = buffer.get();
            for (std::int32_t i = 0; i < count; ++i)
                if (std::fabs(b[i]) > peak)
                    peak = std::fabs(b[i]);
        } else {
            VectorMeter(buffer.get(), count, &peak);
        }
        benchmark::DoNotOptimize(peak);
    }
    Report(state, 1, count);
}

// What is wrong with the kernels on a path: each must give what the plain loop gives, to within a float's
// rounding, over a count that is no multiple of any vector's width.
std::string PathFault(VectorPath path)
{
    // 1021 leaves 1 sample over after groups of 4 and 5 after groups of 8, so the kernels'
    // handling of the tail is compared too.
    constexpr std::int32_t kCount = 1021;
    SelectVectorPath(path);
    const std::string name = VectorPathName(path);
    AlignedSamples a(kCount), b(kCount), c(kCount), d(kCount);
    // The expected values are computed from these copies, not from the arrays handed to the
    // kernels, so a kernel that spoiled its input could not spoil the reference as well.
    std::vector<float> left(a.get(), a.get() + kCount), right(kCount);
    for (std::int32_t i = 0; i < kCount; ++i)
        right[std::size_t(i)] = b.get()[i] = -0.5f * a.get()[i] + 0.25f;
    // The tolerance is 1e-6 absolute up to a magnitude of 1 and relative above it: for y = 2 it is
    // 2e-6.
    const auto near = [](float x, float y) { return std::fabs(x - y) <= 1e-6f * std::max(1.0f, std::fabs(y)); };
    std::copy(left.begin(), left.end(), c.get());
    VectorScale(c.get(), kCount, 0.999f);
    for (std::int32_t i = 0; i < kCount; ++i)
        if (!near(c.get()[i], left[std::size_t(i)] * 0.999f))
            return name + ": VectorScale differs from the plain loop at sample " + std::to_string(i);
    // VectorMix adds into its destination, so c must be refilled; it still holds the scaled
    // samples.
    std::copy(right.begin(), right.end(), c.get());
    VectorMix(a.get(), c.get(), std::uint32_t(kCount));
    for (std::int32_t i = 0; i < kCount; ++i)
        if (!near(c.get()[i], right[std::size_t(i)] + left[std::size_t(i)]))
            return name + ": VectorMix differs from the plain loop at sample " + std::to_string(i);
    VectorCrossStereoPan(a.get(), b.get(), c.get(), d.get(), kCount, 0.8f, 0.7f, 0.3f, 0.2f);
    for (std::int32_t i = 0; i < kCount; ++i) {
        const float l = left[std::size_t(i)], r = right[std::size_t(i)];
        if (!near(c.get()[i], l * 0.8f + r * 0.2f) || !near(d.get()[i], r * 0.7f + l * 0.3f))
            return name + ": VectorCrossStereoPan differs from the plain loop at sample " + std::to_string(i);
    }
    float peak = 0.0f, plain = 0.0f;
    VectorMeter(b.get(), kCount, &peak);
    for (const float v : right)
        plain = std::max(plain, std::fabs(v));
    // Compared exactly, since a peak is one sample's magnitude and involves no rounding. Here it
    // is about 0.75, near sample 471, where the sine is close to -1.
    if (peak != plain)
        return name + ": VectorMeter finds the peak " + std::to_string(peak) + ", the plain loop "
            + std::to_string(plain);
    return {};
}

void OutputsAreTheWorkMeasured(benchmark::State& state)
{
    for (auto _ : state) {
        // PathFault leaves its path selected, even when it returns early, so the path in force is
        // saved here and restored after the loop.
        const VectorPath active = ActiveVectorPath();
        for (const VectorPath path : { VectorPath::Scalar, VectorPath::SSE2, VectorPath::AVX })
            if (VectorPathSupported(path))
                benchsupport::requireOutput(PathFault(path), "the kernels beside the plain loop");
        SelectVectorPath(active);
    }
}

void Paths(benchmark::internal::Benchmark* b)
{
    // Four paths by two counts give 8 runs of each benchmark. The order matters: the benchmarks
    // read the path as range(0) and the count as range(1).
    for (int path : { -1, int(VectorPath::Scalar), int(VectorPath::SSE2), int(VectorPath::AVX) })
        for (int count : { 512, 4096 })
            b->Args({ path, count });
    b->ArgNames({ "path", "samples" });
}

} // namespace

// Registered ahead of the timings so that the outputs are checked first; one iteration is enough,
// as nothing here is timed for its own sake.
BENCHMARK(OutputsAreTheWorkMeasured)->Iterations(1);
BENCHMARK(BM_Scale)->Apply(Paths);
BENCHMARK(BM_Mix)->Apply(Paths);
BENCHMARK(BM_CrossStereoPan)->Apply(Paths);
BENCHMARK(BM_Meter)->Apply(Paths);
