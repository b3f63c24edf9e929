// The five-band kernel: its ten members, bands that are off, and each band
// running the kernel of its type. It links the effects' core alone.
#include "Harnix/EQ/Tests/EQTestSupport.h"

#include "Harnix/EQ/C5_band_EQ.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

using namespace eqtest;

namespace {

// A kernel set up for one channel and designed with the arguments.
template <class Kernel, class... Arguments> std::unique_ptr<CBasicFX> Alone(Arguments... arguments)
{
    auto kernel = std::make_unique<Kernel>();
    // The arguments go on in the kernel's own order, which differs: the shelves take their final 1
    // before the rate, the peak takes it after, and the cuts take none.
    kernel->Setup(1, 1);
    kernel->Coefficients(arguments...);
    return kernel;
}

// Every band off or flat, as the "Flat" preset has them.
C5_band_EQ::Settings Flat() { return C5_band_EQ::Settings {}; }

} // namespace

TEST(FiveBandKernel, SetsUpItsTenMembersAndSumsWhatTheySay)
{
    C5_band_EQ eq;
    // Band 3 is left out because it is a peak in every case and has no type to choose.
    for (int band : { 1, 2, 4, 5 })
        EXPECT_FALSE(eq.SecondType(band)) << "before the first design every band has its first type";
    // Each member answers -1002 here, so the sum is -10020; with one member skipped it would be
    // -9018.
    EXPECT_EQ(eq.Setup(2, 1), 10 * -1002);
    EXPECT_EQ(eq.Setup(3, 3), 10 * -1001);
    // The same object takes this setup after two refused ones, so a refusal must not stick.
    EXPECT_EQ(eq.Setup(2, 2), 0);
}

TEST(FiveBandKernel, BandsThatAreOffPassTheSignalAndOnlyTheLevelActs)
{
    C5_band_EQ::Settings s = Flat();
    // Bands 1, 3 and 5 get -12 dB, bands 2 and 4 +12 dB, so a band that ignored its enable would
    // change the noise.
    for (int band = 0; band < 5; ++band) {
        s.gain[band] = band % 2 ? 12.0f : -12.0f;
        s.enable[band] = 0.0f;
    }
    // Second types put the cuts in bands 1 and 5, which is what the bypass checks below rely on.
    for (float& type : s.type)
        type = 1.0f;
    C5_band_EQ eq;
    ASSERT_EQ(eq.Setup(1, 1), 0);
    eq.Coefficients(s);
    const std::vector<float> noise = Noise(4000, 77);
    EXPECT_EQ(RunKernel(eq, noise), noise) << "the cut filters in bypass, the other bands at 0 dB";
    EXPECT_TRUE(eq.HighPass().GetBypass());
    EXPECT_TRUE(eq.LowPass().GetBypass());

    s.level = -6.0f;
    eq.Coefficients(s);
    eq.Reset();
    const std::vector<float> out = RunKernel(eq, noise, 4000);
    const float g = std::pow(10.0f, -6.0f / 20.0f);
    // The expected value has 1e-10 added ahead of the gain of about 0.501; float rounding swallows
    // it unless the sample is tiny.
    for (std::size_t i = 0; i < out.size(); i += 97)
        EXPECT_FLOAT_EQ(out[i], (noise[i] + 1e-10f) * g) << "frame " << i;
}

TEST(FiveBandKernel, EachBandRunsTheKernelOfItsType)
{
    // One band on with the other bands flat: the chain gives what that band's kernel gives alone.
    struct Case {
        std::string label;
        std::function<void(C5_band_EQ::Settings&)> set;
        // Built on demand, so each case compares against a fresh kernel with no filter memory.
        std::function<std::unique_ptr<CBasicFX>()> alone;
    };
    // The arrays are indexed differently: gain and frequency have one entry per band, type skips
    // band 3 (type[2] is band 4), and q starts at band 2 (q[1] is band 3). Values a case leaves
    // unset, such as 200 Hz for band 2 or 10000 Hz for band 5, are the defaults of Settings, so
    // changing those breaks the case.
    const Case cases[] = {
        { "band 1 low cut of 5 stages",
            [](auto& s) {
                s.type[0] = 1.0f;
                s.frequency[0] = 120.0f;
                s.highPassSlope = 5.0f;
            },
            [] { return Alone<CHighPass>(120.0f, 5.0f, 10.0f, kRate); } },
        { "band 1 low shelf", [](auto& s) { s.gain[0] = 9.0f, s.frequency[0] = 150.0f; },
            [] { return Alone<CLoShelf>(150.0f, 9.0f, 1, kRate); } },
        { "band 2 peak with Q 0.7", [](auto& s) { s.gain[1] = -7.0f; },
            [] { return Alone<CParametricEQ>(200.0f, -7.0f, 0.7f, kRate, 1); } },
        { "band 2 low shelf with slope 0.7", [](auto& s) { s.gain[1] = -7.0f, s.type[1] = 1.0f; },
            [] { return Alone<CLoShelf2>(200.0f, -7.0f, 0.7f, 1, kRate); } },
        { "band 3 peak", [](auto& s) { s.gain[2] = 4.0f, s.q[1] = 3.0f; },
            [] { return Alone<CParametricEQ>(1000.0f, 4.0f, 3.0f, kRate, 1); } },
        { "band 4 high shelf", [](auto& s) { s.gain[3] = 5.0f, s.type[2] = 1.0f, s.q[2] = 1.5f; },
            [] { return Alone<CHiShelf2>(4000.0f, 5.0f, 1.5f, 1, kRate); } },
        { "band 5 high cut of 2 stages", [](auto& s) { s.type[3] = 1.0f, s.lowPassSlope = 2.0f; },
            [] { return Alone<CLowPass>(10000.0f, 2.0f, 10.0f, kRate); } },
        { "band 5 high shelf", [](auto& s) { s.gain[4] = -3.0f; },
            [] { return Alone<CHiShelf>(10000.0f, -3.0f, 1, kRate); } },
    };
    const std::vector<float> noise = Noise(3000, 77);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        C5_band_EQ::Settings s = Flat();
        s.rate = kRate;
        c.set(s);
        C5_band_EQ eq;
        ASSERT_EQ(eq.Setup(1, 1), 0);
        eq.Coefficients(s);
        auto alone = c.alone();
        // Exact equality holds only if the four flat bands and the default level pass every sample
        // unchanged.
        EXPECT_EQ(RunKernel(eq, noise), RunKernel(*alone, noise));
    }
}
