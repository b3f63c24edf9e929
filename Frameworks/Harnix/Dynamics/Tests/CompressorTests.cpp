// What the Compressor, Expander and Varnet Compressor shells add to the
// compressor kernel: their parameters, editors and fixed settings.
#include "Harnix/Dynamics/Tests/DynamicsTestSupport.h"
#include "Strennic/Tests/StrennicTestSupport.h"

#include "Harnix/Dynamics/Shells/CCompressorShell.h"
#include "Harnix/Dynamics/Shells/CExpanderShell.h"
#include "Harnix/Dynamics/Shells/CVarnetCompressorShell.h"
#include "Strennic/Controls/GLevelMeter.h"
#include "Strennic/Graphs/GFXGraphLine.h"
#include "Strennic/Views/GBaseView.h"
#include "Strennic/Views/GOffscreenWindow.h"

#include <gtest/gtest.h>

using namespace dynamicstest;

namespace {

// A shell set up for stereo at 44.1 kHz with its editor open offscreen.
template <class Shell> class OpenEditor {
public:
    OpenEditor()
        : runner(std::make_unique<Shell>(), 2)
    {
        strennic_test::StartToolkit();
        EXPECT_EQ(runner.Setup(), 0);
        EXPECT_EQ(shell().OpenEditor(&window, 0), 1);
    }
    ~OpenEditor() { shell().CloseEditor(); }
    Shell& shell() { return static_cast<Shell&>(runner.Effect()); }
    void Idle()
    {
        GEventRecord idle = strennic_test::Idle();
        shell().Event(&idle);
    }

    EffectRunner runner;
    GOffscreenWindow window;
};

// The line of a unity curve: one unit down per step.
long UnityPoint(long step) { return static_cast<long>(-static_cast<float>(step) + 0.5f) - 3; }

} // namespace

TEST(CompressorShell, HostSeesEightParametersAndOutputClipKeepsItsRestoredValue)
{
    EffectRunner runner(std::make_unique<CCompressorShell>(), 1);
    ASSERT_EQ(runner.Setup(), 0);
    CPROCFXPlugIn& shell = runner.Effect();
    EXPECT_EQ(shell.GetNumControllers(), 10);
    EXPECT_EQ(shell.GetNumQuarnelControls(), 9);
    EXPECT_EQ(shell.CtrlGetFlags(CCompressorShell::kOutputClip) & 0x40u, 0x40u);
    float clip = -1.0f;
    shell.CtrlGetValue(CCompressorShell::kOutputClip, clip);
    EXPECT_EQ(clip, 0.0f) << "the preset leaves the output unclipped";

    // A state saved with hard clipping brings it back, and the kernel clips.
    shell.CtrlSetValue(CCompressorShell::kOutputClip, 2.0f);
    shell.CtrlSetValue(CCompressorShell::kRatio, 1.0f);
    shell.CtrlSetValue(CCompressorShell::kAutoGain, 0.0f);
    CPROCPlugIn::SetFeature(1);
    std::vector<unsigned char> chunk(static_cast<std::size_t>(shell.GetSettings(nullptr)));
    shell.GetSettings(chunk.data());
    EffectRunner restored(std::make_unique<CCompressorShell>(), 1);
    ASSERT_EQ(restored.Setup(), 0);
    ASSERT_EQ(restored.Effect().SetSettings(chunk.data(), static_cast<long>(chunk.size()), 0), 1);
    restored.Effect().CtrlGetValue(CCompressorShell::kOutputClip, clip);
    EXPECT_EQ(clip, 2.0f);
    const std::vector<float> out = restored.RunSignal(Constant(44100, 0.5f), 512);
    // The single-precision gain settles within some 1e-4 of unity under a slow release.
    EXPECT_NEAR(out.back(), 7.0f / 12.0f - 1.0f / 768.0f, 1e-4f);
}

TEST(CompressorShell, EditorDrawsTheCurrentCurveAndTheGainReduction)
{
    OpenEditor<CCompressorShell> editor;
    CCompressorShell& shell = editor.shell();
    ASSERT_NE(shell.GetGraph(), nullptr);
    ASSERT_NE(shell.GetMeter(), nullptr);
    // Opening shows the preset's curve at once: -20 dB, 2:1, a full knee, auto gain.
    const std::vector<long>& preset = shell.GetGraph()->GetPoints();
    ASSERT_EQ(preset.size(), 108u);
    EXPECT_EQ(preset[2 + 93], UnityPoint(93)) << "full scale leaves at full scale";
    EXPECT_LT(preset[2 + 56], UnityPoint(56) - 10) << "quieter levels are lifted";

    shell.CtrlSetValue(CCompressorShell::kThreshold, 0.0f);
    shell.CtrlSetValue(CCompressorShell::kRatio, 1.0f);
    shell.CtrlSetValue(CCompressorShell::kSoftknee, 0.0f);
    shell.CtrlSetValue(CCompressorShell::kAutoGain, 0.0f);
    editor.Idle();
    const std::vector<long>& unity = shell.GetGraph()->GetPoints();
    EXPECT_EQ(unity[0], UnityPoint(-3));
    EXPECT_EQ(unity[1], UnityPoint(-2));
    for (long i = 0; i < 94; ++i)
        ASSERT_EQ(unity[static_cast<std::size_t>(2 + i)], UnityPoint(i)) << i;
    for (long j = 0; j < 12; ++j)
        ASSERT_EQ(unity[static_cast<std::size_t>(96 + j)], UnityPoint(94 + j)) << j;

    // The meter: 219 at no reduction, 3 at the scale's end, 219 - 84 at half the amplitude.
    shell.CtrlSetValue(CCompressorShell::kRatio, 2.0f);
    shell.CtrlSetValue(CCompressorShell::kThreshold, -20.0f);
    shell.CtrlSetValue(CCompressorShell::kRelease, 2000.0f);
    editor.runner.RunSignal(Constant(64, 0.01f), 64);
    editor.Idle();
    EXPECT_EQ(shell.GetMeter()->GetValue(), 3) << "the gain starts from silence after set-up";
    // Each read holds the deepest gain since the last one: settle, read, then measure a block.
    auto settledMeter = [&](float level) {
        editor.runner.RunSignal(Constant(8192, level), 512);
        editor.Idle();
        editor.runner.RunSignal(Constant(512, level), 512);
        editor.Idle();
        return shell.GetMeter()->GetValue();
    };
    shell.CtrlSetValue(CCompressorShell::kRelease, 2.0f);
    EXPECT_EQ(settledMeter(0.01f), 219);
    // 2:1 from -20 dB: a key of 0.4 (12 dB above) leaves at half the gain, -6.02 dB.
    EXPECT_NEAR(settledMeter(0.4f), 219 - 84, 1);
    strennic_test::SaveScreenshot(shell.GetRootView()->GetPicture(), "compressor-reducing");
}

TEST(ExpanderShell, RaisesTheGainAboveTheThresholdAndRedrawsAtTheNextIdleTick)
{
    OpenEditor<CExpanderShell> editor;
    CExpanderShell& shell = editor.shell();
    // Ratio 0.5 from -20 dB without a knee: above the threshold the output rises 1.5 dB per dB.
    shell.CtrlSetValue(CExpanderShell::kRatio, 0.5f);
    shell.CtrlSetValue(CExpanderShell::kSoftknee, 0.0f);
    shell.CtrlSetValue(CExpanderShell::kAutoGain, 0.0f);
    shell.CtrlSetValue(CExpanderShell::kGain, 0.0f);
    shell.CtrlSetValue(CExpanderShell::kRelease, 2.0f);
    shell.CtrlSetValue(CExpanderShell::kOutputClip, 0.0f);
    auto levelOut = [&](float level) { return Decibels(editor.runner.RunSignal(Constant(22050, level), 512).back()); };
    EXPECT_NEAR(levelOut(0.1f) - Decibels(0.1), 0.0, 0.1) << "at the threshold";
    EXPECT_NEAR(levelOut(1.0f) - levelOut(0.316228f), 1.5 * 10.0, 0.3);
    // With auto gain full scale leaves at full scale.
    shell.CtrlSetValue(CExpanderShell::kAutoGain, 1.0f);
    EXPECT_NEAR(levelOut(1.0f), 0.0, 0.1);

    // A move shows in the graph at the next idle tick, not at once.
    editor.Idle();
    const std::vector<long> before = shell.GetGraph()->GetPoints();
    shell.CtrlSetValue(CExpanderShell::kRatio, 1.0f);
    shell.OnSync(CExpanderShell::kRatio, 0);
    EXPECT_EQ(shell.GetGraph()->GetPoints(), before);
    editor.Idle();
    for (long i = 0; i < 94; ++i)
        ASSERT_EQ(shell.GetGraph()->GetPoints()[static_cast<std::size_t>(2 + i)], UnityPoint(i))
            << "ratio 1 with auto gain: unity, " << i;
}

TEST(VarnetCompressorShell, FixesKneeAndAutoGainAndKeysOnItself)
{
    EffectRunner runner(std::make_unique<CVarnetCompressorShell>(), 1);
    ASSERT_EQ(runner.Setup(), 0);
    CPROCFXPlugIn& shell = runner.Effect();
    auto& kernel = *static_cast<CVarnetCompressorShell&>(shell).GetKernel();
    runner.Run(64);
    // A full knee: the curve leaves unity at (1 - 1/R)/2 of the threshold level.
    EXPECT_NEAR(kernel.Curve().CurveStart(), 0.1f * (1.0f - 1.0f / 2.0f) / 2.0f, 1e-7f);
    // Auto gain: full scale leaves at full scale, keyed on the input itself.
    EXPECT_NEAR(Peak(runner.RunSignal(Sine(44100, 200.0f, 1.0f), 512), 22050), 1.0f, 0.02f);

    shell.CtrlSetValue(CVarnetCompressorShell::kRatio, 1.0f);
    const std::vector<float> in = Sine(44100, 300.0f, 0.3f);
    const std::vector<float> out = runner.RunSignal(in, 512);
    for (std::size_t i = 22050; i < in.size(); ++i)
        ASSERT_NEAR(out[i], in[i], 1e-4f * 0.3f) << "ratio 1 changes no level, frame " << i;
    EXPECT_EQ(runner.Effect().GetRegionGate(), 0) << "it keeps no region gate";
}
