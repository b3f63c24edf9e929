// The gate's look-ahead as the shell reports it, and what the Noise Gate and
// Varnet Gate shells add to their kernel (whose other tests are
// NoiseGateKernelTests').
#include "Harnix/Dynamics/Tests/DynamicsTestSupport.h"

#include "Harnix/DSP/InputGuard.h"
#include "Harnix/Dynamics/CNoisegate.h"
#include "Harnix/Dynamics/CNoisegateShell.h"
#include "Harnix/Dynamics/CVarnetgateShell.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

using namespace dynamicstest;

namespace {

// The gate's arguments in the kernel's order, starting from a plain gate that keys on its input.
struct GateSettings {
    float threshold = -20.0f;
    float hysteresis = 0.0f;
    float reduction = -100.0f;
    float attack = 0.0f;
    float hold = 0.0f;
    float release = 0.0f;
    float keyHighCut = 20000.0f;
    float keyLowCut = 20.0f;
    float lookahead = 0.0f;
    float monitor = 0.0f;
    float rate = kRate;

    long ApplyTo(CNoisegate& gate) const
    {
        return gate.Coefficients(
            threshold, hysteresis, reduction, attack, hold, release, keyHighCut, keyLowCut, lookahead, monitor, rate);
    }
};

// A mono gate keyed by key (its own input when key is empty), set up and configured.
class MonoGate {
public:
    explicit MonoGate(const GateSettings& settings)
    {
        EXPECT_EQ(gate.Setup(1, 1, settings.rate), 0);
        gate.SetKeyInput(2);
        settings.ApplyTo(gate);
    }
    std::vector<float> Run(std::vector<float> input, std::vector<float> key = {}, long position = 0)
    {
        std::vector<float> output(input.size());
        SDXfer in[2] = { Channel(input), key.empty() ? SDXfer {} : Channel(key) };
        SDXfer out[1] = { Channel(output) };
        EXPECT_EQ(gate.Process(in, out, position), static_cast<long>(input.size()));
        return output;
    }

    CNoisegate gate;
};

} // namespace

TEST(NoiseGateKernel, LookaheadDelaysTheSignalWhileTheDetectorSeesItUndelayed)
{
    GateSettings settings;
    settings.lookahead = 10.0f;
    MonoGate gate(settings);
    EXPECT_EQ(gate.gate.RegionGate(), 882);
    std::vector<float> input(3000, 0.0f);
    std::fill(input.begin() + 1000, input.end(), 0.5f);
    const std::vector<float> out = gate.Run(input);
    // The gate opened at frame 1000 on the undelayed signal; the step itself comes out 441 frames later.
    EXPECT_NEAR(out[1440], 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(out[1441], 0.5f + 1e-10f);
    EXPECT_FLOAT_EQ(gate.gate.Record(0)->gain, 1.0f);

    EffectRunner shell(std::make_unique<CNoisegateShell>(), 2);
    EXPECT_EQ(shell.Effect().GetProcessDelay(), 0) << "no latency before the first controller change";
    ASSERT_EQ(shell.Setup(), 0);
    shell.Effect().CtrlSetValue(CNoisegateShell::kLookahead, 10.0f);
    shell.Run(64);
    EXPECT_EQ(shell.Effect().GetProcessDelay(), 441);
    EXPECT_EQ(shell.Effect().GetRegionGate(), 882);
}

TEST(VarnetGateShell, DelaysByItsLookaheadAndReportsIt)
{
    // The fixed gate: hysteresis -3 dB, reduction -100 dB, no side-chain filters, no monitor.
    EffectRunner runner(std::make_unique<CVarnetgateShell>(), 1);
    ASSERT_EQ(runner.Setup(), 0);
    CPROCFXPlugIn& shell = runner.Effect();
    shell.CtrlSetValue(CVarnetgateShell::kLookahead, 20.0f);
    shell.CtrlSetValue(CVarnetgateShell::kAttack, 0.0f);
    std::vector<float> step(4000, 0.0f);
    std::fill(step.begin() + 1000, step.end(), 0.5f);
    const std::vector<float> out = runner.RunSignal(step, 512);
    // The output lags by 882 frames, and a host is told so: the gate delays as it reports.
    EXPECT_EQ(shell.GetProcessDelay(), 882);
    EXPECT_EQ(shell.GetRegionGate(), 1764);
    EXPECT_NEAR(out[1881], 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(out[1882], 0.5f + 1e-10f);
    // Keyed on itself without a key, the gate is shut on silence: 10^(-100/20).
    EXPECT_NEAR(runner.RunSignal(std::vector<float>(44100, 0.001f), 512).back(), 0.001f * 1e-5f, 1e-9f);
}
