// The compact reverbs' shells: the Varnet Verb's modulation reaching its
// kernel, the Selkan's fixed filters, refused layouts, and both shells through
// the shared effect suite.
#include "Harnix/Reverb/Tests/GatedCompactTestSupport.h"

#include "Harnix/Controllers/CCTRLController.h"
#include "Harnix/DSP/KernelMath.h"
#include "Harnix/Reverb/CVarnetVerb.h"
#include "Harnix/Reverb/Shells/CBrindelShell.h"
#include "Harnix/Reverb/Shells/CSelkanShell.h"
#include "Harnix/Reverb/Shells/CVarnetVerbShell.h"

#include <sstream>

// Each probe names a controller, a fader position and the text expected there. Pre Delay reads
// "50" at its break, position 50, and "200" at its top, 125; the Selkan's Density/Time reads "25"
// one step up out of four.
INSTANTIATE_TEST_SUITE_P(VarnetVerb, EffectSuite,
    testing::Values(
        EffectUnderTest {
            .label = "VarnetVerb",
            .description = &CVarnetVerbShell::Description(),
            .create = [] { return std::make_unique<CVarnetVerbShell>(); },
            .editor = &CVarnetVerbShell::Editor(),
            .probes = { { 2, 50, "50" }, { 2, 125, "200" }, { 10, 35, "180" } },
        },
        EffectUnderTest {
            .label = "Selkan",
            .description = &CSelkanShell::Description(),
            .create = [] { return std::make_unique<CSelkanShell>(); },
            .probes = { { 5, 1, "25" }, { 5, 4, "100" } },
        }),
    EffectSuiteName);

namespace {

using gatedcompact::kRate;

} // namespace

TEST(VarnetVerbShell, ModulationReachesTheKernelFromControlsPresetsStatesAndRateChanges)
{
    EffectRunner runner(std::make_unique<CVarnetVerbShell>(), 2);
    ASSERT_EQ(runner.Setup(), 0);
    auto& shell = static_cast<CVarnetVerbShell&>(runner.Effect());
    // The reference is read again after the preset and the rate change below, so the shell has to
    // keep this one kernel object throughout.
    CVarnetVerb& kernel = *shell.GetKernel();
    // Controllers 7 to 10 have no control in the editor.
    for (int i = CVarnetVerbShell::kMix; i <= CVarnetVerbShell::kModulationPhase; ++i)
        EXPECT_EQ((shell.GetController(i)->GetFlags() & 0x40) != 0, i >= CVarnetVerbShell::kDensityTime) << i;

    // A control move reaches the kernel at once.
    shell.CtrlSetValue(CVarnetVerbShell::kModulationInt, 0.5f);
    // The depth is 200 times the intensity, so 0.5 gives 100.
    EXPECT_FLOAT_EQ(kernel.ModulationDepth(), 100.0f);
    shell.CtrlSetValue(CVarnetVerbShell::kModulationRate, 10.0f);
    // The oscillator's phase runs from -1 to 1, two units per cycle, so 10 Hz advances it by 2 *
    // 10 / 44100 per sample.
    EXPECT_NEAR(kernel.PhaseIncrement(), 20.0f / kRate, 1e-7f);
    shell.CtrlSetValue(CVarnetVerbShell::kModulationPhase, 90.0f);
    // A phase unit is half a cycle, 180 degrees, so 90 degrees give 0.5.
    EXPECT_FLOAT_EQ(kernel.PhaseOffset(), 0.5f);

    // A restored state, into a new instance, brings its modulation along.
    CPROCPlugIn::SetFeature(1);
    // Called with a null pointer, GetSettings returns the size to allocate; the second call fills
    // the buffer.
    std::vector<unsigned char> chunk(static_cast<std::size_t>(shell.GetSettings(nullptr)));
    shell.GetSettings(chunk.data());
    EffectRunner restored(std::make_unique<CVarnetVerbShell>(), 2);
    ASSERT_EQ(restored.Setup(), 0);
    // Success is 1 here, whereas Setup reports it as 0.
    ASSERT_EQ(restored.Effect().SetSettings(chunk.data(), static_cast<long>(chunk.size()), 0), 1);
    restored.Run(64);
    const CVarnetVerb& other = *static_cast<CVarnetVerbShell&>(restored.Effect()).GetKernel();
    EXPECT_FLOAT_EQ(other.ModulationDepth(), 100.0f);
    EXPECT_FLOAT_EQ(other.PhaseOffset(), 0.5f);

    // The preset brings intensity 0 back; a new rate gives the same rate in hertz.
    shell.RecallPreset(0);
    runner.Run(64);
    EXPECT_EQ(kernel.ModulationDepth(), 0.0f);
    // Set again after the preset, which may have replaced the earlier 10 Hz, so that the increment
    // after the rate change has a known expected value.
    shell.CtrlSetValue(CVarnetVerbShell::kModulationRate, 10.0f);
    runner.ChangeRate(96000.0f);
    runner.Run(64);
    EXPECT_NEAR(kernel.PhaseIncrement(), 20.0f / 96000.0f, 1e-7f);
    // Twice the 131072 samples the line has at 44100 Hz.
    EXPECT_EQ(kernel.LineLength(), 262144);

    // Reflectivity above 90 % makes the tail endless for the host.
    shell.CtrlSetValue(CVarnetVerbShell::kReflectivity, 95.0f);
    runner.Run(64);
    EXPECT_EQ(shell.GetRegionGate(), CVarnetVerb::kEndlessTail);
}

TEST(SelkanShell, ReverberatesEachChannelWithFixedFiltersAndNoModulation)
{
    EffectRunner runner(std::make_unique<CSelkanShell>(), 2);
    ASSERT_EQ(runner.Setup(), 0);
    auto& shell = static_cast<CSelkanShell&>(runner.Effect());
    // Density/Time has four steps: 0, 25, 50, 75 and 100 %.
    EXPECT_EQ(shell.CtrlGetRange(CSelkanShell::kDensityTime), 4);
    for (int p = 0; p <= 4; ++p) {
        // Starts outside the range, so a mapping that leaves it unwritten fails even at position
        // 0, where the expected value is 0.
        float value = -1.0f;
        shell.CtrlMapFaderPosToValue(CSelkanShell::kDensityTime, p, value);
        EXPECT_EQ(value, 25.0f * float(p));
    }
    // With every room controller at its top, the corners checked below must still be the fixed
    // ones; the size of 200 set here also enters the tap check.
    for (int i = 1; i <= 5; ++i)
        shell.CtrlSetFaderPosition(i, shell.CtrlGetRange(i), 1);
    runner.Run(64);
    const CVarnetVerb& kernel = *shell.GetKernel();
    EXPECT_EQ(kernel.HighCutCoefficient(), harnix::CornerCoefficient(2500.0f, kRate));
    EXPECT_EQ(kernel.LowCutCoefficient(), harnix::CornerCoefficient(300.0f, kRate));
    EXPECT_EQ(kernel.PhaseIncrement(), 0.0f);
    EXPECT_EQ(kernel.ModulationDepth(), 0.0f);
    // The pre-delay offset is common to both taps and cancels. At size 200 the left tap lies at
    // 22050 samples and the right, 1 % longer, at 22270.5, so the truncated difference is 220.
    EXPECT_EQ(kernel.OutputTap(1, 0) - kernel.OutputTap(0, 0), static_cast<long>(250 * 0.01 * 1e-5 * 44100 * 200));

    // Each channel reverberates on its own: an impulse on the left leaves the right silent.
    runner.Rewind();
    std::fill(runner.Input(0).begin(), runner.Input(0).end(), 0.0f);
    std::fill(runner.Input(1).begin(), runner.Input(1).end(), 0.0f);
    runner.Input(0)[0] = 1.0f;
    double left = 0.0, right = 0.0;
    // 40 blocks make 40960 samples, well past the 8820 samples of the 200 ms pre-delay set above,
    // so the reverberation has time to arrive.
    for (int block = 0; block < 40; ++block) {
        runner.Run(1024);
        // Without this the impulse would be fed again at the start of each block.
        runner.Input(0)[0] = 0.0f;
        for (long i = 0; i < 1024; ++i) {
            // Magnitudes are summed so that positive and negative samples cannot cancel and hide a
            // signal.
            left += std::fabs(runner.Output(0)[static_cast<std::size_t>(i)]);
            right += std::fabs(runner.Output(1)[static_cast<std::size_t>(i)]);
        }
    }
    EXPECT_GT(left, 1.0);
    EXPECT_LT(right, 1e-3);
}
TEST(ReverbShells, ARefusedLayoutIsReportedAndLeavesTheOutputUntouched)
{
    std::unique_ptr<CPROCFXPlugIn> shells[]
        = { std::make_unique<CBrindelShell>(), std::make_unique<CVarnetVerbShell>(), std::make_unique<CSelkanShell>() };
    for (auto& shell : shells) {
        SCOPED_TRACE(shell->GetLongName());
        EXPECT_EQ(shell->SupportsIOConfig(2, 1), 0);
        shell->SetIO(2, 1);
        shell->SetSamplerate(kRate);
        EXPECT_EQ(shell->Setup(), -1002);
        // The outputs start at 0.5 so that either silence or the passed input written over them
        // would show.
        std::vector<float> input = gatedcompact::Noise(256), left(256, 0.5f), right(256, 0.5f);
        SDXfer in[4] = { EffectRunner::Descriptor(input.data(), 256), EffectRunner::Descriptor(input.data(), 256) };
        // Both buffers are offered although the layout has one output, so a write to the second is
        // caught too.
        SDXfer out[2] = { EffectRunner::Descriptor(left.data(), 256), EffectRunner::Descriptor(right.data(), 256) };
        shell->SetActProcessSize(256);
        // Run in spite of the failed Setup, after which the shell must write nothing.
        shell->Execute(in, out);
        EXPECT_EQ(left, std::vector<float>(256, 0.5f));
        EXPECT_EQ(right, std::vector<float>(256, 0.5f));
    }
}
