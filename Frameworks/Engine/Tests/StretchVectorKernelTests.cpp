/*
 * Checks that the SSE2 and AVX2 stretch kernels give the same output as the scalar code, within a
 * few float steps. One test goes through the record's perform call, which shares a request out
 * between kernel and scalar operation. Another calls the kernels directly, and the last two check
 * how frames are shared out and which path is chosen. Both comparison tests run the same input
 * first under a scalar KernelPathScope and then under a vector one. The selected path is state
 * shared by the whole program, so each scope must close before the next expectation about it.
 */
#include "Engine/Stretch/CStretchFeederPrimitive.h"
#include "Engine/Stretch/CStretchFeederPrimitiveFloat.h"
#include "Engine/Stretch/StretchVectorKernels.h"
#include "Engine/Tests/KernelPathScope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

using loop::CStretchFeederPrimitiveBase;
using loop::StretchKernelFamily;
using loop::StretchKernelPath;

namespace {

// Distance in units in the last place of a float, with values near zero compared absolutely.
bool withinFewUlp(float a, float b)
{
    // The larger magnitude sets the tolerance, so the order of the arguments does not matter. For
    // values near 1 it is about 4.8e-7; below 1e-6 it stays at about 4.8e-13. A NaN in either
    // argument makes the comparison false, so it counts as a mismatch.
    const float scale = std::fmax(std::fabs(a), std::fabs(b));
    return std::fabs(a - b) <= 4.0f * std::fmax(scale, 1e-6f) * 1.1920929e-07f;
}

// Keeps just the paths this processor can run, since executing an unsupported instruction would
// crash the test. Where neither is supported the list is empty and the loops over it compare
// nothing.
std::vector<StretchKernelPath> vectorPaths()
{
    std::vector<StretchKernelPath> paths;
    for (const StretchKernelPath path : { StretchKernelPath::SSE2, StretchKernelPath::AVX2 }) {
        if (loop::stretchKernelPathSupported(path))
            paths.push_back(path);
    }
    return paths;
}

// Random full-scale samples; 16-byte aligned storage so offsets give every misalignment.
struct Samples {
    std::vector<short> shorts;
    std::vector<float> floats;
    explicit Samples(std::size_t count)
    {
        // The fixed seed gives every run with the same standard library the same samples, so a
        // mismatch can be reproduced.
        std::mt19937 random(7);
        std::uniform_int_distribution<int> value(-32768, 32767);
        for (std::size_t i = 0; i < count; ++i) {
            shorts.push_back(static_cast<short>(value(random)));
            // Dividing by 32768 puts the floats in the range from -1 up to just below 1. The
            // shorts and floats come from alternate draws, so the two arrays hold different
            // signals.
            floats.push_back(static_cast<float>(value(random)) / 32768.0f);
        }
    }
};

struct Output {
    std::vector<float> left, right;
};

// Runs one copy or crossfade through the dispatching operation with the outputs at `outputOffset` floats
// past a 16-byte boundary.
Output runInstruction(bool isFloat, int channels, std::uint32_t kind, const Samples& samples, std::int64_t src1,
    std::int64_t src2, std::uint32_t frames, std::uint32_t done, int outputOffset)
{
    std::unique_ptr<CStretchFeederPrimitiveBase> record;
    if (isFloat) {
        record = std::make_unique<loop::CStretchFeederPrimitiveFloat>();
        record->setSampleData(samples.floats.data(), static_cast<std::uint32_t>(samples.floats.size()));
    } else {
        record = std::make_unique<loop::CStretchFeederPrimitive>();
        record->setSampleData(samples.shorts.data(), static_cast<std::uint32_t>(samples.shorts.size()));
    }
    record->m_kind = kind;
    // The record looks as if `done` frames were already played, and the request finishes it
    // exactly. With 7 done and 200 requested the length is 207, so a crossfade is checked from
    // partway in, not from its first frame.
    record->m_length = done + frames;
    record->m_done = done;
    record->setSrc1Index(src1);
    record->setSrc2Index(src2);
    // Static storage with 16-byte alignment makes `outputOffset` alone decide the alignment of the
    // outputs. The largest use is 3 + 200 floats, well inside 1024.
    alignas(16) static float left[1024];
    alignas(16) static float right[1024];
    record->m_leftOut = left + outputOffset;
    record->m_rightOut = right + outputOffset;
    EXPECT_EQ(record->perform(frames, channels), frames);
    // The results are copied out because the next call writes to the same static arrays, and the
    // caller compares two runs.
    return { std::vector<float>(left + outputOffset, left + outputOffset + frames),
        std::vector<float>(right + outputOffset, right + outputOffset + frames) };
}

} // namespace

// Each dispatching operation gives the same values with the kernels as with its scalar operation, for every
// source misalignment and every output alignment, with counts around the kernels' granularity.
TEST(StretchVectorKernels, DispatchMatchesScalarForEveryMisalignment)
{
    const Samples samples(4096);
    for (const StretchKernelPath path : vectorPaths()) {
        for (const bool isFloat : { false, true }) {
            for (const int channels : { 1, 2 }) {
                for (const std::uint32_t kind : { 2u, 4u }) {
                    // Offsets in samples cover every byte misalignment of a frame within 16 bytes.
                    const int frameBytes = channels * (isFloat ? 4 : 2);
                    // One offset more than fits in 16 bytes, so the last one is back at the first
                    // alignment but at another address. Mono 16-bit has 2-byte frames and gives
                    // offsets 0 to 8; stereo float has 8-byte frames and gives 0 to 2.
                    const int offsets = 16 / frameBytes + 1;
                    for (int offset1 = 0; offset1 < offsets; ++offset1) {
                        for (int offset2 = 0; offset2 < offsets; ++offset2) {
                            for (int out = 0; out < 4; ++out) {
                                // With outputs one float past a boundary the aligning head takes 3
                                // frames, which leaves 32 of 35 and 128 of 131. Those are the
                                // smallest counts in KernelShareOfACall at which the stereo and
                                // mono 16-bit crossfades get any kernel frames.
                                for (const std::uint32_t frames : { 3u, 35u, 131u, 200u }) {
                                    SCOPED_TRACE("path " + std::to_string(int(path)) + (isFloat ? " float" : " short")
                                        + " channels " + std::to_string(channels) + " kind " + std::to_string(kind)
                                        + " offsets " + std::to_string(offset1) + "/" + std::to_string(offset2)
                                        + " out " + std::to_string(out) + " frames " + std::to_string(frames));
                                    const std::int64_t src1 = offset1 * channels;
                                    // Starting at 1000 keeps the second source clear of the first,
                                    // and even stereo with 207 frames ends well before sample
                                    // 4096.
                                    const std::int64_t src2 = 1000 + offset2 * channels;
                                    Output scalar, vector;
                                    {
                                        // The braces end the scalar scope before the vector scope
                                        // opens, so each run sees just its own path.
                                        KernelPathScope scope(StretchKernelPath::Scalar);
                                        scalar = runInstruction(
                                            isFloat, channels, kind, samples, src1, src2, frames, 7, out);
                                    }
                                    {
                                        KernelPathScope scope(path);
                                        vector = runInstruction(
                                            isFloat, channels, kind, samples, src1, src2, frames, 7, out);
                                    }
                                    for (std::uint32_t i = 0; i < frames; ++i) {
                                        ASSERT_TRUE(withinFewUlp(scalar.left[i], vector.left[i]))
                                            << i << ": " << scalar.left[i] << " vs " << vector.left[i];
                                        ASSERT_TRUE(withinFewUlp(scalar.right[i], vector.right[i]))
                                            << i << ": " << scalar.right[i] << " vs " << vector.right[i];
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}

// The kernels themselves, called directly with any frame count, match the scalar kernels.
TEST(StretchVectorKernels, EveryFamilyMatchesTheScalarPath)
{
    const Samples samples(2048);
    alignas(32) float expectedLeft[300], expectedRight[300], left[300], right[300];
    // Takes a callable with frame count, source shift and two outputs, and runs it once on the
    // scalar path, then once per vector path. The longest run of 255 frames fits the 300-float
    // buffers. A count of 0 compares no values; the call just has to return.
    auto compare = [&](auto&& kernel, const char* name) {
        for (const unsigned long frames : { 0ul, 1ul, 7ul, 8ul, 17ul, 64ul, 255ul }) {
            for (const int shift : { 0, 1, 3 }) {
                {
                    KernelPathScope scope(StretchKernelPath::Scalar);
                    kernel(frames, shift, expectedLeft, expectedRight);
                }
                for (const StretchKernelPath path : vectorPaths()) {
                    KernelPathScope scope(path);
                    kernel(frames, shift, left, right);
                    for (unsigned long i = 0; i < frames; ++i) {
                        // A failed assertion leaves this lambda, not the test, so the kernels
                        // after it are still compared.
                        ASSERT_TRUE(withinFewUlp(expectedLeft[i], left[i])) << name << " frame " << i;
                        ASSERT_TRUE(withinFewUlp(expectedRight[i], right[i])) << name << " frame " << i;
                    }
                }
            }
        }
    };
    const short* s = samples.shorts.data();
    const float* f = samples.floats.data();
    compare([&](unsigned long n, int k, float* l, float* r) { loop::copyVector(n, s + k, l, r); }, "copyVector");
    compare(
        [&](unsigned long n, int k, float* l, float* r) { loop::copyVectorFloat(n, f + k, l, r); }, "copyVectorFloat");
    compare(
        [&](unsigned long n, int k, float* l, float* r) { loop::copyMonoVector(n, s + k, l, r); }, "copyMonoVector");
    compare([&](unsigned long n, int k, float* l, float* r) { loop::copyMonoVectorFloat(n, f + k, l, r); },
        "copyMonoVectorFloat");
    compare([&](unsigned long n, int k, float* l,
                float* r) { loop::crossfadeVector(n, s + k, s + 900 + k, l, r, 300, 11); },
        "crossfadeVector");
    // Here just the first source moves with the shift, so the alignment of the two sources
    // relative to each other changes. In the crossfadeVector call above both move together.
    compare([&](unsigned long n, int k, float* l,
                float* r) { loop::crossfadeVectorFloat(n, f + k, f + 900, l, r, 300, 11); },
        "crossfadeVectorFloat");
    compare(
        [&](unsigned long n, int k, float* l, float* r) { loop::crossfadeMonoVector(n, s + k, s + 901, l, r, 256, 0); },
        "crossfadeMonoVector");
    // The largest count plus the last argument, 255 + 1, exactly reaches the 256 passed before it,
    // so this call runs right up to that limit.
    compare([&](unsigned long n, int k, float* l,
                float* r) { loop::crossfadeMonoVectorFloat(n, f + k, f + 903, l, r, 256, 1); },
        "crossfadeMonoVectorFloat");
}

TEST(StretchVectorKernels, KernelShareOfACall)
{
    struct Row {
        StretchKernelFamily family;
        unsigned long remaining;
        unsigned long kernelFrames;
    };
    const Row rows[] = {
        { StretchKernelFamily::Copy, 31, 0 },
        { StretchKernelFamily::Copy, 70, 64 },
        { StretchKernelFamily::CopyMono, 32, 32 },
        { StretchKernelFamily::CopyFloat, 47, 32 },
        { StretchKernelFamily::CopyMonoFloat, 15, 0 },
        // 16-bit crossfades hold their last block back for the scalar operation.
        { StretchKernelFamily::Crossfade, 31, 0 },
        { StretchKernelFamily::Crossfade, 32, 16 },
        { StretchKernelFamily::Crossfade, 15, 0 },
        { StretchKernelFamily::CrossfadeMono, 127, 0 },
        { StretchKernelFamily::CrossfadeMono, 128, 64 },
        { StretchKernelFamily::CrossfadeFloat, 23, 16 },
        { StretchKernelFamily::CrossfadeMonoFloat, 33, 32 },
    };
    // The expected share is made of whole blocks: a copy with 70 frames remaining gets 64 and
    // leaves 6.
    for (const Row& row : rows)
        EXPECT_EQ(loop::stretchKernelFrames(row.family, row.remaining), row.kernelFrames)
            << int(row.family) << " " << row.remaining;

    // Only the addresses matter here. One float past the boundary, 12 bytes or 3 floats are
    // missing to the next one; the last check shows the head capped at the 2 frames that remain.
    alignas(16) float out[8];
    EXPECT_EQ(loop::stretchKernelHeadFrames(out, 100), 0u);
    EXPECT_EQ(loop::stretchKernelHeadFrames(out + 1, 100), 3u);
    EXPECT_EQ(loop::stretchKernelHeadFrames(out + 2, 100), 2u);
    EXPECT_EQ(loop::stretchKernelHeadFrames(out + 3, 100), 1u);
    EXPECT_EQ(loop::stretchKernelHeadFrames(out + 1, 2), 2u);
}

TEST(StretchVectorKernels, PathSelectionAndTheScalarSwitch)
{
    const StretchKernelPath best = loop::bestStretchKernelPath();
    // Holds only if every scope opened by earlier tests in the same process has put the previous
    // path back.
    EXPECT_EQ(loop::activeStretchKernelPath(), best);
#if defined(__x86_64__)
    EXPECT_TRUE(loop::processorHasVectorUnit());
    // SSE2 is part of the x86-64 baseline, so a vector path must exist there.
    EXPECT_NE(best, StretchKernelPath::Scalar);
#endif
    {
        KernelPathScope scope(StretchKernelPath::Scalar);
        EXPECT_FALSE(loop::stretchVectorKernelsEnabled());
    }
    // The scope has closed, so the best path must be active again. Where that is the scalar one,
    // the kernels stay disabled and both sides are false.
    EXPECT_EQ(loop::stretchVectorKernelsEnabled(), best != StretchKernelPath::Scalar);
    // Asking for a path the processor lacks settles on the best one below it.
    const StretchKernelPath chosen = loop::selectStretchKernelPath(StretchKernelPath::AVX2);
    EXPECT_TRUE(loop::stretchKernelPathSupported(chosen));
    // On a processor with SSE2 but no AVX2, both values are SSE2.
    EXPECT_EQ(chosen, best);
}
