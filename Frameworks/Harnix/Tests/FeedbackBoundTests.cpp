// Every feedback loop among the published effects, turned to its extreme on full-scale noise: what circles
// is held near full scale, so the output never climbs past +24 dBFS however long the loop runs.
#include "Harnix/PlugIn/CDuskoLoader.h"
#include "Harnix/PlugIn/CPROCFXPlugIn.h"
#include "Harnix/Tests/EffectRunner.h"
#include "Harnix/Tests/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr float kRate = 44100.0f;
// +24 dBFS.
constexpr float kCeiling = 15.85f;

// Full-scale noise, white or pink (white through a three-pole approximation of -3 dB per octave), its peak at 1.
std::vector<float> FullScaleNoise(std::size_t frames, bool pink)
{
    std::vector<float> noise = harnixtest::Noise(frames, 4242, 1.0f);
    if (pink) {
        float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f;
        for (float& x : noise) {
            b0 = 0.99765f * b0 + x * 0.0990460f;
            b1 = 0.96300f * b1 + x * 0.2965164f;
            b2 = 0.57000f * b2 + x * 1.0526913f;
            x = b0 + b1 + b2 + x * 0.1848f;
        }
    }
    float peak = 0.0f;
    for (float x : noise)
        peak = std::max(peak, std::fabs(x));
    for (float& x : noise)
        x /= peak;
    return noise;
}

long ControllerNamed(CPROCFXPlugIn& effect, const std::string& name)
{
    for (long i = 1; i < effect.GetNumControllers(); ++i) {
        char text[64] = {};
        effect.CtrlGetName(i, text, sizeof text);
        if (name == text)
            return i;
    }
    return 0;
}

struct Extreme {
    const char* controller;
    bool top; // else its bottom
};

struct Loop {
    long id;
    const char* label;
    std::vector<Extreme> settings;
};

} // namespace

TEST(FeedbackBound, EveryLoopAtItsExtremeStaysWithinTwentyFourDecibelsOverFullScale)
{
    const Loop loops[] = {
        { 147, "Tape Delay", { { "Feedback", true }, { "Mix", true } } },
        // Freeze glides the loop from its feedback to a gain of one: on the way the two must not multiply.
        { 147, "Tape Delay, freezing",
            { { "Feedback", true }, { "Mix", true }, { "Delay Unit", false }, { "Delay coarse", false },
                { "Delay fine", true }, { "Freeze", true } } },
        { 148, "Stereo Delay",
            { { "Left Feedback", true }, { "Right Feedback", true }, { "Crossfeed L->R", true },
                { "Crossfeed R->L", true }, { "Left Mix", true }, { "Right Mix", true } } },
        { 181, "Modulation Delay", { { "Feedback", true }, { "Mix", true } } },
        { 181, "Modulation Delay, negative", { { "Feedback", false }, { "Mix", true } } },
        { 146, "Flanger", { { "Feedback", true }, { "Mix", true } } },
        { 152, "Phaser", { { "Color", true }, { "Mix", true } } },
        { 162, "AutoFilter", { { "Resonance", true } } },
        { 196, "PhaseDistortion", { { "Resonance", true }, { "Mix", true } } },
        { 151, "KelborVerb", { { "Reverbtime", true }, { "Mix", true } } },
    };
    for (const bool pink : { false, true }) {
        const std::vector<float> noise = FullScaleNoise(static_cast<std::size_t>(3 * kRate), pink);
        for (const Loop& loop : loops) {
            SCOPED_TRACE(std::string(loop.label) + (pink ? ", pink noise" : ", white noise"));
            std::unique_ptr<CPROCFXPlugIn> shell(CDuskoLoader::CreateHarnixPlugin(loop.id));
            ASSERT_NE(shell, nullptr);
            const int channels = shell->SupportsIOConfig(2, 2) ? 2 : 1;
            EffectRunner runner(std::move(shell), channels, kRate);
            ASSERT_EQ(runner.Setup(), 0);
            CPROCFXPlugIn& effect = runner.Effect();
            for (const Extreme& extreme : loop.settings) {
                const long controller = ControllerNamed(effect, extreme.controller);
                ASSERT_NE(controller, 0) << extreme.controller;
                effect.CtrlSetFaderPosition(controller, extreme.top ? effect.CtrlGetRange(controller) : 0, 1);
            }
            float peak = 0.0f;
            for (int c = 0; c < channels; ++c) {
                const std::vector<float> out = runner.RunSignal(noise, 512, c);
                for (float y : out) {
                    ASSERT_TRUE(std::isfinite(y));
                    peak = std::max(peak, std::fabs(y));
                }
                runner.Rewind();
            }
            EXPECT_LE(peak, kCeiling) << 20.0 * std::log10(peak) << " dBFS";
        }
    }
}
