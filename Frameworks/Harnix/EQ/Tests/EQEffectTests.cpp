// The editor-less equalizers: the seven single-band effects and the two
// three-band ones through the shared effect suite, with what their set-up
// does, how they mark themselves for a host, and the three-band chains
// against scipy models.
#include "Harnix/EQ/Tests/EQTestSupport.h"
#include "Harnix/Tests/EffectRunner.h"
#include "Harnix/Tests/EffectSuite.h"

#include "Harnix/EQ/Shells/C3BandEQShell.h"
#include "Harnix/EQ/Shells/CBroskEQShell.h"
#include "Harnix/EQ/Shells/CHiPassShell.h"
#include "Harnix/EQ/Shells/CHiPass_EQ_Shell.h"
#include "Harnix/EQ/Shells/CHiShelfShell.h"
#include "Harnix/EQ/Shells/CLoPassShell.h"
#include "Harnix/EQ/Shells/CLoPass_EQ_Shell.h"
#include "Harnix/EQ/Shells/CLoShelfShell.h"
#include "Harnix/EQ/Shells/CParEQShell.h"
#include "Harnix/EQ/Shells/CVarnetEQShell.h"

#include <sstream>

using namespace eqtest;

namespace {

// Fills the shared suite's record for a shell type. The factory makes a fresh effect per call; the
// description pointer aims at the object Description() returns by reference, which has to outlive
// the suite.
template <class Shell> EffectUnderTest Effect(std::string label, std::vector<EffectUnderTest::TextProbe> probes = {})
{
    return { .label = std::move(label),
        .description = &Shell::Description(),
        .create = [] { return std::make_unique<Shell>(); },
        .probes = std::move(probes) };
}

} // namespace

// A probe is slot, fader position and expected text. The gain row has two steps per decibel, so
// -18 to +18 dB takes 2 x 36 = 72 steps and position 72 reads "+18.0"; the order row's position 11
// reads "12" because it starts at 1.
INSTANTIATE_TEST_SUITE_P(EQ, EffectSuite,
    testing::Values(Effect<CParEQShell>("ParametricEQ", { { 1, 0, "-18.0" }, { 1, 72, "+18.0" }, { 2, 0, "20" } }),
        Effect<CLoPassShell>("LowPassFilter", { { 2, 0, "1" }, { 2, 11, "12" } }),
        Effect<CHiPassShell>("HighPassFilter"), Effect<CLoShelfShell>("LowShelfFilter"),
        Effect<CHiShelfShell>("HighShelfFilter"), Effect<CLoPass_EQ_Shell>("HighCut", { { 1, 0, "n/a" } }),
        Effect<CHiPass_EQ_Shell>("LowCut", { { 1, 0, "n/a" } }), Effect<C3BandEQShell>("RullEQ", { { 1, 0, "-30.0" } }),
        Effect<CVarnetEQShell>("VarnetEQ")),
    EffectSuiteName);

// The filters with order and smoothing rows report no equalizer marks, while the High Cut and Low
// Cut effects report a frequency.
TEST(SingleBandEQs, MarkThemselvesForAHostAsThePartsOfAnEqualizerTheyHave)
{
    struct Case {
        std::function<std::unique_ptr<CPROCFXPlugIn>()> create;
        long typeId, hasFrequency, hasGain, hasQ;
        // Flag words of slots 1 to 3 (0 where there is none).
        std::uint32_t flags[3];
    };
    // Written out as literals instead of taken from eqrows, so that a changed constant there fails
    // here.
    const std::uint32_t level = 0x400 | 0x800, q = 0x400 | 0x800 | 0x1000;
    const Case cases[] = {
        { [] { return std::make_unique<CParEQShell>(); }, 1, 1, 1, 1, { level, 0, q } },
        { [] { return std::make_unique<CLoPassShell>(); }, 0, 0, 0, 0, { 0, 0, 0 } },
        { [] { return std::make_unique<CHiPassShell>(); }, 0, 0, 0, 0, { 0, 0, 0 } },
        { [] { return std::make_unique<CLoShelfShell>(); }, 1, 1, 1, 0, { level, 0, 0 } },
        { [] { return std::make_unique<CHiShelfShell>(); }, 1, 1, 1, 0, { level, 0, 0 } },
        { [] { return std::make_unique<CLoPass_EQ_Shell>(); }, 1, 1, 0, 0, { 0, 0, 0 } },
        { [] { return std::make_unique<CHiPass_EQ_Shell>(); }, 1, 1, 0, 0, { 0, 0, 0 } },
    };
    for (const Case& c : cases) {
        EffectRunner runner(c.create(), 2);
        ASSERT_EQ(runner.Setup(), 0);
        CPROCFXPlugIn& effect = runner.Effect();
        SCOPED_TRACE(effect.GetLongName());
        EXPECT_EQ(effect.GetPITypeID(), c.typeId);
        EXPECT_EQ(effect.GetEQhasFreq(), c.hasFrequency);
        EXPECT_EQ(effect.GetEQhasGain(), c.hasGain);
        EXPECT_EQ(effect.GetEQhasQ(), c.hasQ);
        // Since q contains the level bits, masking with it tells the kinds apart: a gain leaves
        // 0xC00, a Q 0x1C00, and unrelated flags drop out.
        for (long slot = 1; slot < effect.GetNumControllers(); ++slot)
            EXPECT_EQ(effect.CtrlGetFlags(slot) & q, c.flags[slot - 1]) << "slot " << slot;
        runner.Run(64);
        EXPECT_EQ(effect.GetRegionGate(), 4410) << "a tenth of the rate";
    }
}

TEST(MultiBandEQs, MarkTheirGainsAndQsForAHost)
{
    struct Case {
        std::function<std::unique_ptr<CPROCFXPlugIn>()> create;
        // Flag bits of slots 1 onwards.
        std::vector<std::uint32_t> flags;
    };
    const std::uint32_t g = 0x400 | 0x800, q = 0x400 | 0x800 | 0x1000;
    // The Rull EQ marks nothing, although slots 1, 4 and 5 are gains and slot 3 a Q. The Brosk EQ
    // has 25 entries: four bands of five, the third band of four without a mode, and the master.
    const Case cases[] = {
        { [] { return std::make_unique<C3BandEQShell>(); }, { 0, 0, 0, 0, 0 } },
        { [] { return std::make_unique<CVarnetEQShell>(); }, { g, 0, 0, q, g, g, 0 } },
        // Per band: enable, (mode,) frequency, Q, gain; then the master level.
        { [] { return std::make_unique<CBroskEQShell>(); },
            { 0, 0, 0, q, g, 0, 0, 0, q, g, 0, 0, q, g, 0, 0, 0, q, g, 0, 0, 0, q, g, g } },
    };
    for (const Case& c : cases) {
        EffectRunner runner(c.create(), 2);
        ASSERT_EQ(runner.Setup(), 0);
        CPROCFXPlugIn& effect = runner.Effect();
        SCOPED_TRACE(effect.GetLongName());
        // Must stop the test on a mismatch, because the loop below indexes the vector by slot.
        ASSERT_EQ(static_cast<std::size_t>(effect.GetNumControllers() - 1), c.flags.size());
        for (long slot = 1; slot < effect.GetNumControllers(); ++slot)
            EXPECT_EQ(effect.CtrlGetFlags(slot) & q, c.flags[static_cast<std::size_t>(slot - 1)]) << "slot " << slot;
    }
}

TEST(SingleBandEQs, StartFlatOrAsTheirFactoryCut)
{
    // The peaking band and the shelves pass their input unchanged after set-up.
    const std::vector<float> noise = Sine(3000, 1234.5, 44100.0, 0.7f);
    for (auto create : std::initializer_list<std::function<std::unique_ptr<CPROCFXPlugIn>()>> {
             [] { return std::make_unique<CParEQShell>(); }, [] { return std::make_unique<CLoShelfShell>(); },
             [] { return std::make_unique<CHiShelfShell>(); } }) {
        // Whole vectors are compared without a tolerance: at 0 dB the output has to equal the
        // input, not come close.
        EffectRunner runner(create(), 1);
        ASSERT_EQ(runner.Setup(), 0);
        EXPECT_EQ(runner.RunSignal(noise, 512), noise) << runner.Effect().GetLongName();
    }
    // "Low Cut" filters at 400 Hz with three stages; its placeholder takes no part.
    auto lowCut = std::make_unique<CHiPass_EQ_Shell>();
    // Taken before the move; the runner then owns the shell, so this pointer is good as long as
    // the runner lives.
    CHiPass_EQ_Shell* shell = lowCut.get();
    EffectRunner runner(std::move(lowCut), 1);
    ASSERT_EQ(runner.Setup(), 0);
    runner.Run(16);
    float frequency = 0.0f;
    runner.Effect().CtrlGetValue(CHiPass_EQ_Shell::kFrequency, frequency);
    EXPECT_NEAR(frequency, 400.0f, 15.0f) << "the nearest step of the frequency fader";
    // The comparison below designs from the frequency read back, not from 400, because the kernel
    // was given the fader's nearest step and the match is exact.
    EXPECT_EQ(shell->GetKernel()->GetStages(), 3);
    EXPECT_EQ(shell->GetKernel()->CurrentSection().a,
        CCutFilter::Design(CCutFilter::Kind::HighPass, frequency, 3, 44100.0f).a);
    // A menu of one entry has no second position, hence range 0.
    EXPECT_EQ(runner.Effect().CtrlGetRange(CHiPass_EQ_Shell::kPlaceholder), 0);
}

TEST(ThreeBandEQs, LeaveOutTheMidAndLowBandsAtZeroDecibels)
{
    auto owned = std::make_unique<CVarnetEQShell>();
    CVarnetEQShell* varnet = owned.get();
    EffectRunner runner(std::move(owned), 2);
    ASSERT_EQ(runner.Setup(), 0);
    const std::vector<float> noise = Sine(2000, 333.0, 44100.0);
    EXPECT_EQ(runner.RunSignal(noise, 256), noise) << "only the high shelf runs, at 0 dB";
    EXPECT_FALSE(varnet->GetKernel()->MidUsed());
    EXPECT_FALSE(varnet->GetKernel()->LowShelfUsed());
    // The new gain reaches the kernel with the next block, so a run has to come before the checks.
    runner.Effect().CtrlSetValue(CVarnetEQShell::kGain, 3.0f);
    runner.Run(16);
    EXPECT_TRUE(varnet->GetKernel()->MidUsed());
    EXPECT_FALSE(varnet->GetKernel()->LowShelfUsed());
    // The gate counts three bands, 13230 frames, even while the low shelf is left out.
    EXPECT_EQ(runner.Effect().GetRegionGate(), 3 * 4410);
}

TEST(ThreeBandEQs, ChainTheirBandsAsTheModelsDo)
{
    struct Case {
        std::string label;
        std::function<std::unique_ptr<CPROCFXPlugIn>()> create;
        std::vector<EffectUnderTest::Setting> settings;
        // The bands as the model takes them, from the controller values v.
        std::function<std::vector<std::string>(const float* v)> bands;
    };
    // Joins the words with spaces and ends with the rate: "shelf1 low 50 12 44100".
    auto text = [](auto... words) {
        std::ostringstream out;
        ((out << words << ' '), ...);
        return out.str() + "44100";
    };
    const Case cases[] = {
        // The Rull EQ's shelves stay at 15 kHz and 50 Hz; -30 dB is its deepest cut.
        { "Rull", [] { return std::make_unique<C3BandEQShell>(); },
            { { 1, -30.0f }, { 2, 2000.0f }, { 3, 2.0f }, { 4, 9.0f }, { 5, 12.0f } },
            [&](const float* v) {
                return std::vector<std::string> { text("shelf1 high", 15000, v[1]), text("peak", v[2], v[4], v[3]),
                    text("shelf1 low", 50, v[5]) };
            } },
        // Both Varnet shelves at 1 kHz share their corner.
        { "Varnet", [] { return std::make_unique<CVarnetEQShell>(); },
            { { 1, 6.0f }, { 2, 1000.0f }, { 3, 300.0f }, { 4, 0.7f }, { 5, -8.0f }, { 6, -12.0f }, { 7, 1000.0f } },
            [&](const float* v) {
                return std::vector<std::string> { text("shelf1 high", v[2], v[1]), text("peak", v[3], v[5], v[4]),
                    text("shelf1 low", v[7], v[6]) };
            } },
    };
    std::vector<double> f;
    // Gives 20 points, from 25 Hz to about 17 kHz.
    for (double x = 25.0; x < 20000.0; x *= 1.41)
        f.push_back(x);
    std::vector<std::vector<double>> measured;
    std::vector<Request> requests;
    for (const Case& c : cases) {
        EffectRunner runner(c.create(), 1);
        ASSERT_EQ(runner.Setup(), 0);
        float v[8] {};
        for (const auto& setting : c.settings) {
            runner.Effect().CtrlSetValue(setting.controller, setting.value);
            // Read back so that the model gets the value the fader settled on, not the one asked
            // for.
            runner.Effect().CtrlGetValue(setting.controller, v[setting.controller]);
        }
        // One frame makes the effect take the moved knobs; rewinding then lets the impulse start
        // at the timeline's beginning.
        runner.Run(1);
        runner.Rewind();
        measured.push_back(MagnitudeDb(runner.RunSignal(Impulse(1 << 15), 4096), f, 44100.0));
        for (const std::string& band : c.bands(v))
            requests.push_back({ band + Words(f), f.size() });
    }
    // One Python run answers for both cases, three requests per case in band order, so case n
    // begins at answer 3n.
    const auto expected = Reference(requests);
    if (expected.empty())
        GTEST_SKIP() << "/usr/bin/python3 with numpy and scipy is needed";
    for (std::size_t n = 0; n < std::size(cases); ++n) {
        SCOPED_TRACE(cases[n].label);
        // Bands in series multiply their magnitudes, so their decibels add: +6 and -12 dB at one
        // frequency make -6 dB.
        for (std::size_t i = 0; i < f.size(); ++i)
            EXPECT_NEAR(measured[n][i], expected[3 * n][i] + expected[3 * n + 1][i] + expected[3 * n + 2][i], 0.05)
                << f[i] << " Hz";
    }
}
