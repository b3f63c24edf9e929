/*
 * Checks CFFT in two ways: against results known in advance (a single point, an impulse, a round
 * trip, refused sizes) and against numpy on random data. Each transform works in place on 2n + 1
 * floats, where point k has its real part at 2k + 1 and its imaginary part at 2k + 2, and element
 * 0 belongs to no point. Setup has to accept a size, by returning 0, before Calc or ICalc has any
 * effect.
 */
#include "Harnix/DSP/CFFT.h"
#include "Harnix/Tests/ReferenceTool.h"
#include "TestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <vector>

namespace {
// n complex points addressed from index 1, as the transform expects.
std::vector<float> Points(long n) { return std::vector<float>(static_cast<std::size_t>(2 * n + 1), 0.0f); }
} // namespace

TEST(FFT, SizeOneLeavesTheDataAlone)
{
    CFFT fft;
    ASSERT_EQ(fft.Setup(1), 0);
    // The one point is 3 - 2i; the 9 in element 0 would expose a write below index 1.
    std::vector<float> data { 9.0f, 3.0f, -2.0f };
    fft.Calc(data.data());
    EXPECT_EQ(data, (std::vector<float> { 9.0f, 3.0f, -2.0f }));
}

TEST(FFT, ImpulseGivesAFlatSpectrum)
{
    CFFT fft;
    ASSERT_EQ(fft.Setup(64), 0);
    std::vector<float> data = Points(64);
    data[1] = 1.0f;
    fft.Calc(data.data());
    EXPECT_EQ(data[0], 0.0f);
    for (long k = 0; k < 64; ++k) {
        EXPECT_FLOAT_EQ(data[static_cast<std::size_t>(2 * k + 1)], 1.0f);
        EXPECT_NEAR(data[static_cast<std::size_t>(2 * k + 2)], 0.0f, 1e-7f);
    }
}

TEST(FFT, ForwardThenInverseScalesByTheSize)
{
    CFFT fft;
    ASSERT_EQ(fft.Setup(1024), 0);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> data = Points(1024);
    for (std::size_t i = 1; i < data.size(); ++i)
        data[i] = uniform(random);
    const std::vector<float> original = data;
    fft.Calc(data.data());
    fft.ICalc(data.data());
    // Neither direction divides by n, so the round trip returns 1024 times the input; the
    // tolerance is about 2e-6 of that full scale.
    for (std::size_t i = 1; i < data.size(); ++i)
        ASSERT_NEAR(data[i], 1024.0f * original[i], 2e-3f) << i;
}

TEST(FFT, RefusesSizesThatAreNotPowersOfTwoAndDoesNothingUnset)
{
    CFFT fft;
    EXPECT_EQ(fft.Setup(1000), -1);
    EXPECT_EQ(fft.Setup(0), -1);
    // A power of two, so this one is refused for its magnitude.
    EXPECT_EQ(fft.Setup(1l << 40), -1);
    std::vector<float> data = Points(4);
    data[1] = 5.0f;
    fft.Calc(data.data());
    EXPECT_EQ(data[1], 5.0f);
}

TEST(FFT, AgreesWithNumpy)
{
    const std::vector<long> sizes { 8, 256, 1024 };
    testsupport::TemporaryDirectory dir;
    std::vector<std::vector<float>> inputs;
    std::string arguments;
    for (long n : sizes) {
        std::mt19937 random(static_cast<unsigned>(n));
        std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
        std::vector<float> data = Points(n);
        for (std::size_t i = 1; i < data.size(); ++i)
            data[i] = uniform(random);
        const auto path = dir / ("points" + std::to_string(n) + ".f32");
        std::ofstream file(path, std::ios::binary);
        // Skips element 0 and writes n pairs of 4-byte floats, 64 bytes for n = 8. The stream
        // closes at the end of each pass, so the files are complete before RunReference is called.
        file.write(reinterpret_cast<const char*>(data.data() + 1), static_cast<std::streamsize>(8 * n));
        arguments += "fft " + path.string() + " -- ";
        inputs.push_back(std::move(data));
    }
    const std::vector<double> expected = RunReference(arguments);
    if (expected.empty()) {
        GTEST_SKIP() << "numpy is not available to /usr/bin/python3";
    }
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(2 * (8 + 256 + 1024)));
    // Runs on across the sizes, since the results arrive as one list in the order of the
    // arguments.
    std::size_t at = 0;
    for (std::size_t s = 0; s < sizes.size(); ++s) {
        const long n = sizes[s];
        SCOPED_TRACE(n);
        CFFT fft;
        ASSERT_EQ(fft.Setup(n), 0);
        // numpy's forward transform uses exp(-2 pi i jk/n): the inverse direction here.
        fft.ICalc(inputs[s].data());
        // Rounding error grows with the sums: 8e-5 for n = 8, about 0.01 for 1024.
        const double tolerance = 1e-5 * static_cast<double>(n);
        for (long i = 0; i < 2 * n; ++i)
            ASSERT_NEAR(inputs[s][static_cast<std::size_t>(i + 1)], expected[at++], tolerance) << i;
    }
}
