// The gate kernel of the Noise Gate and the Varnet Gate: its gate, hold,
// look-ahead, side-chain filters and monitor. It links the effects' core alone, as a program that renders effects does.
#include "Harnix/Dynamics/Tests/DynamicsTestSupport.h"

#include "Harnix/DSP/InputGuard.h"
#include "Harnix/Dynamics/CNoisegate.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

using namespace dynamicstest;

namespace {

// The gate's arguments in the kernel's order, starting from a plain gate that keys on its input.
struct GateSettings {
    // -20 dB is an amplitude of 10^(-20/20) = 0.1, the level the keys and inputs in the tests
    // below are chosen around.
    float threshold = -20.0f;
    float hysteresis = 0.0f;
    // A closed gate multiplies by 10^(-100/20) = 1e-5, so shut is a very small gain and not exact
    // silence.
    float reduction = -100.0f;
    float attack = 0.0f;
    float hold = 0.0f;
    float release = 0.0f;
    // 20 kHz here and 20 Hz below are the settings at which the key filters drop out, so by
    // default the detector works on the unfiltered key.
    float keyHighCut = 20000.0f;
    float keyLowCut = 20.0f;
    float lookahead = 0.0f;
    float monitor = 0.0f;
    float rate = kRate;

    // Passes the kernel's status on: 0 when the settings were taken as given, kClamped when one
    // was pulled into range. All eleven arguments are floats, so the compiler won't notice two
    // that are swapped.
    long ApplyTo(CNoisegate& gate) const
    {
        return gate.Coefficients(
            threshold, hysteresis, reduction, attack, hold, release, keyHighCut, keyLowCut, lookahead, monitor, rate);
    }
};

// A mono gate keyed by key (its own input when key is empty), set up and configured.
class MonoGate {
public:
    // Set-up comes first because the coefficients are applied to a prepared kernel. The status of
    // ApplyTo is dropped on purpose here: a test may pass an out-of-range setting and check the
    // clamp itself.
    explicit MonoGate(const GateSettings& settings)
    {
        EXPECT_EQ(gate.Setup(1, 1, settings.rate), 0);
        gate.SetKeyInput(2);
        settings.ApplyTo(gate);
    }
    // The kernel keeps its envelope, gate state and gain between calls, so a test can play a
    // signal in several runs. position is then the number of frames already played, such as 256
    // and then 260 after a run of 4. A key that is given should be as long as the input.
    std::vector<float> Run(std::vector<float> input, std::vector<float> key = {}, long position = 0)
    {
        std::vector<float> output(input.size());
        // An empty key becomes a default SDXfer in the second slot, which makes the gate listen to
        // its main input.
        SDXfer in[2] = { Channel(input), key.empty() ? SDXfer {} : Channel(key) };
        SDXfer out[1] = { Channel(output) };
        EXPECT_EQ(gate.Process(in, out, position), static_cast<long>(input.size()));
        return output;
    }

    // Public, so that tests can read the channel record and apply new settings between runs.
    CNoisegate gate;
};

} // namespace

TEST(NoiseGateKernel, SetupRefusesOtherChannelCountsAndSizesItsRing)
{
    CNoisegate gate;
    SDXfer none[4] {};
    EXPECT_EQ(gate.OnProcess(none, none), 0) << "nothing happens before set-up";
    EXPECT_EQ(gate.Setup(3, 3, kRate), CNoisegate::kErrInputs);
    EXPECT_EQ(gate.Setup(2, 1, kRate), CNoisegate::kErrOutputs);
    EXPECT_EQ(gate.Setup(1, 1, kRate), 0);
    EXPECT_EQ(gate.RingLength(), 8192);
    // Set-up may be repeated on the same kernel, and the ring is sized anew for the rate. The
    // longest look-ahead, 20 ms, is 1920 frames at 96 kHz.
    EXPECT_EQ(gate.Setup(2, 2, 96000.0f), 0);
    EXPECT_EQ(gate.RingLength(), 16384);
    // Below 40 kHz the ring still holds the longest look-ahead at the highest rate.
    EXPECT_EQ(gate.Setup(1, 1, 11025.0f), 0);
    EXPECT_EQ(gate.RingLength(), 4096);
}

TEST(NoiseGateKernel, CoefficientsClampEachArgumentAndSaySo)
{
    CNoisegate gate;
    ASSERT_EQ(gate.Setup(1, 1, kRate), 0);
    EXPECT_EQ(GateSettings {}.ApplyTo(gate), 0);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int argument = 0; argument < 11; ++argument) {
        // Declared inside the loop, so each round starts from values that are in range and spoils
        // just one. If a base value were out of range, kClamped would prove nothing about the
        // argument under test.
        float values[11] = { -20, -3, -100, 1, 0, 3, 20000, 20, 0, 0, kRate };
        const float outside[11] = { 5, -101, 121, 101, 1001, 301, 20001, 19, 21, 2, 10000 };
        // NaN needs its own check because every ordered comparison with it is false, so a plain
        // range test can let it through.
        for (float bad : { outside[argument], nan }) {
            values[argument] = bad;
            EXPECT_EQ(gate.Coefficients(values[0], values[1], values[2], values[3], values[4], values[5], values[6],
                          values[7], values[8], values[9], values[10]),
                CNoisegate::kClamped)
                << "argument " << argument << " at " << bad;
        }
    }
}

TEST(NoiseGateKernel, GainFollowsTheKeyWithAttackHoldAndRelease)
{
    // Main input 1.0 everywhere, so the output is the gain; the key crosses a threshold of 0.1.
    const float closed = std::pow(10.0f, -100.0f / 20.0f);
    std::vector<float> key(400, 0.0f);
    for (std::size_t i = 100; i < 400; ++i)
        key[i] = 0.5f;
    {
        SCOPED_TRACE("attack 0 ms: the gain jumps in the frame the envelope crosses");
        MonoGate gate(GateSettings {});
        const std::vector<float> out = gate.Run(std::vector<float>(400, 1.0f), key);
        EXPECT_NEAR(out[99], closed, 1e-9f);
        // With an input of 1.0 the kernel's added 1e-10 is lost in float rounding, so the gain can
        // be compared with 1 directly.
        EXPECT_FLOAT_EQ(out[100], 1.0f);
    }
    {
        SCOPED_TRACE("hold 0 ms: after opening, the threshold is not tested for two frames");
        // Just above the threshold for one frame: the decaying envelope is below it in the next.
        std::vector<float> blip(20, 0.0f);
        // 0.1001 against a threshold of 0.1: the gate opens in frame 5, stays open untested
        // through frames 6 and 7, and is shut in frame 8. With a release of 0 ms the gain drops in
        // that one frame.
        blip[5] = 0.1f * 1.001f;
        MonoGate gate(GateSettings {});
        const std::vector<float> out = gate.Run(std::vector<float>(20, 1.0f), blip);
        EXPECT_FLOAT_EQ(out[5], 1.0f);
        EXPECT_FLOAT_EQ(out[6], 1.0f);
        EXPECT_FLOAT_EQ(out[7], 1.0f);
        EXPECT_NEAR(out[8], closed, 1e-7f);
    }
    {
        SCOPED_TRACE("the release follows its control to 300 ms and holds there");
        GateSettings beyond, top, shorter;
        beyond.release = 400.0f;
        top.release = 300.0f;
        shorter.release = 100.0f;
        std::vector<float> burst(20000, 0.0f);
        std::fill(burst.begin() + 100, burst.begin() + 200, 0.5f);
        const std::vector<float> input(20000, 1.0f);
        MonoGate a(beyond);
        MonoGate b(top);
        MonoGate c(shorter);
        const auto atTop = b.Run(input, burst);
        // Compared sample for sample: 400 ms has to behave exactly as 300 ms does.
        EXPECT_EQ(a.Run(input, burst), atTop);
        // The 100 ms run shows that the release reaches this output at all; without it the
        // equality above could hold for a control that does nothing.
        EXPECT_NE(c.Run(input, burst), atTop);
        EXPECT_EQ(top.ApplyTo(b.gate), 0);
        EXPECT_EQ(beyond.ApplyTo(a.gate), CNoisegate::kClamped);
    }
}

TEST(NoiseGateKernel, ReductionZeroPassesAndAPositiveReductionDucks)
{
    const std::vector<float> noise = Sine(4096, 440.0f, 0.8f);
    // The sine peaks at 0.8, so it is over the threshold at -100 and -20 dB and under it at 0 dB.
    // A reduction of 0 dB is a gain of 1 whether the gate is open or shut.
    for (float threshold : { -100.0f, -20.0f, 0.0f }) {
        GateSettings settings;
        settings.threshold = threshold;
        settings.reduction = 0.0f;
        MonoGate gate(settings);
        const std::vector<float> out = gate.Run(noise);
        for (std::size_t i = 0; i < out.size(); ++i)
            ASSERT_FLOAT_EQ(out[i], noise[i] + 1e-10f) << "threshold " << threshold << ", frame " << i;
    }

    GateSettings ducker;
    // A positive reduction turns the gate round: the attenuation applies while the key is above
    // the threshold, so the gain goes from 1 to 10^(-20/20) = 0.1.
    ducker.reduction = 20.0f;
    std::vector<float> key(2000, 0.0f);
    std::fill(key.begin() + 1000, key.end(), 0.5f);
    MonoGate gate(ducker);
    const std::vector<float> out = gate.Run(std::vector<float>(2000, 1.0f), key);
    EXPECT_FLOAT_EQ(out[999], 1.0f) << "a key below the threshold leaves the signal alone";
    EXPECT_NEAR(20.0f * std::log10(out[1999]), -20.0f, 1e-4f) << "a key above it attenuates by 20 dB";
}

TEST(NoiseGateKernel, MonitorPlaysTheFilteredKey)
{
    {
        SCOPED_TRACE("at 20 Hz and 20 kHz the filters are off entirely");
        GateSettings settings;
        settings.monitor = 1.0f;
        const std::vector<float> key = Sine(1000, 3000.0f);
        MonoGate gate(settings);
        // The main input is a constant 0.3, so any of it leaking into the monitor would show
        // against the key.
        const std::vector<float> out = gate.Run(std::vector<float>(1000, 0.3f), key);
        for (std::size_t i = 0; i < out.size(); ++i)
            ASSERT_FLOAT_EQ(out[i], key[i] + 1e-10f);
    }
    {
        SCOPED_TRACE("stereo monitors the average of its keys");
        CNoisegate gate;
        ASSERT_EQ(gate.Setup(2, 2, kRate), 0);
        gate.SetKeyInput(2);
        GateSettings settings;
        settings.monitor = 1.0f;
        settings.ApplyTo(gate);
        std::vector<float> left(64, 0.25f), right(64, 0.75f), keyL = Sine(64, 500.0f), keyR(64, 0.5f);
        std::vector<float> outL(64), outR(64);
        // The main channels come first and their keys follow in the same order.
        SDXfer in[4] = { Channel(left), Channel(right), Channel(keyL), Channel(keyR) };
        SDXfer out[2] = { Channel(outL), Channel(outR) };
        gate.Process(in, out, 0);
        for (std::size_t i = 0; i < 64; ++i) {
            // The 1e-10 is added once to the sum of both keys and is halved with it.
            ASSERT_FLOAT_EQ(outL[i], (keyL[i] + keyR[i] + 1e-10f) * 0.5f);
            ASSERT_FLOAT_EQ(outR[i], outL[i]);
        }
    }
    // Each side-chain filter is 3 dB down at its frequency; an octave into its pass band it is nearly flat.
    struct Case {
        // -3.01 dB is 20·log10(1/√2), the level at the cut-off itself. The pass-band probes are
        // 250 Hz under a 1000 Hz high cut and 4000 Hz over a 500 Hz low cut.
        float highCut, lowCut, frequency, expectedDb, tolerance;
    };
    for (const Case& c :
        { Case { 1000.0f, 20.0f, 1000.0f, -3.01f, 0.05f }, Case { 1000.0f, 20.0f, 250.0f, -0.2f, 0.2f },
            Case { 20000.0f, 500.0f, 500.0f, -3.01f, 0.05f }, Case { 20000.0f, 500.0f, 4000.0f, -0.1f, 0.1f } }) {
        SCOPED_TRACE(c.frequency);
        GateSettings settings;
        settings.monitor = 1.0f;
        settings.keyHighCut = c.highCut;
        settings.keyLowCut = c.lowCut;
        MonoGate gate(settings);
        const std::vector<float> out = gate.Run(std::vector<float>(44100, 0.0f), Sine(44100, c.frequency, 1.0f));
        // The key has amplitude 1, so its peak in decibels is the filter's gain. The first half
        // second is left out to let the filter settle.
        EXPECT_NEAR(20.0f * std::log10(Peak(out, 22050)), c.expectedDb, c.tolerance);
    }
}

TEST(NoiseGateKernel, StereoWithoutKeysListensToItsInputs)
{
    // The left peak of 0.05 is under the 0.1 threshold and the right one of 0.4 is over it, so
    // only the right channel can open the gate.
    const std::vector<float> left = Sine(2048, 300.0f, 0.05f), right = Sine(2048, 700.0f, 0.4f);
    auto run = [&](bool keysGiven) {
        CNoisegate gate;
        EXPECT_EQ(gate.Setup(2, 2, kRate), 0);
        gate.SetKeyInput(2);
        GateSettings {}.ApplyTo(gate);
        std::vector<float> l = left, r = right, outL(2048), outR(2048);
        SDXfer in[4]
            = { Channel(l), Channel(r), keysGiven ? Channel(l) : SDXfer {}, keysGiven ? Channel(r) : SDXfer {} };
        SDXfer out[2] = { Channel(outL), Channel(outR) };
        gate.Process(in, out, 0);
        return std::make_pair(outL, outR);
    };
    const auto withoutKeys = run(false);
    // Handing the inputs over as keys has to give the same samples as giving no keys.
    EXPECT_EQ(withoutKeys, run(true));
    // The quiet left channel opens with the loud right one: both share one gate.
    EXPECT_GT(Peak(withoutKeys.first, 1024), 0.04f);
}

TEST(NoiseGateKernel, ANewThresholdClosesTheGateAtTheNextBlock)
{
    // The main input is 1.0 and the key falls silent, so the output is the gain of a gate left open.
    const std::vector<float> ones(4, 1.0f), silence(4, 0.0f);
    MonoGate gate(GateSettings {});
    // Keyed on itself at 0.5, above 0.1, the gate is open when this run ends, and that state
    // carries over into the runs below.
    gate.Run(std::vector<float>(256, 0.5f));
    ASSERT_EQ(gate.gate.Record(0)->open, 1);

    GateSettings slower;
    slower.attack = 20.0f;
    slower.ApplyTo(gate.gate);
    EXPECT_FLOAT_EQ(gate.Run(ones, silence, 256)[0], 1.0f) << "other changes leave it open";

    // Copied from slower, so the threshold is the only setting that changes. -3 dB is about 0.708,
    // above the 0.5 the key had reached.
    GateSettings higher = slower;
    higher.threshold = -3.0f;
    higher.ApplyTo(gate.gate);
    EXPECT_NEAR(gate.Run(ones, silence, 260)[0], 1e-5f, 1e-9f) << "a new threshold closes it";
}

TEST(NoiseGateKernel, TheLoudestSamplesLeaveTheGateWorking)
{
    // The loudest samples the shell lets through open the gate, which closes again as usual.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float bad : { nan, std::numeric_limits<float>::infinity(), 1e38f, 100.0f }) {
        SCOPED_TRACE(bad);
        GateSettings settings;
        settings.release = 10.0f;
        MonoGate gate(settings);
        // The kernel is given what Bounded returns, not the raw value, just as it would be behind
        // a shell.
        std::vector<float> input(64, InputGuard::Bounded(bad));
        gate.Run(input);
        // One second at 0.001, or -60 dB, is far below the threshold and much longer than the 10
        // ms release, so an envelope that recovers has time to fall.
        std::vector<float> quiet(44100, 0.001f);
        gate.Run(quiet, {}, 64);
        EXPECT_EQ(gate.gate.Record(0)->open, 0);
        const std::vector<float> out = gate.Run(std::vector<float>(64, 0.5f), {}, 44164);
        EXPECT_FLOAT_EQ(out[63], 0.5f + 1e-10f) << "the gate opens again";
    }
}

TEST(NoiseGateKernel, LookaheadDelaysTheSignalWhileTheDetectorSeesItUndelayed)
{
    GateSettings settings;
    settings.lookahead = 10.0f;
    MonoGate gate(settings);
    // 10 ms at 44.1 kHz is 441 frames, and the region gate is twice that.
    EXPECT_EQ(gate.gate.RegionGate(), 882);
    std::vector<float> input(3000, 0.0f);
    std::fill(input.begin() + 1000, input.end(), 0.5f);
    const std::vector<float> out = gate.Run(input);
    // The gate opened at frame 1000 on the undelayed signal; the step itself comes out 441 frames later.
    EXPECT_NEAR(out[1440], 0.0f, 1e-6f);
    // Output frame 1441 carries input frame 1000, the first of the step. It is already at full
    // level because the gate had opened by then.
    EXPECT_FLOAT_EQ(out[1441], 0.5f + 1e-10f);
    EXPECT_FLOAT_EQ(gate.gate.Record(0)->gain, 1.0f);
}
