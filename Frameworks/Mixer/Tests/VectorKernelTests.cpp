/*
 * Runs each kernel of a table on the scalar path and on the supported SIMD paths over identical
 * data and compares the arrays float by float; further tests pin scalar results, null and empty
 * input, peak metering and path selection to fixed numbers. RunOn selects a path, fills fresh
 * arrays, runs one kernel and returns copies to compare. The selected path stays in force between
 * calls, so tests that depend on it select it first and the fixture leaves a fast one selected
 * afterwards.
 */
#include "Mixer/VectorKernels/VectorKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// 1024 floats are 4096 bytes, a multiple of 64, so each array starts on a 64-byte boundary and the
// total size suits aligned_alloc.
constexpr int kStride = 1024;

// Arrays at a chosen distance (in floats) from a 64-byte boundary.
class Arrays {
public:
    explicit Arrays(int count)
        : m_storage(static_cast<float*>(std::aligned_alloc(64, sizeof(float) * kStride * count)))
    {
    }
    ~Arrays() { std::free(m_storage); }
    // A misalignment of 1 puts the array 4 bytes past the boundary. Misalignment plus length must
    // stay within kStride, or the array runs into the next one.
    float* at(int index, int misalignment) { return m_storage + index * kStride + misalignment; }

private:
    float* m_storage;
};

// The same seed gives the same samples, which is what makes two separate runs comparable.
void Fill(float* data, int count, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> sample(-1.5f, 1.5f);
    for (int i = 0; i < count; ++i)
        data[i] = sample(random);
    // Values whose handling could differ between paths.
    const float special[] = { -0.0f, std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::infinity(),
        std::numeric_limits<float>::quiet_NaN(), 1e30f };
    // The special values land at 3, 10, 17, 24 and 31 as far as count reaches: 40 floats take all
    // five, 20 floats only the first three.
    for (int i = 0; i < 5 && 7 * i + 3 < count; ++i)
        data[7 * i + 3] = special[i];
}

bool SameFloat(float a, float b) { return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0; }

struct KernelCase {
    const char* name;
    int arrays; // inputs first, then outputs
    // These leading arrays take the input misalignment. VectorMix counts its destination among
    // them, so the output misalignment does not affect it.
    int inputs;
    void (*run)(std::vector<float*>& a, int count);
};

const KernelCase kKernels[] = {
    { "VectorScale", 1, 1, [](std::vector<float*>& a, int n) { VectorScale(a[0], n, 0.7071f); } },
    { "VectorScaleCopy", 2, 1, [](std::vector<float*>& a, int n) { VectorScaleCopy(a[0], a[1], n, -1.25f); } },
    { "VectorMix", 2, 2, [](std::vector<float*>& a, int n) { VectorMix(a[0], a[1], std::uint32_t(n)); } },
    { "VectorMonoToStereoPan", 3, 1,
        [](std::vector<float*>& a, int n) { VectorMonoToStereoPan(a[0], a[1], a[2], n, 0.3f, 0.9f); } },
    { "VectorCrossStereoPan", 4, 2,
        [](std::vector<float*>& a, int n) {
            VectorCrossStereoPan(a[0], a[1], a[2], a[3], n, 0.8f, 0.6f, 0.2f, 0.4f);
        } },
    { "VectorMeter", 2, 1,
        [](std::vector<float*>& a, int n) {
            // The peak goes into the second array so the comparison covers it.
            VectorMeter(a[0], n, a[1]);
        } },
};

class VectorKernelPaths : public ::testing::Test {
protected:
    // Asking for AVX works on a processor without it too, because the selection falls back to the
    // best supported path.
    void TearDown() override { SelectVectorPath(VectorPath::AVX); }
};

// Runs the kernel on the given path over fresh data and answers every array afterwards.
std::vector<float> RunOn(VectorPath path, const KernelCase& kernel, int count, int misalignment, int outputMisalignment)
{
    SelectVectorPath(path);
    Arrays arrays(kernel.arrays);
    std::vector<float*> pointers;
    for (int i = 0; i < kernel.arrays; ++i) {
        pointers.push_back(arrays.at(i, i < kernel.inputs ? misalignment : outputMisalignment));
        // Outputs are filled as well, so an element the kernel leaves unwritten still has a known
        // value to compare. Stopping 8 floats short of the stride leaves room for the
        // misalignment.
        Fill(pointers.back(), kStride - 8, 17u + unsigned(i));
    }
    kernel.run(pointers, count);
    std::vector<float> result;
    // Four floats past count are returned too, so a path that writes beyond its length differs
    // from the scalar result. With count 0 they are all that is compared.
    for (float* p : pointers)
        result.insert(result.end(), p, p + count + 4);
    return result;
}

TEST_F(VectorKernelPaths, EverySimdPathMatchesTheScalarPathOnEveryAlignmentAndLength)
{
    // Lengths on and beside multiples of 4, 8, 16 and 32 exercise whole blocks as well as
    // leftovers. The longest, 512 plus the four extra floats, stays inside the 1016 filled.
    const int lengths[] = { 0, 1, 3, 4, 15, 16, 17, 23, 24, 25, 31, 32, 33, 48, 100, 257, 512 };
    std::vector<VectorPath> paths;
    for (VectorPath path : { VectorPath::SSE2, VectorPath::AVX })
        if (VectorPathSupported(path))
            paths.push_back(path);
    if (paths.empty())
        GTEST_SKIP() << "this processor has no SIMD path";

    for (const KernelCase& kernel : kKernels)
        for (int misalignment = 0; misalignment < 4; ++misalignment)
            for (int outputMisalignment : { 0, 1, 2 })
                for (int count : lengths) {
                    std::vector<float> expected
                        = RunOn(VectorPath::Scalar, kernel, count, misalignment, outputMisalignment);
                    for (VectorPath path : paths) {
                        std::vector<float> actual = RunOn(path, kernel, count, misalignment, outputMisalignment);
                        // Equal sizes must hold before the loop below indexes both vectors with
                        // one counter.
                        ASSERT_EQ(actual.size(), expected.size());
                        for (std::size_t i = 0; i < actual.size(); ++i)
                            ASSERT_TRUE(SameFloat(actual[i], expected[i]))
                                << kernel.name << " on " << VectorPathName(path) << ", count " << count
                                << ", misaligned by " << misalignment << "/" << outputMisalignment << ", element " << i
                                << ": " << actual[i] << " against " << expected[i];
                    }
                }
}

TEST_F(VectorKernelPaths, ScalarPathComputesTheDefinedResults)
{
    SelectVectorPath(VectorPath::Scalar);
    float left[5] = { 1, -2, 3, 0.5f, 0 }, right[5] = { 4, 5, -6, 0.25f, 1 };
    float leftOut[5], rightOut[5];
    // The gains are left to left, right to right, left to right and right to left. The first frame
    // gives 1 * 0.5 + 4 * 4 = 16.5 on the left and 4 * 2 + 1 * 0.25 = 8.25 on the right. These
    // values are exact in binary, so plain equality is enough.
    VectorCrossStereoPan(left, right, leftOut, rightOut, 5, 0.5f, 2.0f, 0.25f, 4.0f);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(leftOut[i], left[i] * 0.5f + right[i] * 4.0f);
        EXPECT_EQ(rightOut[i], right[i] * 2.0f + left[i] * 0.25f);
    }
    float mono[3] = { 1, -1, 0.5f }, l[3], r[3];
    VectorMonoToStereoPan(mono, l, r, 3, 0.25f, 0.75f);
    EXPECT_EQ(l[2], 0.125f);
    EXPECT_EQ(r[1], -0.75f);
}

TEST_F(VectorKernelPaths, CrossPanWithUnitDiagonalCopiesTheInputsOnEveryPath)
{
    alignas(16) float left[40], right[40], leftOut[40], rightOut[40];
    Fill(left, 40, 1);
    Fill(right, 40, 2);
    // An unsupported path falls back to a supported one, so this loop needs no processor check.
    for (VectorPath path : { VectorPath::Scalar, VectorPath::SSE2, VectorPath::AVX }) {
        SelectVectorPath(path);
        VectorCrossStereoPan(left, right, leftOut, rightOut, 40, 1.0f, 1.0f, 0.0f, 0.0f);
        for (int i = 0; i < 40; ++i) {
            if (std::isinf(left[i]) || std::isinf(right[i]))
                continue; // infinity times 0 is NaN by definition
            // Equal values: a negative zero input may come out as a positive zero.
            EXPECT_TRUE(std::isnan(left[i]) ? std::isnan(leftOut[i]) : leftOut[i] == left[i]) << i;
            EXPECT_TRUE(std::isnan(right[i]) ? std::isnan(rightOut[i]) : rightOut[i] == right[i]) << i;
        }
    }
}

TEST_F(VectorKernelPaths, MixWithNullArrayOrZeroCountLeavesTheDestination)
{
    alignas(16) float source[32], destination[32];
    // Ones in the source would raise any element they were added to, so an unchanged ramp shows
    // that nothing was mixed.
    for (int i = 0; i < 32; ++i) {
        source[i] = 1.0f;
        destination[i] = float(i);
    }
    VectorMix(nullptr, destination, 32);
    VectorMix(source, destination, 0);
    VectorMix(source, nullptr, 32);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(destination[i], float(i));
}

TEST_F(VectorKernelPaths, MeterFindsTheLargestMagnitude)
{
    struct Case {
        const char* name;
        std::vector<float> samples;
        float peak;
    };
    // Index 18 lies past the first sixteen samples, and the sign makes the result depend on taking
    // magnitudes.
    std::vector<float> negativePeakAt18(20, 0.1f);
    negativePeakAt18[18] = -0.8f;
    // A search that stopped after 64 samples would answer 0.5 from index 5 instead of 0.75 from
    // index 66.
    std::vector<float> longBuffer(70, 0.25f);
    longBuffer[5] = -0.5f;
    longBuffer[66] = 0.75f; // in the scalar tail after four blocks
    const Case cases[] = {
        { "leading negative", { -0.9f, 0.5f, 0.2f, -0.1f }, 0.9f },
        { "negative peak at 18", negativePeakAt18, 0.8f },
        { "silence", std::vector<float>(33, 0.0f), 0.0f },
        { "negative zeros", std::vector<float>(16, -0.0f), 0.0f },
        { "peak in the tail", longBuffer, 0.75f },
        { "NaN is never larger", { std::numeric_limits<float>::quiet_NaN(), 0.3f, -0.4f }, 0.4f },
        { "empty", {}, 0.0f },
    };
    for (VectorPath path : { VectorPath::Scalar, VectorPath::SSE2, VectorPath::AVX }) {
        SelectVectorPath(path);
        for (const Case& c : cases)
            for (int misalignment : { 0, 1 }) {
                Arrays arrays(1);
                float* buffer = arrays.at(0, misalignment);
                std::copy(c.samples.begin(), c.samples.end(), buffer);
                // A magnitude is never negative, so a peak still at -1 would show that the kernel
                // wrote nothing; the empty buffer must give 0 as well.
                float peak = -1.0f;
                VectorMeter(buffer, std::int32_t(c.samples.size()), &peak);
                // The message names the active path because a fallback may have replaced the
                // requested one.
                EXPECT_EQ(peak, c.peak) << c.name << " on " << VectorPathName(ActiveVectorPath()) << ", misaligned by "
                                        << misalignment;
            }
    }
}

TEST_F(VectorKernelPaths, SelectingAPathFallsBackToTheBestSupportedOneBelowIt)
{
    EXPECT_EQ(SelectVectorPath(VectorPath::Scalar), VectorPath::Scalar);
    EXPECT_EQ(ActiveVectorPath(), VectorPath::Scalar);
    EXPECT_EQ(SelectVectorPath(VectorPath(-3)), VectorPath::Scalar);
    // 9 lies above the known paths, so the best supported one is chosen: AVX exactly when the
    // processor has it.
    VectorPath chosen = SelectVectorPath(VectorPath(9));
    EXPECT_TRUE(VectorPathSupported(chosen));
    EXPECT_EQ(chosen == VectorPath::AVX, VectorPathSupported(VectorPath::AVX));
#if defined(__x86_64__)
    // SSE2 belongs to the x86-64 baseline, so it must be reported there.
    EXPECT_TRUE(VectorPathSupported(VectorPath::SSE2));
#endif
}

} // namespace
