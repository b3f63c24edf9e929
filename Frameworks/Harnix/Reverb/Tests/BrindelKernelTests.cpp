// The gated reverb's kernel: the solved units against the envelope's corners,
// the output against a scipy model, the silent clear after a shape change,
// refused set-ups and long blocks. It links the effects' core alone, as a
// program that renders effects does.
#include "Harnix/Reverb/Tests/GatedCompactTestSupport.h"

#include "Harnix/Reverb/CBrindel.h"

#include <algorithm>
#include <sstream>

namespace {

using gatedcompact::Impulse;
using gatedcompact::kRate;
using gatedcompact::RunKernel;

constexpr double kG = 0.984375;

// A kernel set up and given its settings, its first clear done, its lines and states empty.
struct Gated {
    explicit Gated(const CBrindel::Settings& settings, int channels = 1)
        : channels(channels)
    {
        EXPECT_EQ(kernel.Setup(channels, channels, settings.sampleRate), 0);
        status = kernel.Coefficients(settings);
        kernel.Reset();
        EXPECT_FALSE(kernel.Clearing());
    }
    std::vector<std::vector<float>> Run(const std::vector<float>& signal, long block = 512)
    {
        return RunKernel(kernel, channels, signal, block);
    }
    int channels;
    long status = 0;
    CBrindel kernel;
};

CBrindel::Settings Envelope(float predelay, float attack, float decay, float sustain, float hold, float release,
    float density = 100.0f, float rate = kRate)
{
    CBrindel::Settings s;
    s.dryLevel = 0.0f;
    s.mix = 100.0f;
    s.predelay = predelay;
    s.attack = attack;
    s.decay = decay;
    s.sustain = sustain;
    s.hold = hold;
    s.release = release;
    s.density = density;
    s.sampleRate = rate;
    return s;
}

// One unit's two cascaded combs driven by its five taps, in single precision as the kernel runs
// them: the response to an impulse at 0.
std::vector<float> UnitResponse(const CBrindel::Unit& unit, std::size_t frames)
{
    std::vector<float> driven(frames, 0.0f), a(frames, 0.0f), out(frames, 0.0f);
    for (int k = 0; k < 5; ++k)
        if (static_cast<std::size_t>(unit.taps[k]) < frames)
            driven[static_cast<std::size_t>(unit.taps[k])] += unit.gains[k];
    const auto g = static_cast<float>(kG);
    const auto l = static_cast<std::size_t>(unit.length);
    for (std::size_t n = 0; n < frames; ++n) {
        a[n] = driven[n] + (n >= l ? g * a[n - l] : 0.0f);
        out[n] = n >= l ? a[n - l] + g * out[n - l] : 0.0f;
    }
    return out;
}

} // namespace

TEST(BrindelKernel, UnitsGainsAndLinesFollowTheSettings)
{
    struct Case {
        const char* what;
        CBrindel::Settings settings;
        long units;
        float wet;
        // Round trips of the first unit (882 samples) from the end of the attack to the end of the release.
        long tripsToRelease;
        // Of the first all-pass of the first channel.
        long allpass;
    };
    CBrindel::Settings sparse = Envelope(0, 100, 100, 50, 100, 100, 0.0f);
    CBrindel::Settings shortest = Envelope(0, 1, 1, 50, 1, 1, 50.0f);
    CBrindel::Settings sustain0 = Envelope(0, 100, 300, 0, 100, 900);
    CBrindel::Settings sustain100 = Envelope(0, 100, 300, 100, 100, 900);
    for (const Case& c : {
             // Density 0 gives one unit, 100 gives seven; the wet gain falls with 1/sqrt(M).
             Case { "density 0", sparse, 1, 1.0f, 15, 8 },
             Case { "density 100", Envelope(0, 100, 100, 50, 100, 100), 7, 1.0f / std::sqrt(7.0f), 15, 8 },
             // A duration shorter than one comb round trip still counts as one round trip.
             Case { "durations below a round trip", shortest, 4, 0.5f, 3, 4 },
             // Sustain 0: the all-passes follow Decay, (300 + 100) ms × 1 × 0.001 s × 44100; else Release.
             Case { "sustain 0", sustain0, 7, 1.0f / std::sqrt(7.0f), 15 + 5 + 45, 17 },
             Case { "sustain 100", sustain100, 7, 1.0f / std::sqrt(7.0f), 15 + 5 + 45, 44 },
         }) {
        SCOPED_TRACE(c.what);
        Gated gated(c.settings);
        const CBrindel& k = gated.kernel;
        EXPECT_EQ(k.UnitCount(), c.units);
        EXPECT_FLOAT_EQ(k.WetGain(), c.wet);
        const CBrindel::Unit& first = k.GetUnit(0);
        EXPECT_EQ(first.length, 882);
        EXPECT_EQ(first.taps[0], 1);
        EXPECT_EQ((first.taps[4] - first.taps[1]) / 882, c.tripsToRelease);
        EXPECT_EQ(k.AllpassLength(0, 0), c.allpass);
    }

    // High Cut takes the control's whole range, up to 12000 Hz, and clamps only beyond it.
    CBrindel::Settings bright = Envelope(0, 10, 10, 100, 10, 20);
    bright.highCut = 15000.0f;
    Gated clamped(bright);
    EXPECT_EQ(clamped.status, CBrindel::kClamped);
    bright.highCut = 12000.0f;
    Gated limit(bright);
    EXPECT_EQ(limit.status, 0);
    bright.highCut = 6000.0f;
    Gated darker(bright);
    const std::vector<float> noise = gatedcompact::Noise(8000);
    const std::vector<float> atLimit = limit.Run(noise)[0];
    EXPECT_EQ(clamped.Run(noise)[0], atLimit);
    EXPECT_NE(darker.Run(noise)[0], atLimit);

    // Original delay 0 leaves the dry path undelayed; 5000 ms delays it by five seconds inside the
    // input line.
    for (const auto& [ms, frames] : { std::pair { 0.0f, 0l }, { 5000.0f, 220500l } }) {
        CBrindel::Settings dry = Envelope(0, 10, 10, 100, 10, 20);
        dry.mix = 0.0f;
        dry.dryLevel = 100.0f;
        dry.originalDelay = ms;
        Gated gated(dry);
        const std::vector<float> out = gated.Run(Impulse(static_cast<std::size_t>(frames) + 100), 4096)[0];
        EXPECT_EQ(gated.kernel.DryDelay(), frames);
        EXPECT_EQ(std::distance(out.begin(), std::max_element(out.begin(), out.end())), frames);
        EXPECT_NEAR(out[static_cast<std::size_t>(frames)], 1.0f, 1e-6f);
    }

    // The region gate is twice the longer of the dry delay and the envelope.
    CBrindel::Settings delayed = Envelope(100, 100, 100, 50, 100, 100);
    delayed.originalDelay = 300.0f;
    EXPECT_EQ(Gated(delayed).kernel.RegionGate(), 2 * 22050);
    delayed.originalDelay = 5000.0f;
    EXPECT_EQ(Gated(delayed).kernel.RegionGate(), 2 * 220500);
}

TEST(BrindelKernel, EachUnitMeetsTheEnvelopeCornersAndIsZeroAfterTheRelease)
{
    struct Case {
        const char* what;
        CBrindel::Settings settings;
    };
    for (const Case& c : { Case { "the factory preset", Envelope(0, 10, 10, 100, 10, 20) },
             Case { "sustain 0", Envelope(50, 120, 400, 0, 200, 300) },
             Case { "sustain 100, short attack and release", Envelope(0, 10, 500, 100, 300, 10) },
             Case { "half sustain, long", Envelope(200, 300, 700, 40, 500, 1000) },
             Case { "at 96 kHz", Envelope(100, 80, 250, 60, 150, 400, 100.0f, 96000.0f) } }) {
        SCOPED_TRACE(c.what);
        Gated gated(c.settings);
        const float sustain = c.settings.sustain * 0.01f;
        for (long u = 0; u < gated.kernel.UnitCount(); ++u) {
            SCOPED_TRACE(u);
            const CBrindel::Unit& unit = gated.kernel.GetUnit(u);
            const std::int32_t l = unit.length;
            const std::int32_t end = unit.taps[4] + 40 * l;
            const std::vector<float> r = UnitResponse(unit, static_cast<std::size_t>(end));
            auto at = [&](std::int32_t n) { return r[static_cast<std::size_t>(n)]; };
            EXPECT_NEAR(at(unit.taps[1]), 1.0f, 1e-5f) << "full level at the attack's end";
            EXPECT_NEAR(at(unit.taps[2]), sustain, 1e-5f) << "sustain at the decay's end";
            EXPECT_NEAR(at(unit.taps[3]), sustain, 1e-5f) << "sustain at the hold's end";
            EXPECT_NEAR(at(unit.taps[4]), 0.0f, 1e-5f) << "zero at the release's end";
            // Zero from then on: to single precision, where exact arithmetic gives 0.
            float after = 0.0f;
            for (std::int32_t n = unit.taps[4]; n < end; ++n)
                after = std::max(after, std::fabs(at(n)));
            EXPECT_LT(after, 2e-5f);

            // The energy decay curve: energy remains through the sustained part and none is left
            // once the release has ended.
            const std::vector<double> curve = gatedcompact::EnergyDecay(r);
            EXPECT_GT(curve[static_cast<std::size_t>(unit.taps[sustain > 0.0f ? 3 : 1])], -30.0);
            EXPECT_LT(curve[static_cast<std::size_t>(unit.taps[4] + 1)], -90.0);
        }
    }
}

TEST(BrindelKernel, MatchesTheModelInMonoAndStereo)
{
    struct Case {
        const char* what;
        CBrindel::Settings settings;
        int channels;
    };
    CBrindel::Settings preset = Envelope(0, 10, 10, 100, 10, 20, 50.0f);
    preset.dryLevel = 50.0f;
    preset.mix = 50.0f;
    CBrindel::Settings shaped = Envelope(30, 60, 100, 40, 50, 120, 80.0f, 48000.0f);
    shaped.dryLevel = 30.0f;
    shaped.originalDelay = 100.0f;
    shaped.crossover = 300.0f;
    shaped.lowLevel = -12.0f;
    shaped.highCut = 3000.0f;
    shaped.spread = 160.0f;
    for (const Case& c : { Case { "the factory preset", preset, 1 }, Case { "shaped, stereo", shaped, 2 } }) {
        SCOPED_TRACE(c.what);
        const std::size_t frames = static_cast<std::size_t>(0.5f * c.settings.sampleRate);
        Gated gated(c.settings, c.channels);
        const std::vector<std::vector<float>> response = gated.Run(Impulse(frames));
        const CBrindel::Settings& s = c.settings;
        std::ostringstream arguments;
        arguments << "brindel";
        for (float v : { s.dryLevel, s.originalDelay, s.mix, s.predelay, s.attack, s.decay, s.sustain, s.hold,
                 s.release, s.density, s.crossover, s.lowLevel, s.highCut, s.spread, s.sampleRate })
            arguments << ' ' << v;
        arguments << ' ' << c.channels << ' ' << frames;
        const std::vector<double> all = gatedcompact::Reference(arguments.str());
        if (all.empty())
            GTEST_SKIP() << "numpy and scipy are not available to /usr/bin/python3";
        ASSERT_EQ(all.size(), frames * static_cast<std::size_t>(c.channels));
        for (int channel = 0; channel < c.channels; ++channel) {
            const std::vector<double> model(all.begin() + static_cast<long>(frames) * channel,
                all.begin() + static_cast<long>(frames) * (channel + 1));
            double peak = 0.0, error = 0.0;
            for (std::size_t i = 0; i < frames; ++i) {
                peak = std::max(peak, std::fabs(model[i]));
                error = std::max(error, std::fabs(model[i] - double(response[static_cast<std::size_t>(channel)][i])));
            }
            EXPECT_GT(peak, 0.05);
            EXPECT_LT(error, 2e-5 * std::max(1.0, peak)) << "channel " << channel;
        }
    }
}

TEST(BrindelKernel, AShapeChangeMutesUntilTheLinesAreClearAFilterChangeDoesNot)
{
    CBrindel::Settings s = Envelope(0, 50, 100, 50, 50, 100);
    s.dryLevel = 50.0f;
    Gated gated(s, 2);
    const std::vector<float> noise = gatedcompact::Noise(512);
    gated.Run(gatedcompact::Noise(22050));

    auto silentBlocks = [&](int blocks) {
        int silent = 0;
        for (int b = 0; b < blocks; ++b) {
            const auto out = gated.Run(noise);
            const bool zero = std::all_of(out[0].begin(), out[0].end(), [](float v) { return v == 0.0f; })
                && std::all_of(out[1].begin(), out[1].end(), [](float v) { return v == 0.0f; });
            silent += zero ? 1 : 0;
        }
        return silent;
    };
    // Filters and gains change at once, without a gap.
    for (float highCut : { 2000.0f, 5500.0f }) {
        s.highCut = highCut;
        s.lowLevel -= 6.0f;
        s.crossover += 100.0f;
        gated.kernel.Coefficients(s);
        EXPECT_FALSE(gated.kernel.Clearing());
        EXPECT_EQ(silentBlocks(4), 0);
    }
    // A new shape silences the output, dry signal included, for as many blocks as it takes to
    // clear both channels' lines 100000 samples at a time, then the sound returns.
    const long lines = 2 * (262144 + 14 * 2048 + 4 * 4096);
    const int expected = static_cast<int>((lines + CBrindel::kClearStep - 1) / CBrindel::kClearStep);
    s.decay = 400.0f;
    gated.kernel.Coefficients(s);
    EXPECT_TRUE(gated.kernel.Clearing());
    EXPECT_EQ(silentBlocks(expected + 3), expected);
    EXPECT_FALSE(gated.kernel.Clearing());
    // So does a new rate: the lines are laid out for it in the same memory.
    s.sampleRate = 96000.0f;
    gated.kernel.Coefficients(s);
    EXPECT_TRUE(gated.kernel.Clearing());
    EXPECT_EQ(gated.kernel.InputLineLength(), 524288);
    EXPECT_GT(silentBlocks(40), expected);
    EXPECT_FALSE(gated.kernel.Clearing());
}

TEST(BrindelKernel, ARefusedSetUpLeavesTheKernelInert)
{
    struct Case {
        long inputs;
        long outputs;
        long status;
    };
    for (bool setUpBefore : { false, true }) {
        for (const Case& c : { Case { 2, 1, CBrindel::kErrOutputs }, Case { 3, 3, CBrindel::kErrInputs },
                 Case { 0, 0, CBrindel::kErrInputs } }) {
            SCOPED_TRACE(c.inputs);
            CBrindel kernel;
            if (setUpBefore) {
                ASSERT_EQ(kernel.Setup(2, 2, kRate), 0);
            }
            EXPECT_EQ(kernel.Setup(c.inputs, c.outputs, kRate), c.status);
            kernel.Coefficients(Envelope(0, 10, 10, 100, 10, 20));
            std::vector<float> input = Impulse(256), left(256, 0.5f), right(256, 0.5f);
            SDXfer in[4] = { EffectRunner::Descriptor(input.data(), 256), EffectRunner::Descriptor(input.data(), 256) };
            SDXfer out[2] = { EffectRunner::Descriptor(left.data(), 256), EffectRunner::Descriptor(right.data(), 256) };
            EXPECT_EQ(kernel.Process(in, out, 0), 0);
            EXPECT_EQ(kernel.Reset(), 0);
            EXPECT_TRUE(std::all_of(left.begin(), left.end(), [](float v) { return v == 0.5f; }));
            EXPECT_TRUE(std::all_of(right.begin(), right.end(), [](float v) { return v == 0.5f; }));
        }
    }
}

TEST(BrindelKernel, ABlockLongerThanTheMaximumGivesWhatShorterOnesGive)
{
    CBrindel::Settings s = Envelope(20, 30, 60, 50, 40, 80);
    s.dryLevel = 70.0f;
    s.originalDelay = 50.0f;
    const std::vector<float> noise = gatedcompact::Noise(3 * 4096 + 7);
    Gated whole(s, 2), split(s, 2);
    EXPECT_EQ(whole.Run(noise, static_cast<long>(noise.size())), split.Run(noise, 4096));
}

TEST(BrindelKernel, ALongPlateauGivesWayToStayWithinTwentyFourDecibelsWhereTheGatedSoundsKeepTheirLevel)
{
    // Each round trip of a plateau repeats the input at full level; at high rates (the combs keep their lengths
    // in samples) and long envelopes the copies piled up to +48 dBFS on full-scale noise.
    struct Case {
        const char* what;
        CBrindel::Settings settings;
        bool givesWay;
    };
    auto loudest = [](float rate) {
        CBrindel::Settings s = Envelope(1000, 1000, 1000, 100, 1000, 1000, 100.0f, rate);
        s.lowLevel = 12.0f;
        s.crossover = 1000.0f;
        return s;
    };
    for (const Case& c : {
             Case { "the preset at 44.1 kHz", Envelope(0, 10, 10, 100, 10, 20, 50.0f), false },
             Case { "the preset at 192 kHz", Envelope(0, 10, 10, 100, 10, 20, 50.0f, 192000.0f), false },
             Case { "a second's plateau at 44.1 kHz", Envelope(0, 100, 300, 100, 100, 900), false },
             Case { "a second's plateau at 192 kHz", Envelope(0, 100, 300, 100, 100, 900, 100.0f, 192000.0f), true },
             Case { "every control at the top at 44.1 kHz", loudest(44100.0f), true },
             Case { "every control at the top at 192 kHz", loudest(192000.0f), true },
         }) {
        SCOPED_TRACE(c.what);
        Gated gated(c.settings);
        const float full = 1.0f / std::sqrt(static_cast<float>(gated.kernel.UnitCount()));
        if (!c.givesWay) {
            EXPECT_FLOAT_EQ(gated.kernel.WetGain(), full);
            continue;
        }
        EXPECT_LT(gated.kernel.WetGain(), full);
        // Long enough for the whole envelope to fill with noise.
        const std::vector<float> noise
            = gatedcompact::Noise(static_cast<std::size_t>(6.5f * c.settings.sampleRate), 11, 1.0f);
        const std::vector<float> out = gated.Run(noise, 4096)[0];
        float peak = 0.0f;
        for (float y : out)
            peak = std::max(peak, std::fabs(y));
        EXPECT_LE(peak, 15.85f) << 20.0f * std::log10(peak) << " dBFS";
    }
}
