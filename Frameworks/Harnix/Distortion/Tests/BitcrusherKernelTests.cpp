// The Bitcrusher's kernel: its clip, wrap and fold shapes, the held and
// quantised windows across blocks, how its arguments pick the variant, the
// class-wide sine table and the graph points it gives. It links the effects'
// core alone, as a program that renders effects does.
#include "Harnix/Dynamics/Tests/DynamicsTestSupport.h"

#include "Harnix/DSP/InputGuard.h"
#include "Harnix/Distortion/CBitcrusher.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <set>

using namespace dynamicstest;

namespace {

constexpr float kHalfLevelDb = -6.0205999f; // 20 log10(0.5)
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The defaults leave a signal alone except for clipping at full scale, so each test names just the
// settings it is about.
struct CrusherSettings {
    float drive = 0.0f;
    float clipLevel = 0.0f;
    float clipMode = 1.0f;
    float resolution = 24.0f;
    float downsampling = 1.0f;
};

std::unique_ptr<CBitcrusher> MonoCrusher(const CrusherSettings& s)
{
    auto kernel = std::make_unique<CBitcrusher>();
    // EXPECT, since the fatal ASSERT macros cannot stand in a function that returns a value.
    EXPECT_EQ(kernel->Setup(1, 1), 0);
    EXPECT_EQ(kernel->Coefficients(s.drive, s.clipLevel, s.clipMode, s.resolution, s.downsampling), 0);
    return kernel;
}

} // namespace

TEST(BitcrusherKernel, ShapesMatchTheWorkedExamples)
{
    struct Case {
        const char* shape;
        float x;
        float y;
    };
    // Against L = 0.5, wrap takes L away until the rest fits: 1.2, 0.7, 0.2. Fold mirrors back and
    // forth between 0 and L with a period of 2L: 0.8 becomes 1 - 0.8 = 0.2, and 1.3 leaves 0.3
    // after one period. Both keep the sign.
    for (const Case& c : {
             Case { "wrap", 1.2f, 0.2f },
             Case { "wrap", -1.2f, -0.2f },
             Case { "wrap", 0.5f, 0.5f },
             Case { "wrap", 1.0f, 0.5f }, // a positive overshoot lands in (0, L]
             Case { "wrap", -1.0f, -0.5f },
             Case { "fold", 0.8f, 0.2f },
             Case { "fold", 1.3f, 0.3f },
             Case { "fold", -0.8f, -0.2f },
             Case { "fold", 2.2f, 0.2f },
             Case { "fold", -1.3f, -0.3f },
         }) {
        const float y = std::string(c.shape) == "wrap" ? CBitcrusher::Wrap(c.x, 0.5f) : CBitcrusher::Fold(c.x, 0.5f);
        EXPECT_NEAR(y, c.y, 1e-6f) << c.shape << " of " << c.x << " against 0.5";
    }
    // Far overshoots end at once, in range and with their sign.
    for (float x : { 1e15f, -1e15f, 3.3e17f, 1e30f, -1e30f, std::numeric_limits<float>::max() }) {
        // Floats near 1e15 lie 67108864 apart, so taking 0.316 away changes nothing and a loop
        // that subtracts step by step would never finish.
        const float w = CBitcrusher::Wrap(x, 0.316f);
        const float f = CBitcrusher::Fold(x, 0.316f);
        EXPECT_TRUE(x > 0 ? w > 0.0f && w <= 0.316f : w < 0.0f && w >= -0.316f) << x << " wraps to " << w;
        EXPECT_TRUE(x > 0 ? f >= 0.0f && f <= 0.316f : f <= 0.0f && f >= -0.316f) << x << " folds to " << f;
    }

    // Through the kernel: clip at 0 dB drive and L = 1 adds only 1e-10, then clips to ±1.
    auto clip = MonoCrusher({});
    const std::vector<float> clipped = RunMono(*clip, { 0.25f, -0.5f, 1.5f, -3.0f });
    // Exact equality can hold because a drive of 0 dB is a gain of 1 and 1e-10 vanishes in the
    // rounding of a float near 0.25.
    EXPECT_EQ(clipped, (std::vector<float> { 0.25f + 1e-10f, -0.5f + 1e-10f, 1.0f, -1.0f }));
    auto wrap = MonoCrusher({ .clipLevel = kHalfLevelDb, .clipMode = 2.0f });
    auto fold = MonoCrusher({ .clipLevel = kHalfLevelDb, .clipMode = 3.0f });
    EXPECT_EQ(wrap->Variant(), CBitcrusher::kWrap);
    EXPECT_EQ(fold->Variant(), CBitcrusher::kFold);
    const std::vector<float> wrapped = RunMono(*wrap, { 1.2f, -1.2f });
    const std::vector<float> folded = RunMono(*fold, { 0.8f, 1.3f, -0.8f });
    // Looser than for the bare functions, as L now comes from a decibel value and is only close to
    // 0.5.
    EXPECT_NEAR(wrapped[0], 0.2f, 1e-5f);
    EXPECT_NEAR(wrapped[1], -0.2f, 1e-5f);
    EXPECT_NEAR(folded[0], 0.2f, 1e-5f);
    EXPECT_NEAR(folded[1], 0.3f, 1e-5f);
    EXPECT_NEAR(folded[2], -0.2f, 1e-5f);
}

TEST(BitcrusherKernel, HoldsQuantisedMeansOfWindowsThatRunAcrossBlocks)
{
    // N = 4 at 24 bits: each mean appears on the 4th sample of its window and holds for 4.
    auto kernel = MonoCrusher({ .downsampling = 4.0f });
    EXPECT_EQ(kernel->Variant(), CBitcrusher::kClipReduced);
    // Frames 0 to 3 average to 0.25, which appears on frame 3. The two samples of 0.5 left over
    // wait in the record for the second block, whose first two samples complete the window on
    // frame 7.
    const std::vector<float> first = RunMono(*kernel, { 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.5f });
    EXPECT_EQ(kernel->Record(0)->counter, 2) << "a block of 6 leaves 2 frames of the next window";
    const std::vector<float> second = RunMono(*kernel, { 0.5f, 0.5f, 0.0f, 0.0f });
    // The 0.5 on frames 8 and 9 is still the held mean; the zeros that arrive there would count
    // only once frame 11 completed their window.
    const std::vector<float> expected { 0.0f, 0.0f, 0.0f, 0.25f, 0.25f, 0.25f, 0.25f, 0.5f, 0.5f, 0.5f };
    std::vector<float> output = first;
    output.insert(output.end(), second.begin(), second.end());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(output[i], expected[i], 2e-7f) << "frame " << i;

    // 1 bit with N = 2: only -1, 0 and +1 come out, in every shape.
    for (float mode : { 1.0f, 2.0f, 3.0f }) {
        // At 1 bit there is one step per unit, so x becomes trunc(x + 1.5) - 1: -1 below -0.5, 0
        // from there to just under 0.5, and +1 from 0.5 up.
        auto coarse = MonoCrusher({ .drive = 12.0f, .clipMode = mode, .resolution = 1.0f, .downsampling = 2.0f });
        std::set<float> values;
        for (float v : RunMono(*coarse, Sine(4410, 441.0f, 0.9f)))
            values.insert(v);
        EXPECT_TRUE(std::includes(std::set<float> { -1.0f, 0.0f, 1.0f }.begin(),
            std::set<float> { -1.0f, 0.0f, 1.0f }.end(), values.begin(), values.end()))
            << "mode " << mode;
        EXPECT_GE(values.size(), 2u);
    }

    // A 12-bit quantiser rounds halves up, on steps of 1/2048.
    auto twelve = MonoCrusher({ .resolution = 12.0f });
    const std::vector<float> steps = RunMono(*twelve, { 0.3f, -0.7f, 1.5f / 2048.0f });
    EXPECT_FLOAT_EQ(steps[0], std::trunc((0.3f + 1.0f) * 2048.0f + 0.5f) / 2048.0f - 1.0f);
    EXPECT_FLOAT_EQ(steps[1], std::trunc((-0.7f + 1.0f) * 2048.0f + 0.5f) / 2048.0f - 1.0f);
    // An input of 1.5 steps: (1 + 1.5 / 2048) * 2048 + 0.5 is 2050, which leaves two steps once
    // 2048 is taken off.
    EXPECT_FLOAT_EQ(steps[2], 2.0f / 2048.0f);

    // A coefficient change empties the window: the held value is 0 until the next one completes.
    auto held = MonoCrusher({ .downsampling = 40.0f });
    // 50 samples fill one window of 40 and leave 10 in the next, so there is both a held value and
    // a partial window to lose.
    RunMono(*held, Constant(50, 0.5f));
    EXPECT_FLOAT_EQ(held->Record(0)->held, 0.5f);
    // The arguments are the same as before, so even a call that alters nothing restarts the
    // window.
    held->Coefficients(0.0f, 0.0f, 1.0f, 24.0f, 40.0f);
    const std::vector<float> restarted = RunMono(*held, Constant(40, 0.5f));
    // Frame 38 is the 39th sample, one short of the window, so the old 0.5 would show here if it
    // survived.
    EXPECT_FLOAT_EQ(restarted[38], 0.0f);
    EXPECT_FLOAT_EQ(restarted[39], 0.5f);
}

TEST(BitcrusherKernel, ArgumentsPickTheVariantAndAreClamped)
{
    CBitcrusher kernel;
    SDXfer none[1] {};
    EXPECT_EQ(kernel.OnProcess(none, none), 0) << "nothing happens before set-up";
    EXPECT_EQ(kernel.Setup(0, 0), CBitcrusher::kErrInputs);
    EXPECT_EQ(kernel.Setup(2, 1), CBitcrusher::kErrOutputs);
    // The same object is set up after two refusals, so a failed Setup must leave it usable.
    ASSERT_EQ(kernel.Setup(2, 2), 0);
    // Set-up applies 6 dB, 0 dB, clip, 12 bits, no downsampling.
    EXPECT_FLOAT_EQ(kernel.DriveGain(), std::pow(10.0f, 0.3f));
    // Reduced although the factor is 1, since 12 bits alone call for quantising; the steps are
    // 2^11 = 2048.
    EXPECT_EQ(kernel.Variant(), CBitcrusher::kClipReduced);
    EXPECT_FLOAT_EQ(kernel.Steps(), 2048.0f);

    struct Case {
        CrusherSettings settings;
        long variant;
        float steps;
        long factor;
    };
    // Fractions are cut, not rounded: 23.9 bits count as 23, giving 2^22 = 4194304 steps, a factor
    // of 2.7 becomes 2 and mode 1.5 is clip. Either fewer than 24 bits or a factor above 1 selects
    // a reduced variant.
    for (const Case& c : {
             Case { { .clipMode = 1.0f }, CBitcrusher::kClip, 8388608.0f, 1 },
             Case { { .clipMode = 3.0f }, CBitcrusher::kFold, 8388608.0f, 1 },
             Case { { .clipMode = 2.0f, .resolution = 23.9f }, CBitcrusher::kWrapReduced, 4194304.0f, 1 },
             Case { { .downsampling = 2.7f }, CBitcrusher::kClipReduced, 8388608.0f, 2 },
             Case { { .resolution = 1.0f }, CBitcrusher::kClipReduced, 1.0f, 1 },
             Case { { .clipMode = 1.5f, .downsampling = 40.0f }, CBitcrusher::kClipReduced, 8388608.0f, 40 },
         }) {
        const CrusherSettings& s = c.settings;
        EXPECT_EQ(kernel.Coefficients(s.drive, s.clipLevel, s.clipMode, s.resolution, s.downsampling), 0);
        EXPECT_EQ(kernel.Variant(), c.variant) << s.clipMode << ' ' << s.resolution << ' ' << s.downsampling;
        EXPECT_FLOAT_EQ(kernel.Steps(), c.steps);
        EXPECT_EQ(kernel.Factor(), c.factor);
    }
    const float outside[5] = { 101.0f, -51.0f, 4.0f, 25.0f, 101.0f };
    for (int argument = 0; argument < 5; ++argument)
        for (float bad : { outside[argument], kNaN, -kInf }) {
            // Reset on each pass, so the other four are valid and kClamped can come only from the
            // one under test.
            float v[5] = { 0.0f, 0.0f, 1.0f, 24.0f, 1.0f };
            v[argument] = bad;
            EXPECT_EQ(kernel.Coefficients(v[0], v[1], v[2], v[3], v[4]), CBitcrusher::kClamped)
                << "argument " << argument << " at " << bad;
            EXPECT_GE(kernel.Variant(), CBitcrusher::kClip);
            EXPECT_LE(kernel.Variant(), CBitcrusher::kFoldReduced);
        }
}

TEST(BitcrusherKernel, SamplesNoSignalHoldsNeverHangOrPoisonAnyVariant)
{
    // +50 dB against -10 dB takes up to a thousand steps per full-scale sample; the loudest samples
    // the shell lets through must not take forever.
    std::vector<float> samples;
    for (float x : { kInf, -kInf, kNaN, 1e30f, -1e38f, 100.0f, 1.0f, -1.0f, 1e-40f, 0.5f })
        samples.push_back(InputGuard::Bounded(x));
    for (float mode : { 1.0f, 2.0f, 3.0f })
        for (float resolution : { 24.0f, 8.0f }) {
            // +50 dB is a gain of 316 and -10 dB a level of 0.316, which gives the ratio of 1000.
            // With windows of 3 samples, one NaN would also spoil the mean of its neighbours.
            auto kernel = MonoCrusher({ .drive = 50.0f,
                .clipLevel = -10.0f,
                .clipMode = mode,
                .resolution = resolution,
                .downsampling = 3.0f });
            const std::vector<float> out = RunMono(*kernel, samples);
            for (float v : out)
                EXPECT_TRUE(std::isfinite(v) && std::fabs(v) <= 1.0f) << "mode " << mode << ": " << v;
        }
}

TEST(BitcrusherKernel, SineTableLivesWithTheKernelsAndTheGraphShowsTheSettings)
{
    // Counted relative to the start, so kernels already alive in the process do not disturb the
    // check.
    const long before = CBitcrusher::Instances();
    auto first = std::make_unique<CBitcrusher>();
    auto second = std::make_unique<CBitcrusher>();
    EXPECT_EQ(CBitcrusher::Instances(), before + 2);
    ASSERT_NE(CBitcrusher::SineTable(), nullptr);
    EXPECT_FLOAT_EQ(CBitcrusher::SineTable()[0], 0.0f);
    // One period spans 134 steps, so entry 67 is its middle, 134 its end and 33 close to the
    // positive peak.
    EXPECT_NEAR(CBitcrusher::SineTable()[67], 0.0f, 1e-6f);
    EXPECT_NEAR(CBitcrusher::SineTable()[134], 0.0f, 1e-6f);
    EXPECT_NEAR(CBitcrusher::SineTable()[33], std::sin(33.0 * 6.28318530718 / 134.0), 1e-7);
    first.reset();
    EXPECT_NE(CBitcrusher::SineTable(), nullptr) << "the second kernel keeps the table";

    // Before any coefficients, the graph is the sine itself; after them, the sine through them.
    long points[200];
    std::fill(std::begin(points), std::end(points), 7l);
    EXPECT_EQ(second->GetGraphic(points, 141), 0);
    // The 141 points are 3 zeros, the 135 table entries 0 to 134, and 3 zeros, so entry i stands
    // at point 3 + i.
    for (long i : { 0l, 1l, 2l, 138l, 139l, 140l })
        EXPECT_EQ(points[i], 0) << i;
    EXPECT_EQ(points[141], 7) << "nothing beyond count";
    // The cast truncates towards zero: -54.985 + 0.5 gives -54, while the opposite peak, 54.985 +
    // 0.5, gives 55.
    EXPECT_EQ(points[3 + 33], static_cast<long>(CBitcrusher::SineTable()[33] * -55.0f + 0.5f));
    EXPECT_EQ(points[3 + 33], -54) << "a sample value of 1.0 (nearly) is -54 pixels";
    EXPECT_EQ(points[3 + 100], 55) << "and -1.0 (nearly) is 55";
    ASSERT_EQ(second->Setup(1, 1), 0);
    EXPECT_EQ(second->Coefficients(0.0f, -10.0f, 1.0f, 24.0f, 1.0f), 0);
    EXPECT_EQ(second->GetGraphic(points, 141), 0);
    // 0.3162 * -55 + 0.5 is -16.9, so the clipped top lies at -16.
    EXPECT_EQ(points[3 + 33], static_cast<long>(std::pow(10.0f, -0.5f) * -55.0f + 0.5f)) << "clipped at -10 dB";
    EXPECT_EQ(second->Record(0)->counter, 0) << "the graph leaves the channel's window alone";

    second.reset();
    // Checked only when no kernel existed at the start, because a single one still alive would
    // keep the table.
    if (before == 0) {
        EXPECT_EQ(CBitcrusher::SineTable(), nullptr) << "the last kernel frees the table";
        CBitcrusher third;
        EXPECT_NE(CBitcrusher::SineTable(), nullptr) << "and the next one builds it again";
    }
}
