/*
 * Captures stderr around kernel calls and compares it with the exact alignment warning expected,
 * while also checking computed samples. A check site that has warned stays quiet in later calls
 * and the fixture resets nothing, so each expected warning relies on a site that no earlier call
 * has used up.
 */
#include "Mixer/VectorKernels/VectorKernels.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string WarningFor(const char* kernel, const void* address)
{
    char text[160];
    std::snprintf(text, sizeof text, "mis-aligned buffer detected in alti-vec code path (%s)! (0x%08lx)\n", kernel,
        static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(address)));
    return text;
}

class AlignmentWarnings : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (ActiveVectorPath() == VectorPath::Scalar)
            GTEST_SKIP() << "no SIMD path: the kernels check no alignment";
    }
};

TEST_F(AlignmentWarnings, EachCheckSiteWarnsOnceAndMisalignedCallsStillComputeEverySample)
{
    alignas(16) float source[32];
    alignas(16) float destination[40];
    for (int i = 0; i < 32; ++i)
        source[i] = float(i + 1);
    float* misaligned = destination + 1; // 4 modulo 16

    testing::internal::CaptureStderr();
    VectorScaleCopy(source, misaligned, 24, 0.5f);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), WarningFor("VectorScaleCopy", misaligned));
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(misaligned[i], source[i] * 0.5f);

    testing::internal::CaptureStderr();
    // The site has already warned, so silence is expected. The new gain shows that this call did
    // its work: source[23] is 24, and doubled it gives 48.
    VectorScaleCopy(source, misaligned, 24, 2.0f);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(misaligned[23], 48.0f);
}

TEST_F(AlignmentWarnings, TheFirstFailingCheckEndsTheChecking)
{
    alignas(16) float a[20] = {};
    alignas(16) float b[20] = {};
    testing::internal::CaptureStderr();
    VectorMix(a + 1, b + 1, 16); // the source fails first; the destination's site stays unwarned
    EXPECT_EQ(testing::internal::GetCapturedStderr(), WarningFor("VectorMix", a + 1));

    testing::internal::CaptureStderr();
    // With an aligned source the checking reaches the destination, whose site has not warned yet.
    VectorMix(a, b + 2, 16);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), WarningFor("VectorMix", b + 2));
}

TEST_F(AlignmentWarnings, MeterSharesItsSiteWithTheCrossPanRightOutput)
{
    alignas(16) float buffer[24] = {};
    // This is sample 17 of the buffer passed below, past the first sixteen.
    buffer[20] = -0.6f;
    testing::internal::CaptureStderr();
    float peak = 0.0f;
    VectorMeter(buffer + 3, 20, &peak);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), WarningFor("VectorMeter", buffer + 3));
    EXPECT_EQ(peak, 0.6f);

    alignas(16) float in[20] = {}, out[20] = {};
    testing::internal::CaptureStderr();
    // Only the right output is misaligned, and the meter call has already used up its site.
    VectorCrossStereoPan(in, in, out, out + 1, 16, 1, 1, 0, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

} // namespace
