// The Brosk EQ built on the five-band kernel: the 329-point response table
// with its dB table and pixel mapping against scipy models of the bands, the
// editor with its graph, its output while its settings jump, and the shell
// through the shared effect suite.
#include "Harnix/EQ/Tests/EQTestSupport.h"
#include "Harnix/Tests/EffectRunner.h"
#include "Harnix/Tests/EffectSuite.h"
#include "Harnix/Tests/TestSignals.h"
#include "Strennic/Tests/StrennicTestSupport.h"
#include "TestSupport/AllocationCounter.h"

#include "Harnix/EQ/Shells/CBroskEQShell.h"
#include "Harnix/PlugIn/CDuskoLoader.h"
#include "Strennic/Controls/GControl.h"
#include "Strennic/Graphs/GFXGraphLine.h"
#include "Strennic/Views/GBaseView.h"
#include "Strennic/Views/GOffscreenWindow.h"

#include <algorithm>
#include <cmath>
#include <sstream>

using namespace eqtest;

INSTANTIATE_TEST_SUITE_P(FiveBandEQ, EffectSuite,
    testing::Values(EffectUnderTest {
        .label = "BroskEQ",
        .description = &CBroskEQShell::Description(),
        .create = [] { return std::make_unique<CBroskEQShell>(); },
        .editor = &CBroskEQShell::Editor(),
        .probes = { { 1, 0, "OFF" }, { 1, 1, "ON" }, { 2, 1, "Low Cut" }, { 7, 1, "Low Shelf" },
            { 16, 1, "High Shelf" }, { 21, 1, "High Cut" } },
    }),
    EffectSuiteName);

namespace {

// A Brosk EQ set up in stereo at a rate, its controllers set to values in their units.
struct Brosk {
    explicit Brosk(float rate = kRate, std::vector<EffectUnderTest::Setting> settings = {})
        : owned(std::make_unique<CBroskEQShell>())
        , shell(owned.get())
        , runner(std::move(owned), 2, rate)
    {
        EXPECT_EQ(runner.Setup(), 0);
        Set(settings);
    }
    void Set(const std::vector<EffectUnderTest::Setting>& settings)
    {
        for (const auto& s : settings)
            EXPECT_EQ(runner.Effect().CtrlSetValue(s.controller, s.value), 1) << "controller " << s.controller;
        runner.Run(1);
        shell->UpdateResponse();
    }
    float Value(long controller)
    {
        float v = 0.0f;
        runner.Effect().CtrlGetValue(controller, v);
        return v;
    }
    std::unique_ptr<CBroskEQShell> owned;
    CBroskEQShell* shell;
    EffectRunner runner;
};

std::string Text(auto... words)
{
    std::ostringstream out;
    out.precision(9);
    ((out << words << ' '), ...);
    std::string text = out.str();
    text.pop_back();
    return text;
}

} // namespace

TEST(BroskEQ, ItsGraphFollowsTheBandsOnTheTablesPoints)
{
    Brosk eq(kRate,
        { { CBroskEQShell::kMode1, 1.0f }, { CBroskEQShell::kFrequency1, 80.0f }, { CBroskEQShell::kQ1, 4.0f },
            { CBroskEQShell::kMode2, 1.0f }, { CBroskEQShell::kGain2, 6.0f }, { CBroskEQShell::kQ2, 1.0f },
            { CBroskEQShell::kGain3, -9.0f }, { CBroskEQShell::kQ3, 2.0f }, { CBroskEQShell::kGain4, 4.0f },
            { CBroskEQShell::kFrequency4, 5000.0f }, { CBroskEQShell::kQ4, 1.4f }, { CBroskEQShell::kGain5, -6.0f },
            { CBroskEQShell::kFrequency5, 12000.0f }, { CBroskEQShell::kMasterLevel, 3.0f } });
    std::vector<double> f;
    for (long i = 0; i < CBroskEQShell::kPoints; ++i)
        f.push_back(CBroskEQShell::PointFrequency(i));
    EXPECT_NEAR(f.front(), 20.0, 1e-9);
    EXPECT_NEAR(f.back(), 20000.0, 1e-6);
    using B = CBroskEQShell;
    const auto expected = Reference({
        { Text("cut high", eq.Value(B::kQ1), eq.Value(B::kFrequency1), kRate) + Words(f), f.size() },
        { Text("shelf2 low", eq.Value(B::kFrequency2), eq.Value(B::kGain2), eq.Value(B::kQ2), kRate) + Words(f),
            f.size() },
        { Text("peak", eq.Value(B::kFrequency3), eq.Value(B::kGain3), eq.Value(B::kQ3), kRate) + Words(f), f.size() },
        { Text("peak", eq.Value(B::kFrequency4), eq.Value(B::kGain4), eq.Value(B::kQ4), kRate) + Words(f), f.size() },
        { Text("shelf1 high", eq.Value(B::kFrequency5), eq.Value(B::kGain5), kRate) + Words(f), f.size() },
    });
    if (expected.empty())
        GTEST_SKIP() << "/usr/bin/python3 with numpy and scipy is needed";
    const float* db = eq.shell->ResponseDecibels();
    const long* pixels = eq.shell->Pixels();
    for (std::size_t i = 0; i < f.size(); ++i) {
        double chain = eq.Value(B::kMasterLevel);
        for (const auto& band : expected)
            chain += band[i];
        const double shown = std::clamp(chain, -20.0, 20.0);
        // The dB table steps by 0.42 dB at the bottom of a decade, 0.044 dB at its top.
        EXPECT_NEAR(db[i], shown, 0.3) << f[i] << " Hz";
        EXPECT_NEAR(pixels[CBroskEQShell::kFirstColumn + i], -2.3333 * shown, 1.2) << f[i] << " Hz";
    }
    for (long column = 0; column < CBroskEQShell::kColumns; ++column)
        if (column < CBroskEQShell::kFirstColumn || column >= CBroskEQShell::kFirstColumn + CBroskEQShell::kPoints) {
            EXPECT_EQ(pixels[column], 0) << "column " << column;
        }
}

TEST(BroskEQ, ItsGraphShowsTheMasterLevelAndStopsAtTwentyDecibels)
{
    struct Case {
        float level, band3;
        float decibels;
        long pixel;
    };
    // +6 dB reads as the table's 6.02 dB, 14 pixels up; beyond +-20 dB the curve stays at the edge.
    const Case cases[] = { { 6.0f, 0.0f, 6.0206f, -14 }, { 20.0f, 18.0f, 20.0f, -47 }, { -20.0f, -18.0f, -20.0f, 47 },
        { 0.0f, 0.0f, 0.0f, 0 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.level << " dB level, band 3 at " << c.band3 << " dB");
        Brosk eq(kRate,
            { { CBroskEQShell::kMasterLevel, c.level }, { CBroskEQShell::kGain3, c.band3 },
                { CBroskEQShell::kQ3, 0.1f } });
        // Away from band 3 the chain is the level alone, a wide band makes it the sum everywhere.
        const long point = c.band3 == 0.0f ? 10 : 160;
        EXPECT_NEAR(eq.shell->ResponseDecibels()[point], c.decibels, 1e-3f);
        EXPECT_EQ(eq.shell->Pixels()[CBroskEQShell::kFirstColumn + point], c.pixel);
        if (c.band3 == 0.0f) {
            for (long i = 0; i < CBroskEQShell::kPoints; ++i)
                ASSERT_EQ(eq.shell->Pixels()[CBroskEQShell::kFirstColumn + i], c.pixel) << "point " << i;
        }
    }
}

TEST(BroskEQ, TurnsShelvesAndPeaksOffByTheirGainAndCutsByBypass)
{
    Brosk eq(
        kRate, { { CBroskEQShell::kGain2, 12.0f }, { CBroskEQShell::kMode1, 1.0f }, { CBroskEQShell::kGain1, 0.0f } });
    C5_band_EQ& kernel = *eq.shell->GetKernel();
    EXPECT_NE(kernel.Peak2().CurrentSection().b, 0.0f);
    EXPECT_TRUE(eq.shell->BandActive(1)) << "a low cut at 0 dB still cuts";
    EXPECT_FALSE(kernel.HighPass().GetBypass());
    eq.Set({ { CBroskEQShell::kEnable2, 0.0f }, { CBroskEQShell::kEnable1, 0.0f } });
    eq.runner.Run(4096);
    EXPECT_EQ(kernel.Peak2().CurrentSection().b, 0.0f) << "an off peak runs at 0 dB";
    EXPECT_TRUE(kernel.HighPass().GetBypass()) << "an off cut is bypassed";
    EXPECT_FALSE(eq.shell->BandActive(1));
    EXPECT_FALSE(eq.shell->BandActive(2));
    eq.Set({ { CBroskEQShell::kEnable1, 1.0f }, { CBroskEQShell::kMode1, 0.0f } });
    EXPECT_FALSE(eq.shell->BandActive(1)) << "a low shelf at 0 dB leaves the graph alone";

    // Band 2 as a low shelf takes its Q-Factor as the shelf slope, clamped to 2.5.
    eq.Set({ { CBroskEQShell::kEnable2, 1.0f }, { CBroskEQShell::kMode2, 1.0f }, { CBroskEQShell::kQ2, 10.0f } });
    eq.runner.Run(4096);
    const CSecondOrderShelf::Biquad shelf = kernel.LowShelf2().CurrentSection();
    const CSecondOrderShelf::Biquad clamped = CSecondOrderShelf::Design(
        CSecondOrderShelf::Kind::Low, eq.Value(CBroskEQShell::kFrequency2), 12.0f, 2.5f, kRate);
    EXPECT_DOUBLE_EQ(shelf.b0, clamped.b0);
    EXPECT_DOUBLE_EQ(shelf.a1, clamped.a1);
    EXPECT_EQ(eq.runner.Effect().GetRegionGate(), 9 * 4410) << "the tails of the nine filters";
}

TEST(BroskEQ, EachInstanceDrawsOnThePointsOfItsOwnRate)
{
    // Two instances at different rates: each graph is computed on its own frequency grid.
    Brosk slow(44100.0f, { { CBroskEQShell::kGain4, 12.0f }, { CBroskEQShell::kFrequency4, 15000.0f } });
    Brosk fast(96000.0f, { { CBroskEQShell::kGain4, 12.0f }, { CBroskEQShell::kFrequency4, 15000.0f } });
    EXPECT_FLOAT_EQ(slow.shell->SineTable()[0], std::sin(2.0f * 3.14159265f * 20.0f / 44100.0f));
    EXPECT_FLOAT_EQ(fast.shell->SineTable()[0], std::sin(2.0f * 3.14159265f * 20.0f / 96000.0f));
    // The point nearest 15 kHz shows the band's +12 dB at either rate.
    long point = 0;
    while (CBroskEQShell::PointFrequency(point) < slow.Value(CBroskEQShell::kFrequency4))
        ++point;
    EXPECT_NEAR(slow.shell->ResponseDecibels()[point], 12.0f, 0.5f);
    EXPECT_NEAR(fast.shell->ResponseDecibels()[point], 12.0f, 0.5f);

    // A new rate moves the grid with it.
    fast.runner.ChangeRate(48000.0f);
    fast.runner.Run(16);
    fast.shell->UpdateResponse();
    EXPECT_FLOAT_EQ(fast.shell->SineTable()[0], std::sin(2.0f * 3.14159265f * 20.0f / 48000.0f));
    EXPECT_NEAR(fast.shell->ResponseDecibels()[point], 12.0f, 0.5f);
}

TEST(BroskEQ, StaysNearItsSettingsLevelsWhileTheyJump)
{
    // Full-scale white noise through settings that jump while the equalizer runs, round and round; most keep
    // only the lowest octave (band 1 a low cut, band 5 a high cut, both at 20 Hz), where what a band hands on
    // from a jump stands out. A band whose tuning fell from 20 kHz to 20 Hz once handed its wide band's swing on
    // to the narrow one and rang there, 4 to 16 dB over either setting; a type switched in went on from what it
    // held, and where its glide was headed, when it last ran.
    constexpr float kCeiling = 15.85f; // +24 dBFS
    constexpr float kOverEither = 2.0f; // 6 dB over the louder setting entered from rest
    constexpr float kHold = 0.25f;
    constexpr int kRounds = 2;
    using S = EffectUnderTest::Setting;
    using B = CBroskEQShell;
    const std::vector<S> lowestOctave = { { B::kMode1, 1 }, { B::kFrequency1, 20 }, { B::kQ1, 1 }, { B::kMode5, 1 },
        { B::kFrequency5, 20 }, { B::kQ5, 1 } };
    const auto with = [](std::vector<S> base, std::initializer_list<S> more) {
        base.insert(base.end(), more);
        return base;
    };
    struct Walk {
        const char* label;
        std::vector<S> common;
        std::vector<std::vector<S>> settings; // in turn, from the last back to the first
    };
    const Walk walks[] = {
        { "Band 2 Low Shelf, Q 10, -18 dB: frequency",
            with(lowestOctave, { { B::kMode2, 1 }, { B::kQ2, 10 }, { B::kGain2, -18 } }),
            { { { B::kFrequency2, 20000 } }, { { B::kFrequency2, 20 } } } },
        { "Band 4 Parametric, Q 10, -18 dB: frequency", with(lowestOctave, { { B::kQ4, 10 }, { B::kGain4, -18 } }),
            { { { B::kFrequency4, 20000 } }, { { B::kFrequency4, 20 } } } },
        { "Band 3, Q 10, +18 dB: frequency", with(lowestOctave, { { B::kQ3, 10 }, { B::kGain3, 18 } }),
            { { { B::kFrequency3, 20000 } }, { { B::kFrequency3, 20 } } } },
        { "Band 4 High Shelf, Q 10, +18 dB: frequency",
            with(lowestOctave, { { B::kMode4, 1 }, { B::kQ4, 10 }, { B::kGain4, 18 } }),
            { { { B::kFrequency4, 20000 } }, { { B::kFrequency4, 20 } } } },
        { "Band 2 Parametric at 20 Hz, Q 10: gain", with(lowestOctave, { { B::kFrequency2, 20 }, { B::kQ2, 10 } }),
            { { { B::kGain2, -18 } }, { { B::kGain2, 18 } } } },
        { "Band 4 High Shelf at 20 Hz, Q 10: gain",
            with(lowestOctave, { { B::kMode4, 1 }, { B::kFrequency4, 20 }, { B::kQ4, 10 } }),
            { { { B::kGain4, -18 } }, { { B::kGain4, 18 } } } },
        { "Band 3 at 20 Hz, -18 dB: Q", with(lowestOctave, { { B::kFrequency3, 20 }, { B::kGain3, -18 } }),
            { { { B::kQ3, 0.1f } }, { { B::kQ3, 10 } } } },
        { "Band 2 Low Shelf at 40 Hz, +18 dB: Q",
            with(lowestOctave, { { B::kMode2, 1 }, { B::kFrequency2, 40 }, { B::kGain2, 18 } }),
            { { { B::kQ2, 0.1f } }, { { B::kQ2, 10 } } } },
        { "Band 5 High Cut: frequency", { { B::kMode1, 1 }, { B::kFrequency1, 20 }, { B::kMode5, 1 } },
            { { { B::kFrequency5, 20000 } }, { { B::kFrequency5, 20 } } } },
        { "Band 5 High Cut at 20 Hz: Q", lowestOctave, { { { B::kQ5, 1 } }, { { B::kQ5, 10 } } } },
        { "Band 1 Low Cut: frequency", with(lowestOctave, { { B::kQ1, 10 } }),
            { { { B::kFrequency1, 20000 } }, { { B::kFrequency1, 20 } } } },
        { "Band 1 Low Shelf, +18 dB: frequency", { { B::kGain1, 18 }, { B::kMode5, 1 }, { B::kFrequency5, 20 } },
            { { { B::kFrequency1, 20000 } }, { { B::kFrequency1, 20 } } } },
        { "Band 5 High Shelf, -18 dB: frequency", { { B::kMode1, 1 }, { B::kFrequency1, 20 }, { B::kGain5, -18 } },
            { { { B::kFrequency5, 20000 } }, { { B::kFrequency5, 20 } } } },
        // The low shelf, left at +12 dB when band 1 went to its low cut, is told the 0 dB of a band that is off
        // while it does not run: switched in, it once glided down from +12 dB over everything, 11 to 13 dB over.
        { "Band 1 switched to its Low Shelf while off", { { B::kFrequency1, 20000 } },
            { { { B::kEnable1, 1 }, { B::kMode1, 0 }, { B::kGain1, 12 } }, { { B::kEnable1, 0 }, { B::kMode1, 1 } },
                { { B::kEnable1, 0 }, { B::kMode1, 0 } } } },
    };
    for (const float rate : { 44100.0f, 48000.0f, 96000.0f }) {
        const auto hold = static_cast<std::size_t>(kHold * rate);
        for (const Walk& walk : walks) {
            SCOPED_TRACE(testing::Message() << walk.label << " at " << rate << " Hz");
            const std::size_t count = walk.settings.size();
            const std::vector<float> noise = harnixtest::FullScaleNoise(kRounds * count * hold, false);
            Brosk eq(rate);
            // Set as a host sets them: the kernels take them at the next block, on the render thread.
            const auto apply = [&](const std::vector<S>& settings) {
                for (const S& setting : settings)
                    eq.runner.Effect().CtrlSetValue(setting.controller, setting.value);
            };
            apply(walk.common);
            // Each setting entered from rest (what glides to it arrives on silence first), over two holds of the
            // noise, so that a narrow band's ring has built up.
            std::vector<float> rest;
            const std::vector<float> silence(hold);
            for (const std::vector<S>& setting : walk.settings) {
                apply(setting);
                std::size_t at = 0;
                eq.runner.Rewind();
                eq.runner.RunPeak(silence, at, hold);
                eq.runner.Rewind();
                at = 0;
                rest.push_back(eq.runner.RunPeak(noise, at, 2 * hold).peak);
                ASSERT_LE(rest.back(), kCeiling);
            }
            eq.runner.Rewind();
            std::size_t at = 0;
            testsupport::resetRealtimeCounts();
            for (std::size_t step = 0; step < kRounds * count; ++step) {
                const std::size_t from = (step + count - 1) % count, to = step % count;
                apply(walk.settings[to]);
                const EffectRunner::Peak jumped = eq.runner.RunPeak(noise, at, hold);
                if (step == 0)
                    continue;
                const double dB = 20.0 * std::log10(jumped.peak);
                EXPECT_LE(jumped.peak, kCeiling) << dB << " dBFS after jump " << step;
                EXPECT_LE(jumped.peak, kOverEither * std::max(rest[from], rest[to]))
                    << dB << " dBFS after jump " << step << ", " << 20.0 * std::log10(rest[from]) << " and "
                    << 20.0 * std::log10(rest[to]) << " from rest";
                EXPECT_TRUE(jumped.channelsAgree) << "the channels glide apart, jump " << step;
            }
            EXPECT_EQ(testsupport::realtimeAllocationCount() + testsupport::realtimeFreeCount(), 0u);
        }
    }
}

TEST(BroskEQ, IsMadeByTheRegistry)
{
    std::unique_ptr<CPROCFXPlugIn> made(CDuskoLoader::CreateHarnixPlugin(173));
    EXPECT_NE(dynamic_cast<CBroskEQShell*>(made.get()), nullptr);
}

TEST(BroskEQEditor, ItsGraphFollowsTheBandsAndItsButtonsTheirModes)
{
    strennic_test::StartToolkit();
    Brosk eq(kRate,
        { { CBroskEQShell::kMode1, 1.0f }, { CBroskEQShell::kFrequency1, 60.0f }, { CBroskEQShell::kGain2, 6.0f },
            { CBroskEQShell::kQ2, 1.4f }, { CBroskEQShell::kGain3, -8.0f }, { CBroskEQShell::kQ3, 2.0f },
            { CBroskEQShell::kMode4, 1.0f }, { CBroskEQShell::kGain4, 5.0f }, { CBroskEQShell::kFrequency4, 6000.0f },
            { CBroskEQShell::kMode5, 1.0f }, { CBroskEQShell::kFrequency5, 14000.0f } });
    CBroskEQShell& shell = *eq.shell;
    GOffscreenWindow window;
    ASSERT_EQ(shell.OpenEditor(&window, 0), 1);
    GView* found = nullptr;
    ASSERT_TRUE(shell.GetRootView()->FindChild(43, &found));
    auto* graph = dynamic_cast<GFXGraphLine*>(found);
    ASSERT_NE(graph, nullptr);
    const std::vector<long> shown(shell.Pixels(), shell.Pixels() + CBroskEQShell::kColumns);
    EXPECT_EQ(graph->GetPoints(), shown) << "the current response at once";
    EXPECT_EQ(graph->GetRootFrame(), (GGeoRect<long> { 8, 33, 384, 134 }));
    EXPECT_FLOAT_EQ(graph->GetOffsetPoint().y, 50.5f);
    GEventRecord idle = strennic_test::Idle();
    shell.Event(&idle);
    strennic_test::SaveScreenshot(shell.GetRootView()->GetPicture(), "BroskEQ-curve");

    // A knob moved on the host's side: the next idle call redraws the curve.
    shell.CtrlSetValue(CBroskEQShell::kGain3, 12.0f);
    eq.runner.Run(16);
    shell.Event(&idle);
    EXPECT_NE(graph->GetPoints(), shown);
    EXPECT_EQ(graph->GetPoints(), std::vector<long>(shell.Pixels(), shell.Pixels() + CBroskEQShell::kColumns));
    long kilohertz = 0;
    while (CBroskEQShell::PointFrequency(kilohertz) < 1000.0)
        ++kilohertz;
    EXPECT_LT(graph->GetPoints()[CBroskEQShell::kFirstColumn + kilohertz], -20) << "band 3 now rises above the line";

    // Band 1's left button is its second entry ("Low Cut"), its right one the first ("Low Shelf").
    auto click = [&](long h, long v) {
        GEventRecord down = strennic_test::Down(h, v), up = strennic_test::Up(h, v);
        shell.Event(&down);
        shell.Event(&up);
        eq.runner.Run(16);
        shell.Event(&idle);
    };
    click(5 + 33 + 4, 4 + 4 + 4);
    EXPECT_EQ(eq.Value(CBroskEQShell::kMode1), 0.0f);
    click(5 + 2 + 4, 4 + 4 + 4);
    EXPECT_EQ(eq.Value(CBroskEQShell::kMode1), 1.0f);

    // Up to 15 pixels below a frequency or Q-Factor field still hit the field (the panel ends 13 below a Q field).
    for (long band = 1; band <= 5; ++band) {
        const long left = 5 + 66 * (band - 1) + 9;
        EXPECT_EQ(shell.GetRootView()->FindChild(GGeoPoint<long> { left + 10, 4 + 140 + 12 + 14 }, true, true),
            shell.GetControl(static_cast<unsigned long>(15 + band)));
        EXPECT_EQ(shell.GetRootView()->FindChild(GGeoPoint<long> { left + 10, 4 + 264 + 12 + 12 }, true, true),
            shell.GetControl(static_cast<unsigned long>(32 + band)));
    }
    shell.Event(&idle);
    strennic_test::SaveScreenshot(shell.GetRootView()->GetPicture(), "BroskEQ-band3-boost");

    // Band 5 switched off on its button: its high cut leaves the curve, band 4's shelf reaches 20 kHz.
    const long top = CBroskEQShell::kFirstColumn + CBroskEQShell::kPoints - 1;
    EXPECT_GT(graph->GetPoints()[top], 20);
    click(287 + 10, 295 + 8);
    EXPECT_EQ(eq.Value(CBroskEQShell::kEnable5), 0.0f);
    EXPECT_LT(graph->GetPoints()[top], -5);
    strennic_test::SaveScreenshot(shell.GetRootView()->GetPicture(), "BroskEQ-band5-off");
    shell.CloseEditor();
}
