// Effect 194: its controllers, preset and links, the crossover order, and its
// editor: band count and band selection rebinding the controls, the band
// curves and the meters drawn from a signal that plays.
#include "Harnix/Dynamics/Tests/DynamicsTestSupport.h"

#include "Harnix/Controllers/CCTRLController.h"
#include "Harnix/Dynamics/Shells/CMBCompressorShell.h"
#include "Harnix/Dynamics/Shells/CMBMeter.h"
#include "Strennic/Controls/GEdit.h"
#include "Strennic/Controls/GLevelMeter.h"
#include "Strennic/Drawing/GFxColor.h"
#include "Strennic/Drawing/GPolygon.h"
#include "Strennic/Graphs/GFXGraphMB.h"
#include "Strennic/Graphs/GFXGraphPolygon.h"
#include "Strennic/Tests/StrennicTestSupport.h"
#include "Strennic/Views/GBaseView.h"
#include "Strennic/Views/GOffscreenWindow.h"

using namespace dynamicstest;

namespace {

using S = CMBCompressorShell;

struct Shell {
    explicit Shell(int channels = 2)
        : runner(std::make_unique<S>(), channels)
    {
        EXPECT_EQ(runner.Setup(), 0);
    }
    S& operator*() { return static_cast<S&>(runner.Effect()); }
    S* operator->() { return &static_cast<S&>(runner.Effect()); }
    float Value(int controller)
    {
        float v = 0.0f;
        (*this)->CtrlGetValue(controller, v);
        return v;
    }
    EffectRunner runner;
};

// Opens the editor offscreen and ticks it once.
struct OpenMultibandEditor {
    explicit OpenMultibandEditor(S& s)
        : shell(s)
    {
        strennic_test::StartToolkit();
        EXPECT_EQ(shell.OpenEditor(&window, 0), 1);
        Tick();
    }
    ~OpenMultibandEditor() { shell.CloseEditor(); }
    void Tick()
    {
        GEventRecord idle = strennic_test::Idle();
        shell.Event(&idle);
    }
    // The user touches an element of a control.
    void Touch(unsigned long slot, long key)
    {
        GMessage message { static_cast<long>(slot), key, shell.GetControl(slot)->GetControlPos(key), 0.0f, false };
        shell.Listen(message);
        Tick();
    }
    long Bound(unsigned long slot, long key = 0) { return shell.GetControl(slot)->GetControlUser(key); }
    S& shell;
    GOffscreenWindow window;
};

} // namespace

TEST(MultibandShell, ControllersPresetAndProcessDelay)
{
    Shell shell;
    EXPECT_EQ(shell->GetNumControllers(), 48);
    EXPECT_EQ(shell->GetNumQuarnelControls(), 48);
    const struct {
        int controller;
        const char* name;
        const char* shortName;
    } names[] = { { 1, "Bands", "Bands" }, { 2, "Lookahead", "Lookad" }, { 3, "Xover Frequency 1", "Xover1" },
        { 16, "Reduction 2", "Red 2" }, { 29, "Exp. Ratio 3", "EpRat3" }, { 45, "Release 4", "Rel4" },
        { 46, "Band 4", "Band4" }, { 47, "Master Gain", "Master" } };
    for (const auto& n : names) {
        SCOPED_TRACE(n.controller);
        CCTRLController* c = shell->GetController(n.controller);
        ASSERT_NE(c, nullptr);
        EXPECT_STREQ(c->GetName(), n.name);
        char shortName[32] {};
        c->GetShortName(shortName, sizeof shortName);
        EXPECT_STREQ(shortName, n.shortName);
    }
    // The preset "Smooth": four bands at 10 k, 1 k, 100 and 50 Hz, attacks 0, 0, 10 and 30 ms (to the
    // nearest fader step).
    const float xovers[4] = { 10000.0f, 1000.0f, 100.0f, 50.0f };
    const float attacks[4] = { 0.0f, 0.0f, 10.0f, 30.0f };
    for (int band = 1; band <= 4; ++band) {
        EXPECT_NEAR(shell.Value(S::Controller(band, S::kXover)), xovers[band - 1], xovers[band - 1] * 0.03f);
        EXPECT_NEAR(shell.Value(S::Controller(band, S::kAttack)), attacks[band - 1], 1.5f);
        EXPECT_FLOAT_EQ(shell.Value(S::Controller(band, S::kCompressorRatio)), 1.0f);
        EXPECT_FLOAT_EQ(shell.Value(S::Controller(band, S::kBandOn)), 1.0f);
    }
    EXPECT_FLOAT_EQ(shell.Value(S::kBands), 4.0f);
    // Lookahead 5 ms at 44100 Hz: 220 frames of delay, known at the next block.
    shell.runner.Run(64);
    EXPECT_EQ(shell->GetProcessDelay(), 220);
    EXPECT_EQ(shell->SupportsIOConfig(1, 2), 0);
    EXPECT_EQ(shell->SupportsIOConfig(2, 1), 0);
    EXPECT_EQ(shell->MaxKeyInputs(), 2);
}

TEST(MultibandShell, CrossoversStayInDescendingOrderAndExpanderThresholdsBelowCompressorThresholds)
{
    Shell shell;
    const int x1 = S::Controller(1, S::kXover), x2 = S::Controller(2, S::kXover), x3 = S::Controller(3, S::kXover),
              x4 = S::Controller(4, S::kXover);
    shell->CtrlSetValue(x2, 12000.0f);
    EXPECT_NEAR(shell.Value(x1), shell.Value(x2), 1.0f);
    EXPECT_NEAR(shell.Value(x1), 12000.0f, 200.0f);
    shell->CtrlSetValue(x4, 100.0f);
    shell->CtrlSetValue(x3, 50.0f);
    EXPECT_NEAR(shell.Value(x4), shell.Value(x3), 0.5f);
    EXPECT_NEAR(shell.Value(x4), 50.0f, 1.0f);
    // A change that runs down the whole chain: band 1 at its lowest drags every band below it.
    shell->CtrlSetValue(x1, 20.0f);
    for (int x : { x2, x3, x4 })
        EXPECT_NEAR(shell.Value(x), 20.0f, 0.01f) << x;

    const int e2 = S::Controller(2, S::kExpanderThreshold), c2 = S::Controller(2, S::kCompressorThreshold);
    shell->CtrlSetValue(e2, -10.0f);
    EXPECT_FLOAT_EQ(shell.Value(c2), -10.0f);
    const int e3 = S::Controller(3, S::kExpanderThreshold), c3 = S::Controller(3, S::kCompressorThreshold);
    shell->CtrlSetValue(e3, -30.0f);
    shell->CtrlSetValue(c3, -60.0f); // below the range: −50
    EXPECT_FLOAT_EQ(shell.Value(c3), -50.0f);
    EXPECT_FLOAT_EQ(shell.Value(e3), -50.0f);
}

TEST(MultibandShell, ReductionAndExpansionActOverTheirControlsWholeTravel)
{
    // Reduction −50 dB, the end of its control, reaches the gain table.
    auto table = [](float reduction, float ratio) {
        Shell shell(1);
        shell->CtrlSetValue(S::Controller(4, S::kExpanderThreshold), -30.0f);
        shell->CtrlSetValue(S::Controller(4, S::kReduction), reduction);
        shell->CtrlSetValue(S::Controller(4, S::kExpanderRatio), ratio);
        shell.runner.Run(16);
        const float* t = shell->GetKernel()->GainTable(3);
        return std::vector<float>(t, t + CMBCompressor::kTableSize);
    };
    EXPECT_NE(table(-50.0f, 10.1f), table(-20.0f, 10.1f));
    EXPECT_NE(table(-10.0f, 10.0f), table(-20.0f, 10.0f));
}

TEST(MultibandEditor, BandCountAndBandSelectionRebindTheControls)
{
    Shell shell;
    OpenMultibandEditor editor(*shell);
    GFXGraphMB* graph = shell->GetBandGraph();
    ASSERT_NE(graph, nullptr);
    // Four bands: the lowest band (band 4) is selected, the buttons are bound lowest band first.
    EXPECT_EQ(graph->GetBandCount(), 4);
    EXPECT_EQ(editor.Bound(8), 37);
    EXPECT_EQ(editor.Bound(23, 0), 41);
    EXPECT_EQ(editor.Bound(23, 1), 39);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(editor.Bound(S::kSlotBandButton + i), (4 - i) * 11 + 2) << i;
    EXPECT_EQ(editor.Bound(S::kSlotBandGraph, 0), 43);
    EXPECT_EQ(editor.Bound(S::kSlotBandGraph, 6), 3);

    // Touching band handle 1 selects band 3: controllers 26, 27 … in blue.
    editor.Touch(S::kSlotBandGraph, 1);
    EXPECT_EQ(shell->GetSelectedBand(), 1);
    const unsigned long perBand[] = { 8, 18, 9, 19, 10, 20, 11, 21, 12, 22, 13, 14, 15, 24 };
    const long band3[] = { 26, 26, 33, 33, 34, 34, 31, 31, 29, 29, 30, 28, 27, 27 };
    for (std::size_t i = 0; i < std::size(perBand); ++i)
        EXPECT_EQ(editor.Bound(perBand[i]), band3[i]) << perBand[i];
    EXPECT_EQ(shell->GetControl(18)->GetTint().ToQColor(), GetFxHueColor(GFxHueBlue, 0).ToQColor());
    EXPECT_EQ(dynamic_cast<GEdit*>(shell->GetControl(8))->GetTextColor().ToQColor(), GFxBlue.ToQColor());
    // The controls show their new controller: the edit field its text.
    shell->CtrlSetValue(27, -12.0f);
    editor.Tick();
    EXPECT_EQ(shell->GetControl(24)->GetControlPos(), shell->CtrlGetFaderPosition(27));
    // A crossover handle moves its crossover and keeps the selection.
    editor.Touch(S::kSlotBandGraph, GFXGraphMB::kCrossoverKey + 1);
    EXPECT_EQ(shell->GetSelectedBand(), 1);

    // Two bands: the per-band controls show band 2, buttons 28 and 29 are unbound and unusable.
    shell->CtrlSetValue(S::kBands, 2.0f);
    editor.Tick();
    EXPECT_EQ(graph->GetBandCount(), 2);
    EXPECT_EQ(shell->GetSelectedBand(), 0);
    EXPECT_EQ(editor.Bound(8), 15);
    EXPECT_EQ(editor.Bound(S::kSlotBandButton), 24);
    EXPECT_EQ(editor.Bound(S::kSlotBandButton + 1), 13);
    for (unsigned long slot : { S::kSlotBandButton + 2, S::kSlotBandButton + 3 }) {
        EXPECT_EQ(editor.Bound(slot), 0);
        EXPECT_FALSE(shell->GetControl(slot)->IsEnabled());
    }
    EXPECT_EQ(editor.Bound(S::kSlotBandGraph, 0), 21);
    EXPECT_EQ(editor.Bound(S::kSlotBandGraph, 1), 10);
    EXPECT_EQ(editor.Bound(S::kSlotBandGraph, 4), 3);
    EXPECT_EQ(editor.Bound(S::kSlotBandGraph, 5), 0);
    // A band that is off shows its button off.
    shell->CtrlSetValue(13, 0.0f);
    editor.Tick();
    EXPECT_EQ(shell->GetControl(S::kSlotBandButton + 1)->GetControlPos(), 0);
    EXPECT_EQ(shell->GetControl(S::kSlotBandButton)->GetControlPos(), 1);

    // Raising the expander threshold thumb above the compressor threshold thumb moves both.
    GControl* pair = shell->GetControl(23);
    const long compressor = pair->GetControlPos(0);
    ASSERT_TRUE(pair->UserSetPos(1, compressor + 10));
    editor.Tick();
    EXPECT_EQ(shell->CtrlGetFaderPosition(17), compressor + 10);
    EXPECT_EQ(shell->CtrlGetFaderPosition(19), compressor + 10);
    EXPECT_EQ(pair->GetControlPos(0), compressor + 10);
}

TEST(MultibandEditor, CurveCornersAndMeterScale)
{
    Shell shell;
    OpenMultibandEditor editor(*shell);
    // Band 2 of four (index 2 from the lowest): compressor −20 dB 2:1, expander −50 dB 3:1.
    const int band = 2;
    shell->CtrlSetValue(S::Controller(2, S::kCompressorThreshold), -20.0f);
    shell->CtrlSetValue(S::Controller(2, S::kCompressorRatio), 2.0f);
    shell->CtrlSetValue(S::Controller(2, S::kExpanderThreshold), -50.0f);
    shell->CtrlSetValue(S::Controller(2, S::kExpanderRatio), 3.0f);
    editor.Tick();
    const float* corners = shell->GetBandGraph()->GetRatio(band);
    const float expected[6] = { 0.45f, 0.5f, 0.8f, 0.45f, 0.6f, 0.9f };
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(corners[i], expected[i], 2e-3f) << i;
    // The polygon runs through the compressor knee: input −20 dB, output −10 dB.
    const float W = 193.0f, H = 191.0f;
    const GGeoPoint<float> knee { (W - 14.0f) + W / 100.0f * -20.0f, 16.0f + H / 100.0f * 10.0f };
    bool found = false;
    for (const auto& p : shell->GetPolygon(band).GetPoints())
        found = found || (std::fabs(p.x - knee.x) < 0.3f && std::fabs(p.y - knee.y) < 0.3f);
    EXPECT_TRUE(found);
    // Every band in use is drawn, the selected one (the lowest) last.
    EXPECT_EQ(shell->GetCurveGraph()->GetDrawableCount(), 4);
    EXPECT_EQ(shell->GetCurveGraph()->GetDrawable(3), &shell->GetPolygon(0));

    // An expander threshold above the compressor threshold is drawn at the compressor threshold.
    // (The controllers' link keeps them apart, so it is undone here.)
    CCTRLController* expander = shell->GetController(S::Controller(2, S::kExpanderThreshold));
    expander->SetPartner(nullptr, 0);
    expander->SetValue(-5.0f, 0);
    shell->CalcPolygon(band);
    EXPECT_NEAR(corners[1], 0.8f, 2e-3f);

    const struct {
        float dB;
        float pixel;
    } scale[] = { { -3.0f, 67.0f }, { 12.0f, 12.0f }, { 0.0f, 45.0f }, { -60.0f, 188.0f }, { -100.0f, 188.0f },
        { 30.0f, 1.0f }, { -20.0f, 188.0f - 67.0f } };
    CMBMeter meter;
    for (const auto& s : scale) {
        EXPECT_NEAR(S::DBtoPixel(s.dB), s.pixel, 1e-3f) << s.dB;
        if (s.dB < 30.0f) {
            EXPECT_NEAR(meter.DBtoPixel(s.dB), 188.0f - s.pixel, 1e-3f) << s.dB;
        }
    }
    EXPECT_EQ(meter.DBtoPixel(40.0f), 188.0f);
    EXPECT_EQ(meter.MaxPixel(), 188.0f);
}

TEST(MultibandEditor, MetersAndCurvesFollowASignalThatPlays)
{
    Shell shell;
    OpenMultibandEditor editor(*shell);
    // Silence: every band meter is empty in output mode.
    for (int block = 0; block < 4; ++block)
        shell.runner.Run(1024);
    editor.Tick();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(shell->GetMeter(i)->GetValue(), 188) << i;

    // A loud tone in band 1 and a quieter one in band 3, compressed 4:1 in band 1.
    shell->CtrlSetValue(S::Controller(1, S::kCompressorRatio), 4.0f);
    shell->CtrlSetValue(S::Controller(1, S::kCompressorThreshold), -30.0f);
    shell->CtrlSetValue(S::Controller(1, S::kMakeUp), -6.0f);
    const std::vector<float> high = Sine(4096, 14000.0f, 0.7f);
    const std::vector<float> mid = Sine(4096, 300.0f, 0.1f);
    for (int block = 0; block < 8; ++block) {
        for (int c = 0; c < 2; ++c)
            for (std::size_t i = 0; i < 4096; ++i)
                shell.runner.Input(c)[i] = high[i] + mid[i];
        shell.runner.Run(4096);
    }
    editor.Tick();
    const long top = shell->GetMeter(3)->GetValue(); // band 1, the highest
    const long low = shell->GetMeter(0)->GetValue(); // band 4, 20 to 100 Hz
    EXPECT_LT(top, 120);
    EXPECT_LT(shell->GetMeter(1)->GetValue(), low); // band 3 carries the 300 Hz tone
    EXPECT_LT(shell->GetMeter(4)->GetValue(), 100); // the output
    strennic_test::SaveScreenshot(shell->GetRootView()->GetPicture(), "multiband-playing");

    // Gain mode: band 1 shows its gain (make-up included), the others sit at 0 dB.
    // The first read in gain mode reports the smallest gain since the start (the bands fade in
    // from 0); the next one the gain since then.
    shell->GetControl(S::kSlotMeterMode)->UserSetPos(0, 0);
    for (int read = 0; read < 2; ++read) {
        for (int block = 0; block < 2; ++block)
            shell.runner.Run(4096);
        editor.Tick();
    }
    EXPECT_NEAR(shell->GetMeter(0)->GetValue(), S::DBtoPixel(0.0f), 2.0f);
    EXPECT_NE(shell->GetMeter(3)->GetValue(), top);
    EXPECT_NEAR(shell->GetMeter(2)->GetValue(), S::DBtoPixel(0.0f), 2.0f);
    strennic_test::SaveScreenshot(shell->GetRootView()->GetPicture(), "multiband-gain");

    // Three bands: the fourth meter is empty.
    shell->CtrlSetValue(S::kBands, 3.0f);
    shell.runner.Run(4096);
    editor.Tick();
    EXPECT_EQ(shell->GetMeter(3)->GetValue(), 188);
    EXPECT_EQ(shell->GetCurveGraph()->GetDrawableCount(), 3);
}
