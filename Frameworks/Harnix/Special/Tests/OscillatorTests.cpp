// The oscillator's shell: the note tuning, the sine mode's start as a host
// plays it, and the shell through the shared effect suite.
#include "Harnix/Special/Tests/UtilityTestSupport.h"
#include "Harnix/Tests/EffectRunner.h"
#include "Harnix/Tests/EffectSuite.h"

#include "Harnix/Special/Shells/CFunctionGeneratorShell.h"

#include <cmath>

INSTANTIATE_TEST_SUITE_P(Oscillator, EffectSuite,
    testing::Values(EffectUnderTest {
        .label = "Oscillator",
        .description = &CFunctionGeneratorShell::Description(),
        .create = [] { return std::make_unique<CFunctionGeneratorShell>(); },
        .probes = { { 10, 1, "NOTE" }, { 11, 9, "A" }, { 14, 1, "Sine" } },
        // With its tone off the input passes at once.
        .latencySettings = { { CFunctionGeneratorShell::kOscillator, 0.0f } },
        .zeroLatency = true,
        .generator = true,
    }),
    EffectSuiteName);

namespace {

using utilitytest::kRate;
using utilitytest::Level;

} // namespace

TEST(OscillatorShell, TunesByNoteOctaveAndTheStandardPitch)
{
    struct Case {
        const char* what;
        float source, note, octave, tune, frequency;
        float hertz;
    };
    const Case cases[] = {
        { "A, octave 1, tune 440", 1, 9, 1, 440, 1000, 440.0f },
        { "A, octave 0", 1, 9, 0, 440, 1000, 220.0f },
        { "C, octave 1", 1, 0, 1, 440, 1000, 0.5946f * 440.0f },
        { "B, octave 6, tune 460", 1, 11, 6, 460, 1000, 1.1224f * 32.0f * 460.0f },
        { "A, octave -6", 1, 9, -6, 440, 1000, 440.0f / 128.0f },
        { "FREQ ignores the note", 0, 9, 1, 440, 1234, 1234.0f },
    };
    for (const Case& c : cases) {
        float v[16] = {};
        v[CFunctionGeneratorShell::kFreqSource] = c.source;
        v[CFunctionGeneratorShell::kNote] = c.note;
        v[CFunctionGeneratorShell::kOctave] = c.octave;
        v[CFunctionGeneratorShell::kTune] = c.tune;
        v[CFunctionGeneratorShell::kFrequency] = c.frequency;
        EXPECT_FLOAT_EQ(CFunctionGeneratorShell::ToneFrequency(v), c.hertz) << c.what;
    }
    // The effect's preset: a 1 kHz cubic sine at full level on top of the unchanged input.
    EffectRunner runner(std::make_unique<CFunctionGeneratorShell>(), 1, kRate, 48000);
    ASSERT_EQ(runner.Setup(), 0);
    auto& effect = runner.Effect();
    effect.CtrlSetValue(CFunctionGeneratorShell::kFreqSource, 1.0f);
    runner.Run(48000);
    const std::vector<float> out(runner.Output(0).begin(), runner.Output(0).begin() + 48000);
    EXPECT_NEAR(Level(out, 440.0), 1.0, 0.03) << "the preset's note: A at octave 1";
    EXPECT_EQ(effect.GetRegionGate(), 2147483647);
}

// The sine mode's tone as a host plays it: set up at a rate, then again after a reset, its first samples lie on
// the sine from phase 0 (a start from a wrong state sat at the limit for a tenth of a second at low tones).
TEST(OscillatorShell, SineModeStartsOnItsToneAtEveryRate)
{
    for (float rate : { 44100.0f, 48000.0f, 96000.0f, 192000.0f })
        for (float frequency : { 20.0f, 1000.0f }) {
            SCOPED_TRACE(testing::Message() << frequency << " Hz at " << rate << " Hz");
            EffectRunner runner(std::make_unique<CFunctionGeneratorShell>(), 1, rate);
            ASSERT_EQ(runner.Setup(), 0);
            CPROCFXPlugIn& shell = runner.Effect();
            for (const auto& [controller, value] : std::initializer_list<std::pair<long, float>> {
                     { CFunctionGeneratorShell::kFreqSource, 0.0f }, { CFunctionGeneratorShell::kFrequency, frequency },
                     { CFunctionGeneratorShell::kOscMode, 1.0f }, { CFunctionGeneratorShell::kInput, 0.0f },
                     { CFunctionGeneratorShell::kOscillator, 50.0f }, { CFunctionGeneratorShell::kDCOffset, 0.0f } })
                ASSERT_EQ(shell.CtrlSetValue(controller, value), 1);
            const std::vector<float> silence(static_cast<std::size_t>(rate / 20.0f), 0.0f);
            for (const bool reset : { false, true }) {
                SCOPED_TRACE(reset ? "after a reset" : "after set-up");
                if (reset)
                    runner.Rewind();
                const std::vector<float> out = runner.RunSignal(silence, 512);
                const double step = 2.0 * M_PI * frequency / rate;
                for (std::size_t n = 0; n < out.size(); ++n)
                    ASSERT_NEAR(out[n], 0.5 * std::sin(step * double(n + 1)), 1e-3) << "sample " << n;
            }
        }
}
