// The envelope shaper's kernel: unity with both gains at 0, transients raised
// or softened, sustain lowered, nothing below the threshold, the look-ahead and
// its region gate. It links the effects' core alone.
#include "Harnix/Dynamics/Tests/DynamicsTestSupport.h"

#include "Harnix/Dynamics/CTorvelle.h"

using namespace dynamicstest;

namespace {

struct Shaping {
    float attackTime = 20.0f, releaseTime = 200.0f, attackGain = 0.0f, releaseGain = 0.0f, threshold = -100.0f,
          lookahead = 0.0f, output = 0.0f;
};

std::unique_ptr<CTorvelle> Shaper(const Shaping& s, long channels = 1)
{
    auto kernel = std::make_unique<CTorvelle>();
    EXPECT_EQ(kernel->Setup(channels, channels, kRate), 0);
    EXPECT_EQ(kernel->Coefficients(
                  s.attackTime, s.releaseTime, s.attackGain, s.releaseGain, s.threshold, s.lookahead, s.output, kRate),
        0);
    return kernel;
}

// Silence, then a 1 kHz tone at 0.5 for 100 ms that then decays by 20 dB in every 100 ms.
std::vector<float> Burst()
{
    std::vector<float> signal(4410, 0.0f);
    std::vector<float> tone = Sine(4410 * 3, 1000.0f, 0.5f);
    for (std::size_t i = 4410; i < tone.size(); ++i)
        tone[i] *= std::pow(0.1f, float(i - 4410) / 4410.0f);
    signal.insert(signal.end(), tone.begin(), tone.end());
    return signal;
}

} // namespace

TEST(TorvelleKernel, GainsAtZeroPassTheDelayedSignalAtTheOutputLevel)
{
    for (float lookahead : { 0.0f, 10.0f }) {
        SCOPED_TRACE(lookahead);
        auto kernel = Shaper({ .lookahead = lookahead, .output = 6.0f });
        const long delay = lookahead == 0.0f ? 0 : 441;
        EXPECT_EQ(kernel->Lookahead(), delay);
        EXPECT_EQ(kernel->RegionGate(), 2 * delay);
        EXPECT_EQ(kernel->GainSmoothing(), lookahead == 0.0f ? 1.0f : 1.0f - std::exp(-2300.0f / (kRate * 10.0f)));
        const std::vector<float> signal = Burst();
        const std::vector<float> out = RunMono(*kernel, signal);
        const float g = std::pow(10.0f, 6.0f / 20.0f);
        // With a look-ahead the gain glides up from 0 at the start; it is at 1 long before the tone.
        for (std::size_t i = 4000; i < out.size(); ++i)
            ASSERT_NEAR(out[i], (signal[i - static_cast<std::size_t>(delay)] + 1e-6f) * g, 1e-5f) << i;
    }
    EXPECT_EQ(CTorvelle().Setup(2, 1, kRate), CTorvelle::kErrOutputs);
    CTorvelle kernel;
    ASSERT_EQ(kernel.Setup(1, 1, kRate), 0);
    EXPECT_EQ(kernel.Coefficients(20.0f, 200.0f, 0.0f, 0.0f, 0.0f, 120.0f, 0.0f, kRate), CTorvelle::kClamped);
    EXPECT_EQ(kernel.Lookahead(), 4410);
}

TEST(TorvelleKernel, AttackAndReleaseGainsShapeTheTransientAndTheSustain)
{
    const std::vector<float> signal = Burst();
    const auto onset = [](const std::vector<float>& v) { return Peak(v, 4410, 4410 + 220); };
    const auto sustain = [](const std::vector<float>& v) { return Peak(v, 4410 + 3000, 4410 + 4410); };
    const auto decay = [](const std::vector<float>& v) {
        return Rms(std::vector<float>(v.begin() + 8820 + 2205, v.begin() + 13230));
    };

    const std::vector<float> flat = RunMono(*Shaper({}), signal);
    const std::vector<float> boosted = RunMono(*Shaper({ .attackGain = 100.0f }), signal);
    const std::vector<float> softened = RunMono(*Shaper({ .attackGain = -100.0f }), signal);
    // +100 %: the gain target right after the onset is e_f / (0.999 e_s + 0.001 e_f), far above 1.
    EXPECT_GT(onset(boosted), 4.0f * onset(flat));
    EXPECT_LT(onset(softened), 0.5f * onset(flat));
    // Once the slow envelope has caught up, the sustain is as it was.
    EXPECT_NEAR(sustain(boosted), sustain(flat), 0.02f);

    // -100 % release: the decay after the tone is lowered; +100 % raises it.
    const std::vector<float> cut = RunMono(*Shaper({ .releaseGain = -100.0f }), signal);
    const std::vector<float> raised = RunMono(*Shaper({ .releaseGain = 100.0f }), signal);
    EXPECT_LT(decay(cut), 0.7 * decay(flat));
    EXPECT_GT(decay(raised), 1.5 * decay(flat));

    // Threshold 0 dB: below full scale the slow envelope follows the fast one and nothing changes.
    const std::vector<float> above = RunMono(*Shaper({ .attackGain = 100.0f, .threshold = 0.0f }), signal);
    for (std::size_t i = 0; i < signal.size(); ++i)
        ASSERT_NEAR(above[i], signal[i] + 1e-6f, 1e-6f) << i;
    // Silence: the guard keeps both envelopes above 0 and the output finite.
    for (float s : RunMono(*Shaper({ .attackGain = 100.0f, .releaseGain = -100.0f }), Constant(44100, 0.0f)))
        ASSERT_TRUE(std::isfinite(s));
}

TEST(TorvelleKernel, StereoShapesBothChannelsWithOneEnvelope)
{
    auto kernel = Shaper({ .attackGain = 100.0f }, 2);
    std::vector<float> left = Burst(), right(left.size(), 0.0f), outL(left.size()), outR(left.size());
    for (std::size_t i = 0; i < right.size(); ++i)
        right[i] = 0.01f;
    SDXfer in[2] = { Channel(left), Channel(right) };
    SDXfer out[2] = { Channel(outL), Channel(outR) };
    kernel->Process(in, out, 0);
    // The quiet right channel is raised at the left channel's onset by the same gain.
    for (std::size_t i = 4410; i < 4410 + 200; ++i)
        ASSERT_NEAR(outR[i] / (right[i] + 1e-6f), outL[i] / (left[i] + 1e-6f), 1e-2f * outR[i] / right[i]) << i;
    EXPECT_GT(Peak(outR, 4410, 4630), 0.05f);
}
