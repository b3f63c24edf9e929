// The EQ filter kernels: set-up, design clamps and the examples they come
// with, glides, exact copies at 0 dB, the loudest samples the shell lets
// through, and their magnitude against the same difference equations in scipy.
#include "Harnix/EQ/Tests/EQTestSupport.h"
#include "Harnix/Tests/TestSignals.h"

#include "Harnix/DSP/InputGuard.h"
#include "Harnix/EQ/CHiShelf.h"
#include "Harnix/EQ/CHiShelf2.h"
#include "Harnix/EQ/CHighPass.h"
#include "Harnix/EQ/CLoShelf.h"
#include "Harnix/EQ/CLoShelf2.h"
#include "Harnix/EQ/CLowPass.h"
#include "Harnix/EQ/CParametricEQ.h"
#include "Harnix/Special/CVolume.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <typeinfo>

using namespace eqtest;

namespace {

// Feeds the clamp tests, where a NaN has to end as a usable value with a status: 20 Hz for a
// frequency, 0 dB for a gain, 1 for a Q.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// An audible design of each kernel, with or without its glide.
void Design(CCutFilter& k, float amount, bool glide = false)
{
    // A cut has no gain, so the amount scales its corner: 2 asks for 2000 Hz, and -1 asks for
    // -1000 Hz, which lies below the range and is left to the kernel's clamp.
    k.Coefficients(1000.0f * amount, 3.0f, glide ? 10.0f : 10.0f, kRate);
}
void Design(CFirstOrderShelf& k, float amount, bool glide = false)
{
    // The amount scales the gain around a fixed corner: -1 gives -6 dB and 2 gives +12 dB. The
    // typed tests rely on different amounts giving different designs, as a repeated design starts
    // no glide.
    k.Coefficients(1000.0f, 6.0f * amount, glide ? 1 : 0, kRate);
}
void Design(CSecondOrderShelf& k, float amount, bool glide = false)
{
    k.Coefficients(1000.0f, 6.0f * amount, 1.0f, glide ? 1 : 0, kRate);
}
void Design(CParametricEQ& k, float amount, bool glide = false)
{
    // Here the rate comes before the glide switch, the other way round from the shelves.
    k.Coefficients(1000.0f, 6.0f * amount, 1.0f, kRate, glide ? 1 : 0);
}
// The volume kernel gets no glide from these tests; the unnamed flag is there so that the typed
// tests can call all the overloads alike.
void Design(CVolume& k, float amount, bool = false) { k.Coefficients(6.0f * amount, 0); }

// Looks one sample back, so it includes the step into frame from itself, and a jump right at that
// boundary counts. Frame 0 has no predecessor and is passed over; an empty range gives 0. The
// caller keeps to within the size of x.
float LargestStep(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    float step = 0.0f;
    for (std::size_t i = std::max<std::size_t>(from, 1); i < to; ++i)
        step = std::max(step, std::fabs(x[i] - x[i - 1]));
    return step;
}

// The largest change of slope: a step in the signal stands out here far above a smooth tone.
float LargestKink(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    float kink = 0.0f;
    // Needs two earlier samples, hence the start at 2. A tone of amplitude A moving w radians per
    // sample gives at most A x w squared: 1000 Hz at 44100 Hz has w = 0.1425, so about 0.02 A,
    // whereas a jump of height A out of silence gives the full A.
    for (std::size_t i = std::max<std::size_t>(from, 2); i < to; ++i)
        kink = std::max(kink, std::fabs(x[i] - 2.0f * x[i - 1] + x[i - 2]));
    return kink;
}

// Holds nothing, as the test bodies create their own kernels. A type added to the list below needs
// a default constructor and a Design overload above that accepts it, directly or through its base
// class.
template <class Kernel> class EveryKernel : public testing::Test {
};
using Kernels = testing::Types<CHighPass, CLowPass, CLoShelf, CHiShelf, CLoShelf2, CHiShelf2, CParametricEQ, CVolume>;
TYPED_TEST_SUITE(EveryKernel, Kernels);

} // namespace

TYPED_TEST(EveryKernel, TakesOneOrTwoChannelsAndKeepsItsLayoutWhenRefused)
{
    TypeParam kernel;
    Design(kernel, 1.0f);
    // The output starts at -7, which is neither silence nor a copy of the 0.5 input, so a kernel
    // that writes anything before set-up is noticed.
    std::vector<float> in(16, 0.5f), out(16, -7.0f);
    SDXfer none[2] = { Channel(in), Channel(in) };
    SDXfer result[1] = { Channel(out) };
    kernel.Process(none, result, 0);
    EXPECT_EQ(out[0], -7.0f) << "nothing happens before set-up";
    // A count of zero or three channels gives -1001, and an input count that differs from the
    // output count gives -1002. These come before the successful call, so they also show that a
    // refusal does not spoil a later set-up.
    EXPECT_EQ(kernel.Setup(0, 0), -1001);
    EXPECT_EQ(kernel.Setup(3, 3), -1001);
    EXPECT_EQ(kernel.Setup(2, 1), -1002);
    ASSERT_EQ(kernel.Setup(2, 2), 0);
    EXPECT_EQ(kernel.Setup(3, 3), -1001);
    EXPECT_EQ(kernel.GetNumInputs(), 2) << "a refused layout leaves the kernel as it was";
}

TYPED_TEST(EveryKernel, TheLoudestSamplesLeaveItWorking)
{
    // As the shell lets them through.
    for (float bad : { kNaN, std::numeric_limits<float>::infinity(), 1e30f, 1000.0f }) {
        SCOPED_TRACE(bad);
        TypeParam kernel;
        ASSERT_EQ(kernel.Setup(1, 1), 0);
        Design(kernel, 1.0f);
        // The bad value fills a whole block after InputGuard::Bounded has limited it. That mirrors
        // the path in the effect: the kernel is tested with the guard's output, not with a raw
        // NaN.
        RunKernel(kernel, std::vector<float>(64, InputGuard::Bounded(bad)));
        const std::vector<float> out = RunKernel(kernel, Sine(8192, 440.0, kRate), 64);
        // The tone gets 4096 frames to push the loud block out first. A filter state that had
        // become NaN would feed back into later output and so still be seen here.
        for (std::size_t i = 4096; i < out.size(); ++i)
            ASSERT_TRUE(std::isfinite(out[i])) << "frame " << i;
    }
}

// Guards a glide that belongs to the kernel and not to a channel: if the left channel used it up,
// the right one would start further along and the outputs would differ.
TYPED_TEST(EveryKernel, BothChannelsRunTheSameGlide)
{
    TypeParam kernel;
    ASSERT_EQ(kernel.Setup(2, 2), 0);
    Design(kernel, -1.0f);
    std::vector<float> left = Noise(300), right = left, outL(300), outR(300);
    // The block at 0 runs with the first design in place. The redesign before the block at 300
    // comes after the timeline's start, so kernels that glide are moving during that second block.
    for (long position : { 0l, 300l }) {
        if (position > 0)
            Design(kernel, 2.0f, true);
        SDXfer in[2] = { Channel(left), Channel(right) };
        SDXfer out[2] = { Channel(outL), Channel(outR) };
        kernel.Process(in, out, position);
        ASSERT_EQ(outL, outR) << "at " << position;
    }
}

TEST(CutFilter, ClampsItsDesignAndSaysWhich)
{
    struct Case {
        float frequency, slope, glide;
        // 1003 stands for a clamped frequency, 1004 for the slope and 1005 for the glide time.
        // With two out of range, as in the row with 10 Hz and slope 13, the slope's code is the
        // one returned.
        long status;
        // The slope is cut down to whole stages: 7.9 becomes 7 with status 0, since dropping a
        // fraction is no clamp, while 0.5 is raised to 1 and reported.
        long stages;
        float designedAt;
        // Follows from the clamped time: 5 ms is raised to 10 ms, and 0.01 x 4.6 x 44100 = 2028.6
        // is cut to 2028; 20000 ms comes down to 5000 ms, which makes 1014300.
        long glideLength;
    };
    // At 44100 Hz, a glide of T ms runs trunc(T / 1000 x 4.6 x 44100) samples.
    const Case cases[] = {
        { 1000.0f, 0.5f, 20.0f, 1004, 1, 1000.0f, 4057 },
        { 1000.0f, 7.9f, 20.0f, 0, 7, 1000.0f, 4057 },
        { 25000.0f, 3.0f, 20.0f, 1003, 3, 20000.0f, 4057 },
        { 1000.0f, 3.0f, 5.0f, 1005, 3, 1000.0f, 2028 },
        { 1000.0f, 3.0f, 20000.0f, 1005, 3, 1000.0f, 1014300 },
        { 10.0f, 13.0f, 20.0f, 1004, 12, 20.0f, 4057 },
        { kNaN, 3.0f, 20.0f, 1003, 3, 20.0f, 4057 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frequency << " Hz, slope " << c.slope << ", " << c.glide << " ms");
        CHighPass filter;
        ASSERT_EQ(filter.Setup(1, 1), 0);
        EXPECT_EQ(filter.Coefficients(c.frequency, c.slope, c.glide, kRate), c.status);
        EXPECT_EQ(filter.GetStages(), c.stages);
        const CCutFilter::Section expected
            = CCutFilter::Design(CCutFilter::Kind::HighPass, c.designedAt, c.stages, kRate);
        // Compared exactly, since the kernel's first design has to be in force before a single
        // sample has run, with no glide towards it.
        EXPECT_EQ(filter.CurrentSection().a, expected.a);
        EXPECT_EQ(filter.CurrentSection().c, expected.c);
        EXPECT_EQ(filter.RegionGate(), 4410);
        // At the timeline's start a new design takes effect at once; past it, it glides in.
        RunKernel(filter, std::vector<float>(8, 0.0f), 0);
        filter.Coefficients(c.frequency * 1.5f, c.slope, c.glide, kRate);
        EXPECT_EQ(filter.GlideRemaining(), 0);
        RunKernel(filter, std::vector<float>(8, 0.0f), 100);
        // Whether a design is new goes by the values asked for: the 25000 Hz row asks for 37500
        // and then 50000 Hz, both clamped to 20000, and a full glide is still expected.
        filter.Coefficients(c.frequency * 2.0f, c.slope, c.glide, kRate);
        EXPECT_EQ(filter.GlideRemaining(), c.glideLength);
    }
}

TEST(CutFilter, ARepeatedDesignChangesNothingButANewRateRedesigns)
{
    CLowPass filter;
    ASSERT_EQ(filter.Setup(1, 1), 0);
    filter.Coefficients(2000.0f, 4.0f, 100.0f, kRate);
    // Moves the kernel past the timeline's start; without this block the next design would take
    // effect at once and there would be no glide to interrupt.
    RunKernel(filter, std::vector<float>(64, 0.0f), 64);
    filter.Coefficients(500.0f, 4.0f, 100.0f, kRate);
    // A glide of 100 ms lasts about 20286 samples, so after 1000 of them the corner is still far
    // from 500 Hz.
    RunKernel(filter, std::vector<float>(1000, 0.0f), 128);
    const CCutFilter::Section halfway = filter.CurrentSection();
    const long remaining = filter.GlideRemaining();
    ASSERT_GT(remaining, 0);
    // A repeated call with the same settings must be free of effects, or repeating it would
    // restart the glide over and over and keep it from arriving.
    EXPECT_EQ(filter.Coefficients(500.0f, 4.0f, 100.0f, kRate), 0);
    EXPECT_EQ(filter.GlideRemaining(), remaining) << "the glide runs on untouched";

    // A new design while a glide runs starts its glide from the values reached so far.
    filter.Coefficients(8000.0f, 4.0f, 100.0f, kRate);
    // The current section must not move when the target does: starting from the old target, or
    // from the 2000 Hz design, would make the coefficients jump.
    EXPECT_EQ(filter.CurrentSection().a, halfway.a);
    EXPECT_EQ(filter.GlideRemaining(), CFilterKernel::GlideLength(0.1f, kRate));

    // The same settings at another rate are another filter: the corner stays at its frequency.
    filter.Coefficients(8000.0f, 4.0f, 100.0f, 96000.0f);
    // Looks at the target, because the kernel is past the start and the current section is still
    // on its way there.
    EXPECT_EQ(filter.TargetSection().a, CCutFilter::Design(CCutFilter::Kind::LowPass, 8000.0f, 4, 96000.0f).a);
    EXPECT_EQ(filter.RegionGate(), 9600);
}

TEST(CutFilter, BypassCopiesAndFreezesItsSections)
{
    CHighPass filter;
    ASSERT_EQ(filter.Setup(1, 1), 0);
    filter.Coefficients(300.0f, 6.0f, 10.0f, kRate);
    const std::vector<float> noise = Noise(2048);
    const std::vector<float> reference = RunKernel(filter, noise);
    // Clears what the reference run left in the sections, so that the second run starts from the
    // same state and can be compared without a tolerance.
    filter.Reset();
    RunKernel(filter, std::vector<float>(noise.begin(), noise.begin() + 1024));
    filter.SetBypass(true);
    // Other noise, of an odd length, goes through while bypassed: the output must equal it, and
    // none of it may enter the sections.
    EXPECT_EQ(RunKernel(filter, Noise(777, 9), 1024), Noise(777, 9));
    filter.SetBypass(false);
    // The timeline has gone on by the bypassed frames, 1024 + 777 = 1801, while the filter picks
    // up at its own frame 1024. A state that was cleared or kept running would break the match
    // with the reference.
    const std::vector<float> resumed = RunKernel(filter, std::vector<float>(noise.begin() + 1024, noise.end()), 1801);
    EXPECT_TRUE(std::equal(resumed.begin(), resumed.end(), reference.begin() + 1024));
}

TEST(CutFilter, SectionsJoiningARunningCascadeComeInWhereTheSignalStands)
{
    // A tone in the pass band of three sections, a fourth joining: no step where it joins, beyond what the
    // tone moves from sample to sample (a low-pass section from rest, or from what it held sections ago,
    // would drop the tone or jump).
    struct Case {
        const char* label;
        std::function<std::unique_ptr<CCutFilter>()> make;
        float corner;
        double tone;
    };
    const Case cases[] = {
        { "low-pass", [] { return std::make_unique<CLowPass>(); }, 3000.0f, 100.0 },
        { "high-pass", [] { return std::make_unique<CHighPass>(); }, 100.0f, 3000.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The tone lies well inside the pass band of both filters, so it comes through near full
        // level and a section starting from the wrong state would show.
        const std::vector<float> tone = Sine(8192, c.tone, kRate, 0.5f);
        std::unique_ptr<CCutFilter> filter = c.make();
        ASSERT_EQ(filter->Setup(1, 1), 0);
        // Twelve sections run and fall out of use first, so that the joining one has something of its own.
        filter->Coefficients(c.corner * 2.0f, 12.0f, 10.0f, kRate);
        std::vector<float> out = RunBlocks(*filter, std::vector<float>(tone.begin(), tone.begin() + 2048), 512, 0);
        // Nine of the twelve sections drop out here and keep what they held, which is old by the
        // time one of them joins again at frame 6144.
        filter->Coefficients(c.corner, 3.0f, 10.0f, kRate);
        const std::vector<float> three
            = RunBlocks(*filter, std::vector<float>(tone.begin() + 2048, tone.begin() + 6144), 512, 2048);
        filter->Coefficients(c.corner, 4.0f, 10.0f, kRate);
        const std::vector<float> four
            = RunBlocks(*filter, std::vector<float>(tone.begin() + 6144, tone.end()), 512, 6144);
        // Only the last 2048 frames with three sections are kept. The 10 ms glide takes 2028
        // samples, so it is over by then, and the fourth section joins at index 2048 of the joined
        // signal.
        std::vector<float> joined(three.begin() + 2048, three.end());
        joined.insert(joined.end(), four.begin(), four.end());
        // The settled part measures how far the tone itself moves per sample. The eight frames
        // from the join on may exceed that by half, which leaves room for the change of slope but
        // not for a jump.
        const float steady = LargestStep(joined, 0, 2048);
        EXPECT_LE(LargestStep(joined, 2048, 2056), 1.5f * steady);
    }
}

TEST(Shelves, ClampTheirGainAndMoveTheCornerOfACut)
{
    CLoShelf low;
    CHiShelf high;
    ASSERT_EQ(low.Setup(1, 1), 0);
    ASSERT_EQ(high.Setup(1, 1), 0);
    // The first-order shelves hold their gain between -30 and +18 dB and answer 1001 outside it;
    // the design must then equal one made at the limit itself.
    EXPECT_EQ(low.Coefficients(1000.0f, 24.0f, 0, kRate), 1001);
    EXPECT_EQ(low.CurrentSection().b, CFirstOrderShelf::Design(CFirstOrderShelf::Kind::Low, 1000.0f, 18.0f, kRate).b);
    EXPECT_EQ(high.Coefficients(1000.0f, -40.0f, 0, kRate), 1001);
    EXPECT_EQ(
        high.CurrentSection().b, CFirstOrderShelf::Design(CFirstOrderShelf::Kind::High, 1000.0f, -30.0f, kRate).b);
    // Here 1005 reports the sample rate, the same number that the cut filters return for a clamped
    // glide time, so a status has to be read together with its kernel.
    EXPECT_EQ(high.Coefficients(1000.0f, 0.0f, 0, 5000.0f), 1005);
    EXPECT_EQ(low.Coefficients(kNaN, 3.0f, 0, kRate), 1003);

    // At -12 dB and 1000 Hz the sections sit at about 3879 Hz (low) and 251 Hz (high); at +12 dB at 1000 Hz.
    const double linear = std::pow(10.0, -12.0 / 20.0);
    // A cut moves the corner by the linear gain, here 0.2512. The high shelf multiplies, 1000 x
    // 0.2512 = 251 Hz; the low shelf divides inside the arctangent: atan(0.2836) = 0.2764, times
    // 44100 / pi gives 3879 Hz.
    const double lowCorner = (kRate / CFilterKernel::kPi) * std::atan(CFilterKernel::kPi * 1000.0 / (kRate * linear));
    EXPECT_NEAR(lowCorner, 3879.0, 1.0);
    struct Case {
        CFirstOrderShelf::Kind kind;
        float gain;
        double corner;
    };
    for (const Case& c : { Case { CFirstOrderShelf::Kind::Low, -12.0f, lowCorner },
             Case { CFirstOrderShelf::Kind::High, -12.0f, 1000.0 * linear },
             Case { CFirstOrderShelf::Kind::Low, 12.0f, 1000.0 },
             Case { CFirstOrderShelf::Kind::High, 12.0f, 1000.0 } }) {
        const CFirstOrderShelf::Section shelf = CFirstOrderShelf::Design(c.kind, 1000.0f, c.gain, kRate);
        // A shelf's c is checked against that of a plain first-order cut at the moved corner,
        // low-pass for the low shelf and high-pass for the high one. For boosts the corner stays
        // at 1000 Hz.
        const CCutFilter::Section section = CCutFilter::FirstOrder(
            c.kind == CFirstOrderShelf::Kind::Low ? CCutFilter::Kind::LowPass : CCutFilter::Kind::HighPass, c.corner,
            kRate);
        EXPECT_NEAR(shelf.c, section.c, 1e-4f) << c.gain;
    }
}

TEST(Shelves, CopyExactlyAtZeroDecibels)
{
    const std::vector<float> noise = Noise(1000, 5);
    CLoShelf low;
    CHiShelf high;
    CLoShelf2 low2;
    CHiShelf2 high2;
    CParametricEQ peak;
    // The refusals seen above are negative, so adding the results cannot hide one behind another:
    // the sum is 0 when the five set-ups succeed.
    ASSERT_EQ(low.Setup(1, 1) + high.Setup(1, 1) + low2.Setup(1, 1) + high2.Setup(1, 1) + peak.Setup(1, 1), 0);
    // Corners, slopes and Q sit at or near their limits, with the glide switched on: at 0 dB none
    // of them may colour the signal, not even by rounding.
    low.Coefficients(20.0f, 0.0f, 1, kRate);
    high.Coefficients(20000.0f, 0.0f, 1, kRate);
    low2.Coefficients(20.0f, 0.0f, 2.5f, 1, kRate);
    high2.Coefficients(19000.0f, 0.0f, 0.1f, 1, kRate);
    peak.Coefficients(3000.0f, 0.0f, 10.0f, kRate, 1);
    for (CBasicFX* k : std::initializer_list<CBasicFX*> { &low, &high, &low2, &high2, &peak })
        EXPECT_EQ(RunKernel(*k, noise), noise);
}

namespace {

// A glide from -6 dB to +9 dB that must end after `samples` exactly, cut into blocks of any length.
template <class Kernel, class DesignAt> void ExpectGlideOf(long samples, DesignAt design)
{
    SCOPED_TRACE(typeid(Kernel).name());
    // The extra 400 frames go on past the end of the glide, so the comparison also covers the
    // settled filter.
    const std::vector<float> noise = Noise(samples + 400, 3);
    std::vector<float> reference;
    // Covers a glide cut at each sample, blocks that do not divide its length, and a block of
    // 5000, longer than the longest glide tested here, so that it ends inside the block.
    for (long block : { 1l, 64l, 333l, 5000l }) {
        SCOPED_TRACE(block);
        Kernel kernel;
        ASSERT_EQ(kernel.Setup(1, 1), 0);
        design(kernel, -6.0f);
        // Running at position 1 instead of 0 puts the kernel past the start, so the next design
        // glides.
        RunKernel(kernel, Noise(100, 7), 1);
        design(kernel, 9.0f);
        ASSERT_EQ(kernel.GlideRemaining(), samples);
        // Stops one sample short. A remaining count of 1 here and 0 after the rest pins the length
        // exactly; a glide that ended early or late would fail one of the two.
        std::vector<float> gliding(noise.begin(), noise.begin() + samples - 1);
        std::vector<float> output = RunBlocks(kernel, gliding, block, 100);
        EXPECT_EQ(kernel.GlideRemaining(), 1);
        std::vector<float> rest(noise.begin() + samples - 1, noise.end());
        const std::vector<float> after = RunBlocks(kernel, rest, block, 100 + samples - 1);
        output.insert(output.end(), after.begin(), after.end());
        EXPECT_EQ(kernel.GlideRemaining(), 0);
        // Has processed nothing, so its design is in force at once and serves as the exact target.
        Kernel settled;
        design(settled, 9.0f);
        const auto reached = kernel.CurrentSection();
        const auto designed = settled.CurrentSection();
        // Compares the sections byte for byte: the last step must land on the designed values
        // themselves, since a rounding remainder would stay in the filter for good.
        EXPECT_EQ(std::memcmp(&reached, &designed, sizeof reached), 0) << "the design is reached exactly";
        // The run with one-sample blocks comes first and becomes the reference for the longer
        // blocks.
        if (reference.empty())
            reference = output;
        // The peaking band keeps its gliding coefficients in single precision between blocks.
        for (std::size_t i = 0; i < output.size(); ++i)
            ASSERT_NEAR(output[i], reference[i], 1e-4f) << "frame " << i;
    }
}

} // namespace

TEST(Shelves, GlideForTheirFixedTimesWhateverTheBlocks)
{
    // The first-order shelves take as long as a cut filter set to 20 ms: 0.02 x 4.6 x 44100 =
    // 4057.2, cut to 4057. The second-order shelves and the peaking band are expected to take 500
    // and 256 samples at this rate.
    ExpectGlideOf<CLoShelf>(4057, [](CLoShelf& k, float g) { k.Coefficients(300.0f, g, 1, kRate); });
    ExpectGlideOf<CHiShelf>(4057, [](CHiShelf& k, float g) { k.Coefficients(3000.0f, g, 1, kRate); });
    ExpectGlideOf<CLoShelf2>(500, [](CLoShelf2& k, float g) { k.Coefficients(300.0f, g, 1.0f, 1, kRate); });
    ExpectGlideOf<CHiShelf2>(500, [](CHiShelf2& k, float g) { k.Coefficients(3000.0f, g, 0.5f, 1, kRate); });
    ExpectGlideOf<CParametricEQ>(256, [](CParametricEQ& k, float g) { k.Coefficients(3000.0f, g, 2.0f, kRate, 1); });
}

TEST(SecondOrderShelves, ClampGainAndSlopeAndStayStableOnDeepSteepCuts)
{
    struct Case {
        bool high;
        float gain, slope;
        long status;
        float designedGain, designedSlope;
    };
    const Case cases[] = {
        { false, -24.0f, 1.0f, 1001, -18.0f, 1.0f },
        { true, -24.0f, 1.0f, 1001, -18.0f, 1.0f },
        { true, -40.0f, 1.0f, 1001, -18.0f, 1.0f },
        { false, 6.0f, 0.0f, 1001, 6.0f, 0.1f },
        { false, 6.0f, 4.0f, 1001, 6.0f, 2.5f },
        { true, -18.0f, 2.5f, 0, -18.0f, 2.5f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.high ? "high " : "low ") << c.gain << " dB, S " << c.slope);
        std::unique_ptr<CSecondOrderShelf> shelf;
        if (c.high)
            shelf = std::make_unique<CHiShelf2>();
        else
            shelf = std::make_unique<CLoShelf2>();
        // Gain and slope share the status 1001. The limits differ from the first-order shelves: a
        // cut stops at -18 dB instead of -30, and the slope stays between 0.1 and 2.5.
        EXPECT_EQ(shelf->Coefficients(2000.0f, c.gain, c.slope, 0, kRate), c.status);
        const CSecondOrderShelf::Biquad q = shelf->CurrentSection();
        const CSecondOrderShelf::Biquad expected
            = CSecondOrderShelf::Design(shelf->GetKind(), 2000.0f, c.designedGain, c.designedSlope, kRate);
        EXPECT_EQ(q.b0, expected.b0);
        EXPECT_EQ(q.a2, expected.a2);
        // Poles inside the unit circle: a2 < 1 and |a1| < 1 + a2.
        EXPECT_TRUE(std::isfinite(q.b0) && std::isfinite(q.a1));
        EXPECT_LT(q.a2, 1.0);
        EXPECT_LT(std::fabs(q.a1), 1.0 + q.a2);
    }
    // A cut deeper than the controls offer with the steepest slope, where the section's Q is held.
    for (auto kind : { CSecondOrderShelf::Kind::Low, CSecondOrderShelf::Kind::High }) {
        // Calls the static Design directly, because Coefficients would have clamped the gain to
        // -18 dB before this case was reached.
        const CSecondOrderShelf::Biquad q = CSecondOrderShelf::Design(kind, 2000.0f, -30.0f, 2.5f, kRate);
        EXPECT_TRUE(std::isfinite(q.b0) && std::isfinite(q.a1));
        EXPECT_LT(q.a2, 1.0);
        EXPECT_LT(std::fabs(q.a1), 1.0 + q.a2);
    }
}

TEST(ParametricBand, ClampsItsDesignAndIgnoresTheGlideSwitchAlone)
{
    struct Case {
        float gain, q, frequency;
        // 1001 reports the gain, 1002 the Q and 1003 the frequency. When gain and Q are both NaN,
        // the Q's code is the one returned.
        long status;
        float designedGain, designedQ, designedFrequency;
    };
    const Case cases[] = {
        { 36.0f, 1.0f, 1000.0f, 1001, 18.0f, 1.0f, 1000.0f },
        { -36.0f, 1.0f, 1000.0f, 1001, -30.0f, 1.0f, 1000.0f },
        { 6.0f, 20.0f, 1000.0f, 1002, 6.0f, 10.0f, 1000.0f },
        { 6.0f, 0.05f, 1000.0f, 1002, 6.0f, 0.1f, 1000.0f },
        { 6.0f, 1.0f, 5.0f, 1003, 6.0f, 1.0f, 20.0f },
        { kNaN, kNaN, 1000.0f, 1002, 0.0f, 1.0f, 1000.0f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.gain << " dB, Q " << c.q << ", " << c.frequency << " Hz");
        CParametricEQ peak;
        EXPECT_EQ(peak.Coefficients(c.frequency, c.gain, c.q, kRate, 0), c.status);
        const CParametricEQ::Band expected
            = CParametricEQ::Design(c.designedFrequency, c.designedGain, c.designedQ, kRate);
        EXPECT_EQ(peak.CurrentSection().b, expected.b);
        EXPECT_EQ(peak.CurrentSection().a1, expected.a1);
    }
    CParametricEQ peak;
    ASSERT_EQ(peak.Setup(1, 1), 0);
    peak.Coefficients(1000.0f, 6.0f, 1.0f, kRate, 0);
    // Takes the band past the timeline's start, where a new design would glide; otherwise the zero
    // below would prove nothing.
    RunKernel(peak, Noise(64), 64);
    // Repeats the design with the glide switch turned from 0 to 1. The switch is not part of the
    // design, so the call has nothing to glide towards.
    EXPECT_EQ(peak.Coefficients(1000.0f, 6.0f, 1.0f, kRate, 1), 0);
    EXPECT_EQ(peak.GlideRemaining(), 0) << "no new design, no glide";
}

TEST(FrequencyResponse, CopiesBeforeADesignCachesAndRefusesAnotherPointCount)
{
    // Points at 0 Hz, a quarter of the rate and the Nyquist frequency: sin w, cos w, sin 2w, cos 2w.
    const float table[12] = { 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, -1.0f, 0.0f, 0.0f, 0.0f, 1.0f, -1.0f, 1.0f };
    const float ones[3] = { 1.0f, 2.0f, 3.0f };
    float out[3] = {};
    CLoShelf low;
    // A kernel without a design passes the incoming magnitudes on. The inputs 1, 2, 3 differ so
    // that a copy cannot be mistaken for a response filled with ones.
    EXPECT_EQ(low.FrequencyResponse(ones, out, table, 3), 0);
    EXPECT_EQ(std::vector<float>(out, out + 3), std::vector<float>(ones, ones + 3)) << "before any design";
    // The first call fixed the count at three. The refusal has to come before any point is read,
    // since these arrays hold three points and no fourth.
    EXPECT_EQ(low.FrequencyResponse(ones, out, table, 4), CFilterKernel::kErrPointCount);

    // Both gain extremes: 10^(g/20) at 0 Hz for the low shelves, at fs/2 for the high shelves.
    for (float gain : { -30.0f, 18.0f }) {
        // The gain as a factor: -30 dB is 0.0316 and +18 dB is 7.94. Tolerances below scale with
        // it where the value can get large.
        const float linear = std::pow(10.0f, gain / 20.0f);
        CLoShelf lo;
        CHiShelf hi;
        CLoShelf2 lo2;
        CHiShelf2 hi2;
        CParametricEQ peak;
        lo.Coefficients(1000.0f, gain, 0, kRate);
        hi.Coefficients(1000.0f, gain, 0, kRate);
        // The second-order shelves stop at -18 dB, so the expected value must be limited as well;
        // at -30 dB the test would otherwise compare 0.0316 with 0.126.
        lo2.Coefficients(1000.0f, std::max(gain, -18.0f), 1.0f, 0, kRate);
        hi2.Coefficients(1000.0f, std::max(gain, -18.0f), 1.0f, 0, kRate);
        // Centred on a quarter of the rate so that the middle point of the table falls exactly on
        // the peak.
        peak.Coefficients(kRate / 4.0f, gain, 1.0f, kRate, 0);
        const float unit[3] = { 1.0f, 1.0f, 1.0f };
        lo.FrequencyResponse(unit, out, table, 3);
        EXPECT_NEAR(out[0], linear, 1e-4f * linear);
        EXPECT_NEAR(out[2], 1.0f, 1e-4f);
        hi.FrequencyResponse(unit, out, table, 3);
        EXPECT_NEAR(out[0], 1.0f, 1e-4f);
        EXPECT_NEAR(out[2], linear, 1e-4f * linear);
        lo2.FrequencyResponse(unit, out, table, 3);
        EXPECT_NEAR(out[0], std::pow(10.0f, std::max(gain, -18.0f) / 20.0f), 1e-4f);
        hi2.FrequencyResponse(unit, out, table, 3);
        EXPECT_NEAR(out[0], 1.0f, 1e-4f);
        // Chained in place, the band multiplies what is there: 10^(g/20) at its centre.
        float chained[3] = { 2.0f, 2.0f, 2.0f };
        // Input and output are the same array, so the kernel has to read a point before it writes
        // it. At +18 dB the centre goes from 2 to 2 x 7.94 = 15.9.
        peak.FrequencyResponse(chained, chained, table, 3);
        EXPECT_NEAR(chained[1], 2.0f * linear, 2e-3f * linear);
    }
}

namespace {

// The measured magnitude (impulse response) and the graph's magnitude of a kernel against the
// reference, within 0.05 dB wherever the reference lies above -60 dB.
struct MagnitudeCase {
    std::string label;
    // Returns a kernel that is set up and designed but has run nothing, so the impulse meets the
    // finished design and no glide.
    std::function<std::unique_ptr<CBasicFX>(float rate)> make;
    // Takes incoming magnitudes, outgoing magnitudes, the sine and cosine table and the point
    // count. It is held as a function because the kernel is passed around as a CBasicFX.
    std::function<long(CBasicFX&, const float*, float*, const float*, long)> graph;
    std::string reference;
    float rate;
    // Off for bands whose impulse response outlasts the measured 65536 samples.
    bool measured = true;
};

// Works in two passes: the first gathers the requests, so that Python starts once for the whole
// list, and the second builds the kernels and compares them. Answers come back in request order,
// which ties expected[n] to cases[n].
void ExpectMagnitudes(const std::vector<MagnitudeCase>& cases)
{
    std::vector<Request> requests;
    std::vector<std::vector<double>> frequencies;
    for (const MagnitudeCase& c : cases) {
        std::vector<double> f;
        // Stops at 0.45 of the rate, short of the Nyquist frequency.
        for (double x = 25.0; x < 0.45 * c.rate; x *= 1.37)
            f.push_back(x);
        requests.push_back({ c.reference + Words(f), f.size() });
        frequencies.push_back(f);
    }
    const std::vector<std::vector<double>> expected = Reference(requests);
    // The skip returns from this helper only, so a caller that did more afterwards would carry on;
    // the one caller ends with this call.
    if (expected.empty())
        GTEST_SKIP() << "/usr/bin/python3 with numpy and scipy is needed";
    for (std::size_t n = 0; n < cases.size(); ++n) {
        const MagnitudeCase& c = cases[n];
        SCOPED_TRACE(c.label);
        const std::vector<double>& f = frequencies[n];
        auto kernel = c.make(c.rate);
        const std::vector<double> measured = MagnitudeDb(RunKernel(*kernel, Impulse(1 << 16)), f, c.rate);
        // The graph's table for the same frequencies.
        const long m = static_cast<long>(f.size());
        // The table is four rows of m values, sin w, cos w, sin 2w and cos 2w, one after the
        // other. The input of ones makes the graph show the kernel's own magnitude.
        std::vector<float> table(4 * f.size()), unit(f.size(), 1.0f), graph(f.size());
        for (long i = 0; i < m; ++i) {
            const double w = 2.0 * std::numbers::pi * f[static_cast<std::size_t>(i)] / c.rate;
            table[static_cast<std::size_t>(i)] = static_cast<float>(std::sin(w));
            table[static_cast<std::size_t>(m + i)] = static_cast<float>(std::cos(w));
            table[static_cast<std::size_t>(2 * m + i)] = static_cast<float>(std::sin(2 * w));
            table[static_cast<std::size_t>(3 * m + i)] = static_cast<float>(std::cos(2 * w));
        }
        ASSERT_EQ(c.graph(*kernel, unit.data(), graph.data(), table.data(), m), 0);
        for (std::size_t i = 0; i < f.size(); ++i) {
            if (expected[n][i] < -60.0)
                continue;
            if (c.measured) {
                EXPECT_NEAR(measured[i], expected[n][i], 0.05) << f[i] << " Hz, measured";
            }
            // The graph holds linear magnitudes, so they are turned into decibels here, while
            // MagnitudeDb has already done that for the measured ones.
            EXPECT_NEAR(20.0 * std::log10(graph[i]), expected[n][i], 0.05) << f[i] << " Hz, graph";
        }
    }
}

// Adapts a kernel family to the graph field of a case. The cast is unchecked, so Kernel must be a
// base, or the type itself, of what the same case's make returns.
template <class Kernel> long Graph(CBasicFX& k, const float* in, float* out, const float* table, long m)
{
    return static_cast<Kernel&>(k).FrequencyResponse(in, out, table, m);
}

} // namespace

// One run of the reference for all kernels: cuts of 1 to 12 stages, both kinds of shelf, and the
// peaking band across gain and Q.
TEST(Magnitude, EveryKernelFollowsItsDifferenceEquation)
{
    std::vector<MagnitudeCase> cases;
    for (auto kind : { CCutFilter::Kind::HighPass, CCutFilter::Kind::LowPass })
        for (long n : { 1l, 2l, 3l, 5l, 8l, 12l })
            for (float f : { 150.0f, 1000.0f, 6000.0f }) {
                const bool high = kind == CCutFilter::Kind::HighPass;
                // Odd stage counts run at 44100 Hz and even ones at 48000 Hz, which covers both
                // rates without doubling the list.
                const float rate = n % 2 ? 44100.0f : 48000.0f;
                std::ostringstream words;
                // The text serves as the request and the trace label, for example "cut low 3 1000
                // 44100". Its rate must be the one stored in the case, as make and the model would
                // otherwise design for different rates.
                words << "cut " << (high ? "high " : "low ") << n << ' ' << f << ' ' << rate;
                cases.push_back({ words.str(),
                    [=](float fs) -> std::unique_ptr<CBasicFX> {
                        std::unique_ptr<CCutFilter> k;
                        if (high)
                            k = std::make_unique<CHighPass>();
                        else
                            k = std::make_unique<CLowPass>();
                        k->Setup(1, 1);
                        k->Coefficients(f, float(n), 10.0f, fs);
                        return k;
                    },
                    &Graph<CCutFilter>, words.str(), rate });
            }
    for (bool high : { false, true })
        for (float gain : { -30.0f, -12.0f, -3.0f, 6.0f, 18.0f })
            for (float f : { 80.0f, 2500.0f }) {
                std::ostringstream words;
                words << "shelf1 " << (high ? "high " : "low ") << f << ' ' << gain << ' ' << 48000;
                cases.push_back({ words.str(),
                    [=](float fs) -> std::unique_ptr<CBasicFX> {
                        std::unique_ptr<CFirstOrderShelf> k;
                        if (high)
                            k = std::make_unique<CHiShelf>();
                        else
                            k = std::make_unique<CLoShelf>();
                        k->Setup(1, 1);
                        // The glide switch is on, yet the impulse sees the finished design:
                        // nothing has run before it, so there is no earlier state to glide from.
                        k->Coefficients(f, gain, 1, fs);
                        return k;
                    },
                    &Graph<CFirstOrderShelf>, words.str(), 48000.0f });
            }
    for (bool high : { false, true })
        for (float gain : { -18.0f, -6.0f, 9.0f, 18.0f })
            for (float slope : { 0.3f, 1.0f, 2.5f }) {
                const float f = high ? 5000.0f : 200.0f;
                std::ostringstream words;
                words << "shelf2 " << (high ? "high " : "low ") << f << ' ' << gain << ' ' << slope << ' ' << 44100;
                cases.push_back({ words.str(),
                    [=](float fs) -> std::unique_ptr<CBasicFX> {
                        std::unique_ptr<CSecondOrderShelf> k;
                        if (high)
                            k = std::make_unique<CHiShelf2>();
                        else
                            k = std::make_unique<CLoShelf2>();
                        k->Setup(1, 1);
                        k->Coefficients(f, gain, slope, 1, fs);
                        return k;
                    },
                    &Graph<CSecondOrderShelf>, words.str(), 44100.0f });
            }
    for (float gain : { -30.0f, -12.0f, -1.0f, 3.0f, 12.0f, 18.0f })
        for (float q : { 0.1f, 0.7f, 2.0f, 10.0f })
            for (float f : { 60.0f, 1000.0f, 15000.0f }) {
                std::ostringstream words;
                words << "peak " << f << ' ' << gain << ' ' << q << ' ' << 48000;
                cases.push_back({ words.str(),
                    [=](float fs) -> std::unique_ptr<CBasicFX> {
                        auto k = std::make_unique<CParametricEQ>();
                        k->Setup(1, 1);
                        k->Coefficients(f, gain, q, fs, 1);
                        return k;
                    },
                    &Graph<CParametricEQ>, words.str(), 48000.0f,
                    // A wide cut low down keeps a pole within 1e-4 of 1.
                    !(f < 100.0f && q < 0.5f && gain < 0.0f) });
            }
    // Makes 36 + 20 + 24 + 72 = 152 cases. For three of them, the 60 Hz cuts with a Q of 0.1, the
    // graph alone is compared.
    ExpectMagnitudes(cases);
}

TEST(Glides, MoveWithoutZipperSteps)
{
    // A tone through a design that glides to another: the largest sample-to-sample step during the
    // glide stays near that of either design standing still (a glide cut off short of its target
    // would end in a step).
    struct Case {
        std::string label;
        std::function<std::unique_ptr<CBasicFX>()> make;
        // The second flag picks the design to move to, and glide asks for a gradual change; the
        // cut filters have no such switch and take a time in milliseconds instead.
        std::function<void(CBasicFX&, bool second, bool glide)> design;
        double tone;
    };
    // Sets the kernel up while its own type is known and then hands it over as a CBasicFX, so each
    // design function below must cast back to the type its case made.
    auto setUp = [](auto kernel) {
        kernel->Setup(1, 1);
        return std::unique_ptr<CBasicFX>(std::move(kernel));
    };
    const Case cases[] = {
        { "low-pass 12 stages 300 Hz to 6 kHz", [&] { return setUp(std::make_unique<CLowPass>()); },
            [](CBasicFX& k, bool second, bool glide) {
                // The glide of 50 ms takes 0.05 x 4.6 x 44100 = 10143 samples, which fits in the
                // 20000 frames that follow the redesign. A longer one would leave its end, where a
                // step could show, outside the measurement.
                static_cast<CLowPass&>(k).Coefficients(second ? 6000.0f : 300.0f, 12.0f, glide ? 50.0f : 10.0f, kRate);
            },
            2000.0 },
        { "high-pass 6 stages 200 Hz to 800 Hz", [&] { return setUp(std::make_unique<CHighPass>()); },
            [](CBasicFX& k, bool second, bool glide) {
                static_cast<CHighPass&>(k).Coefficients(second ? 800.0f : 200.0f, 6.0f, 10.0f, kRate);
            },
            500.0 },
        { "low shelf -30 to +18 dB", [&] { return setUp(std::make_unique<CLoShelf>()); },
            [](CBasicFX& k, bool second, bool glide) {
                static_cast<CLoShelf&>(k).Coefficients(500.0f, second ? 18.0f : -30.0f, glide, kRate);
            },
            150.0 },
        { "high shelf +18 to -30 dB", [&] { return setUp(std::make_unique<CHiShelf>()); },
            [](CBasicFX& k, bool second, bool glide) {
                static_cast<CHiShelf&>(k).Coefficients(300.0f, second ? -30.0f : 18.0f, glide, kRate);
            },
            4000.0 },
        { "second-order high shelf -18 to +18 dB", [&] { return setUp(std::make_unique<CHiShelf2>()); },
            [](CBasicFX& k, bool second, bool glide) {
                static_cast<CHiShelf2&>(k).Coefficients(2000.0f, second ? 18.0f : -18.0f, 1.0f, glide, kRate);
            },
            6000.0 },
        { "peak -30 to +18 dB", [&] { return setUp(std::make_unique<CParametricEQ>()); },
            [](CBasicFX& k, bool second, bool glide) {
                static_cast<CParametricEQ&>(k).Coefficients(1000.0f, second ? 18.0f : -30.0f, 4.0f, kRate, glide);
            },
            1000.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::vector<float> tone = Sine(30000, c.tone, kRate, 0.01f);
        const std::vector<float> first(tone.begin(), tone.begin() + 10000), rest(tone.begin() + 10000, tone.end());
        // The limits are the larger values of the two designs standing still, since the tone may
        // leave either of them at the higher level.
        float still = 0.0f, stillKink = 0.0f;
        for (bool second : { false, true }) {
            auto k = c.make();
            c.design(*k, second, false);
            const std::vector<float> out = RunKernel(*k, tone);
            // Skips the first 10000 frames, in which the filter is still settling from silence,
            // and so measures the same stretch of the tone as the glide does.
            still = std::max(still, LargestStep(out, 10000, out.size()));
            stillKink = std::max(stillKink, LargestKink(out, 10000, out.size()));
        }
        auto k = c.make();
        c.design(*k, false, true);
        // Lets the first design settle and puts the timeline past its start, so that the design
        // below glides instead of taking effect at once.
        RunBlocks(*k, first, 5000, 0);
        c.design(*k, true, true);
        // The same kernel goes on at frame 10000 with its state intact. Blocks of 512 split the
        // glide many times, so a step at a block border would show up too.
        const std::vector<float> out = RunBlocks(*k, rest, 512, 10000);
        // A sweep over octaves within milliseconds moves the level a little faster than either design.
        EXPECT_LE(LargestStep(out, 0, out.size()), 1.25f * still);
        // Catches what the step limit can miss: a small jump on a moving tone barely changes the
        // largest step but stands out in the change of slope.
        EXPECT_LE(LargestKink(out, 0, out.size()), 1.5f * stillKink);
    }
}
