// Every feedback loop among the published effects, turned to its extreme on full-scale noise: what circles
// is held near full scale, so the output never climbs past +24 dBFS however long the loop runs. Then every
// effect of the library, published or not, walked through the corners of its controllers (the switches
// only its editor shows among them) and a few settings inside at the usual rates: none climbs past +24 dBFS
// either, entering each setting from rest or jumping to it while it runs.
#include "Harnix/PlugIn/CDuskoLoader.h"
#include "Harnix/PlugIn/CPROCFXPlugIn.h"
#include "Harnix/Tests/EffectRunner.h"
#include "Harnix/Tests/TestSignals.h"

#include "Harnix/Delay/Shells/CStereoDelayShell.h"
#include "Harnix/Delay/Shells/CTapeDelayShell.h"
#include "Harnix/Distortion/Shells/CBitcrusherShell.h"
#include "Harnix/Distortion/Shells/CDistortionShell.h"
#include "Harnix/Distortion/Shells/COverdriveShell.h"
#include "Harnix/Distortion/Shells/CPhaseDistortionShell.h"
#include "Harnix/Distortion/Shells/CTSDistortionShell.h"
#include "Harnix/Dynamics/Shells/CCompressorShell.h"
#include "Harnix/Dynamics/Shells/CDeEsserShell.h"
#include "Harnix/Dynamics/Shells/CExpanderShell.h"
#include "Harnix/Dynamics/Shells/CFennickShell.h"
#include "Harnix/Dynamics/Shells/CLevelmeterShell.h"
#include "Harnix/Dynamics/Shells/CLimiterShell.h"
#include "Harnix/Dynamics/Shells/CMBCompressorShell.h"
#include "Harnix/Dynamics/Shells/CNoisegateShell.h"
#include "Harnix/Dynamics/Shells/CTorvelleShell.h"
#include "Harnix/Dynamics/Shells/CVarnetCompressorShell.h"
#include "Harnix/Dynamics/Shells/CVarnetgateShell.h"
#include "Harnix/Dynamics/Shells/CWBPanShell.h"
#include "Harnix/EQ/Shells/C3BandEQShell.h"
#include "Harnix/EQ/Shells/CBroskEQShell.h"
#include "Harnix/EQ/Shells/CHiPassShell.h"
#include "Harnix/EQ/Shells/CHiPass_EQ_Shell.h"
#include "Harnix/EQ/Shells/CHiShelfShell.h"
#include "Harnix/EQ/Shells/CLoPassShell.h"
#include "Harnix/EQ/Shells/CLoPass_EQ_Shell.h"
#include "Harnix/EQ/Shells/CLoShelfShell.h"
#include "Harnix/EQ/Shells/CParEQShell.h"
#include "Harnix/EQ/Shells/CVarnetEQShell.h"
#include "Harnix/Modulation/Shells/CAutoFilterShell.h"
#include "Harnix/Modulation/Shells/CChorusShell.h"
#include "Harnix/Modulation/Shells/CEnsembleShell.h"
#include "Harnix/Modulation/Shells/CFlangerShell.h"
#include "Harnix/Modulation/Shells/CModulationDelayShell.h"
#include "Harnix/Modulation/Shells/CPhaserShell.h"
#include "Harnix/Modulation/Shells/CTiskelShell.h"
#include "Harnix/Modulation/Shells/CTremoloShell.h"
#include "Harnix/Reverb/Shells/CAmbrekVerbShell.h"
#include "Harnix/Reverb/Shells/CBrindelShell.h"
#include "Harnix/Reverb/Shells/CKelborVerbShell.h"
#include "Harnix/Reverb/Shells/CSelkanShell.h"
#include "Harnix/Reverb/Shells/CVarnetVerbShell.h"
#include "Harnix/Special/Shells/CDenoiseShell.h"
#include "Harnix/Special/Shells/CDirectionMixerShell.h"
#include "Harnix/Special/Shells/CExciterShell.h"
#include "Harnix/Special/Shells/CFunctionGeneratorShell.h"
#include "Harnix/Special/Shells/CGrumbelShell.h"
#include "Harnix/Special/Shells/CPitchShiftShell.h"
#include "Harnix/Special/Shells/CSpectralGateShell.h"
#include "Harnix/Special/Shells/CStereoSpreadShell.h"
#include "Harnix/Special/Shells/CVolumeShell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr float kRate = 44100.0f;
// +24 dBFS.
constexpr float kCeiling = 15.85f;

using harnixtest::FullScaleNoise;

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
        // Monitor, a switch of its editor alone, hears the resonant filter itself.
        { 196, "PhaseDistortion, monitored", { { "Resonance", true }, { "Cutoff", true }, { "Monitor", true } } },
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

namespace {

using MakeShell = std::unique_ptr<CPROCFXPlugIn> (*)();
template <class Shell> std::unique_ptr<CPROCFXPlugIn> MakeShellOf() { return std::make_unique<Shell>(); }

// Every effect of the library, the nineteen the registry publishes and those nothing creates.
constexpr MakeShell kLibrary[] = {
    &MakeShellOf<CStereoDelayShell>,
    &MakeShellOf<CTapeDelayShell>,
    &MakeShellOf<CBitcrusherShell>,
    &MakeShellOf<CDistortionShell>,
    &MakeShellOf<COverdriveShell>,
    &MakeShellOf<CPhaseDistortionShell>,
    &MakeShellOf<CTSDistortionShell>,
    &MakeShellOf<CCompressorShell>,
    &MakeShellOf<CDeEsserShell>,
    &MakeShellOf<CExpanderShell>,
    &MakeShellOf<CFennickShell>,
    &MakeShellOf<CLevelmeterShell>,
    &MakeShellOf<CLimiterShell>,
    &MakeShellOf<CMBCompressorShell>,
    &MakeShellOf<CNoisegateShell>,
    &MakeShellOf<CTorvelleShell>,
    &MakeShellOf<CVarnetCompressorShell>,
    &MakeShellOf<CVarnetgateShell>,
    &MakeShellOf<CWBPanShell>,
    &MakeShellOf<C3BandEQShell>,
    &MakeShellOf<CBroskEQShell>,
    &MakeShellOf<CHiPassShell>,
    &MakeShellOf<CHiPass_EQ_Shell>,
    &MakeShellOf<CHiShelfShell>,
    &MakeShellOf<CLoPassShell>,
    &MakeShellOf<CLoPass_EQ_Shell>,
    &MakeShellOf<CLoShelfShell>,
    &MakeShellOf<CParEQShell>,
    &MakeShellOf<CVarnetEQShell>,
    &MakeShellOf<CAutoFilterShell>,
    &MakeShellOf<CChorusShell>,
    &MakeShellOf<CEnsembleShell>,
    &MakeShellOf<CFlangerShell>,
    &MakeShellOf<CModulationDelayShell>,
    &MakeShellOf<CPhaserShell>,
    &MakeShellOf<CTiskelShell>,
    &MakeShellOf<CTremoloShell>,
    &MakeShellOf<CAmbrekVerbShell>,
    &MakeShellOf<CBrindelShell>,
    &MakeShellOf<CKelborVerbShell>,
    &MakeShellOf<CSelkanShell>,
    &MakeShellOf<CVarnetVerbShell>,
    &MakeShellOf<CDenoiseShell>,
    &MakeShellOf<CDirectionMixerShell>,
    &MakeShellOf<CExciterShell>,
    &MakeShellOf<CFunctionGeneratorShell>,
    &MakeShellOf<CGrumbelShell>,
    &MakeShellOf<CPitchShiftShell>,
    &MakeShellOf<CSpectralGateShell>,
    &MakeShellOf<CStereoSpreadShell>,
    &MakeShellOf<CVolumeShell>,
};

// A corner: each factor low or high. The factors are the controllers in order and, for a stereo effect,
// whether its two channels hear two different noises rather than the same one.
using Corner = std::vector<bool>;

// Corners in which every `strength` factors meet in each of their combinations: all corners for a few
// factors, else all low, all high and then, greedily from seeded candidates, the corner that brings the most
// combinations not met yet, until none is left.
std::vector<Corner> CornerWalk(std::size_t factors, std::size_t strength)
{
    std::vector<Corner> corners;
    if (factors <= 4) {
        for (std::uint32_t bits = 0; bits < (1u << factors); ++bits) {
            Corner corner(factors);
            for (std::size_t f = 0; f < factors; ++f)
                corner[f] = ((bits >> f) & 1u) != 0;
            corners.push_back(std::move(corner));
        }
        return corners;
    }
    // Every group of `strength` factors, in order.
    std::vector<std::vector<std::size_t>> groups;
    std::vector<std::size_t> group(strength);
    for (std::size_t i = 0; i < strength; ++i)
        group[i] = i;
    for (;;) {
        groups.push_back(group);
        std::size_t i = strength;
        while (i > 0 && group[i - 1] == factors - strength + (i - 1))
            --i;
        if (i == 0)
            break;
        ++group[i - 1];
        for (std::size_t j = i; j < strength; ++j)
            group[j] = group[j - 1] + 1;
    }
    // Per group, a bit for each of its combinations that some corner has.
    const std::uint32_t everyCombination = (1u << (1u << strength)) - 1u;
    std::vector<std::uint32_t> met(groups.size(), 0);
    const auto combination = [&](const Corner& corner, const std::vector<std::size_t>& g) {
        unsigned bits = 0;
        for (std::size_t b = 0; b < strength; ++b)
            bits |= (corner[g[b]] ? 1u : 0u) << b;
        return bits;
    };
    const auto gain = [&](const Corner& corner) {
        std::size_t fresh = 0;
        for (std::size_t g = 0; g < groups.size(); ++g)
            fresh += (met[g] >> combination(corner, groups[g]) & 1u) == 0 ? 1 : 0;
        return fresh;
    };
    const auto take = [&](Corner corner) {
        for (std::size_t g = 0; g < groups.size(); ++g)
            met[g] |= 1u << combination(corner, groups[g]);
        corners.push_back(std::move(corner));
    };
    take(Corner(factors, false));
    take(Corner(factors, true));
    std::mt19937 random(4242);
    for (;;) {
        // The first combination not met yet: each candidate has it, so every step brings one at least.
        std::size_t open = 0;
        while (open < groups.size() && met[open] == everyCombination)
            ++open;
        if (open == groups.size())
            return corners;
        unsigned missing = 0;
        while ((met[open] >> missing & 1u) != 0)
            ++missing;
        Corner best;
        std::size_t bestGain = 0;
        for (int candidate = 0; candidate < 48; ++candidate) {
            Corner corner(factors);
            for (std::size_t f = 0; f < factors; ++f)
                corner[f] = (random() & 1u) != 0;
            for (std::size_t b = 0; b < strength; ++b)
                corner[groups[open][b]] = ((missing >> b) & 1u) != 0;
            const std::size_t fresh = gain(corner);
            if (fresh > bestGain) {
                bestGain = fresh;
                best = std::move(corner);
            }
        }
        take(std::move(best));
    }
}

// Full-scale white or pink noise for the longest run: one for every channel, and a second for a second channel.
struct NoiseSet {
    std::vector<float> first;
    std::vector<float> second;
};

struct Walked {
    float peak = 0.0f;
    bool finite = true;
};

// Under a sanitizer, which checks the memory each corner touches and runs it many times slower, the walk is
// lighter: every two controllers' extremes in each of their combinations (every three where a corner runs at
// full speed), each for a second at most; the optimised build walks the stronger set, for the bound itself.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define FEEDBACK_BOUND_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define FEEDBACK_BOUND_UNDER_SANITIZER 1
#endif
#endif
#ifdef FEEDBACK_BOUND_UNDER_SANITIZER
constexpr std::size_t kCornerStrength = 2;
constexpr float kLongestRun = 1.0f;
#else
constexpr std::size_t kCornerStrength = 3;
// The longest an effect runs on the noise: its loops come round many times and a reverb's tail mostly fills
// (the longest tails, which take longer, are run out in their own tests).
constexpr float kLongestRun = 3.0f;
#endif
// The shortest, for effects with a short tail or none.
constexpr float kShortestRun = 0.25f;

// Clears the effect and lets whatever its new corner glides to arrive on silence, then runs it on the noise
// for as long as its tail (within the shortest and the longest run) and answers the largest magnitude any
// channel gave.
Walked RunCorner(EffectRunner& runner, const NoiseSet& noise, bool twoNoises, float rate)
{
    constexpr long kBlock = 1024;
    runner.Rewind();
    for (int c = 0; c < runner.Channels(); ++c)
        std::fill_n(runner.Input(c).begin(), kBlock, 0.0f);
    for (long settled = 0; settled < static_cast<long>(0.05f * rate); settled += kBlock)
        runner.Run(kBlock);
    const double tail = static_cast<double>(runner.Effect().GetRegionGate());
    const auto frames
        = static_cast<std::size_t>(std::clamp(tail, double(kShortestRun * rate), double(noise.first.size())));
    runner.Rewind();
    Walked walked;
    for (std::size_t start = 0; start < frames; start += kBlock) {
        const long count = static_cast<long>(std::min<std::size_t>(kBlock, frames - start));
        for (int c = 0; c < runner.Channels(); ++c) {
            const std::vector<float>& source = c == 1 && twoNoises ? noise.second : noise.first;
            std::copy_n(source.begin() + static_cast<long>(start), count, runner.Input(c).begin());
        }
        runner.Run(count);
        for (int c = 0; c < runner.Channels(); ++c) {
            const float* out = runner.Output(c).data();
            for (long i = 0; i < count; ++i) {
                walked.finite = walked.finite && std::isfinite(out[i]);
                walked.peak = std::max(walked.peak, std::fabs(out[i]));
            }
        }
    }
    return walked;
}

// Fader positions of every controller, and whether a stereo effect's channels hear two noises.
struct Setting {
    std::vector<long> positions;
    bool twoNoises;
};

// The corners of the walk, then a few settings inside drawn with a fixed seed, where a controller's middle
// may hold what its extremes do not.
std::vector<Setting> WalkSettings(CPROCFXPlugIn& effect, int channels)
{
    const long controllers = effect.GetNumControllers() - 1;
    const std::size_t factors = static_cast<std::size_t>(controllers) + (channels == 2 ? 1u : 0u);
    // For effects of many controllers, every two factors in each of their combinations.
    std::vector<Setting> settings;
    for (const Corner& corner : CornerWalk(factors, factors <= 10 ? kCornerStrength : 2)) {
        Setting setting { {}, channels == 2 && corner.back() };
        for (long c = 1; c <= controllers; ++c)
            setting.positions.push_back(corner[static_cast<std::size_t>(c - 1)] ? effect.CtrlGetRange(c) : 0);
        settings.push_back(std::move(setting));
    }
    std::mt19937 random(2424);
    for (int inside = 0; inside < 4; ++inside) {
        Setting setting { {}, channels == 2 && (random() & 1u) != 0 };
        for (long c = 1; c <= controllers; ++c)
            setting.positions.push_back(
                static_cast<long>(random() % static_cast<std::uint32_t>(effect.CtrlGetRange(c) + 1)));
        settings.push_back(std::move(setting));
    }
    return settings;
}

class EffectCorners : public testing::TestWithParam<MakeShell> { };

} // namespace

TEST_P(EffectCorners, StayWithinTwentyFourDecibelsOverFullScaleOnNoiseAtEveryRate)
{
    for (const float rate : { 44100.0f, 96000.0f, 192000.0f }) {
        std::unique_ptr<CPROCFXPlugIn> shell = GetParam()();
        const int channels = shell->SupportsIOConfig(2, 2) ? 2 : 1;
        EffectRunner runner(std::move(shell), channels, rate);
        ASSERT_EQ(runner.Setup(), 0);
        CPROCFXPlugIn& effect = runner.Effect();
        const std::vector<Setting> settings = WalkSettings(effect, channels);
        const auto longest = static_cast<std::size_t>(kLongestRun * rate);
        for (const bool pink : { false, true }) {
            const NoiseSet noise { FullScaleNoise(longest, pink), FullScaleNoise(longest, pink, 2424) };
            for (const Setting& setting : settings) {
                for (std::size_t c = 0; c < setting.positions.size(); ++c)
                    effect.CtrlSetFaderPosition(static_cast<long>(c + 1), setting.positions[c], 1);
                const Walked walked = RunCorner(runner, noise, setting.twoNoises, rate);
                if (walked.finite && walked.peak <= kCeiling)
                    continue;
                std::ostringstream at;
                for (std::size_t c = 0; c < setting.positions.size(); ++c) {
                    char name[64] = {};
                    char value[64] = {};
                    effect.CtrlGetName(static_cast<long>(c + 1), name, sizeof name);
                    effect.CtrlGetValueString(static_cast<long>(c + 1), value, sizeof value, setting.positions[c]);
                    at << (c > 0 ? ", " : "") << name << " " << value;
                }
                ADD_FAILURE() << effect.GetLongName() << " at " << rate << " Hz on " << (pink ? "pink" : "white")
                              << " noise" << (setting.twoNoises ? " (a noise per channel)" : "") << ": "
                              << 20.0 * std::log10(walked.peak) << " dBFS" << (walked.finite ? "" : ", not finite")
                              << " with " << at.str();
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Library, EffectCorners, testing::ValuesIn(kLibrary), [](const testing::TestParamInfo<MakeShell>& info) {
        std::string name = info.param()->GetLongName();
        std::erase_if(name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); });
        return name + std::to_string(info.param()->GetPluginID());
    });

namespace {

// How long a running effect holds each setting: long enough for a loop to come round and a filter's ring to
// show, short enough for many steps. Under a sanitizer the walk takes fewer and shorter steps.
constexpr float kJumpHold = 0.25f;
#ifdef FEEDBACK_BOUND_UNDER_SANITIZER
constexpr int kJumps = 8;
constexpr float kWalkHold = 0.1f;
#else
constexpr int kJumps = 40;
constexpr float kWalkHold = kJumpHold;
#endif

// Controller names and values, to describe the settings before and after one jump.
struct Named {
    const char* controller;
    float value;
};
enum class Start { Preset, Bottom, Top };
struct SeenJump {
    MakeShell make;
    const char* label;
    Start fromBase;
    std::vector<Named> from;
    Start toBase;
    std::vector<Named> to;
    // How long each setting runs: a resonance takes a while to build up, a runaway seconds to climb.
    float before;
    float after;
};

// Every controller at the bottom or top of its range (or left at the preset), then the named values.
std::vector<long> Positions(CPROCFXPlugIn& effect, Start base, const std::vector<Named>& values)
{
    const long controllers = effect.GetNumControllers() - 1;
    std::vector<long> positions;
    for (long c = 1; c <= controllers; ++c)
        positions.push_back(base == Start::Top ? effect.CtrlGetRange(c)
                : base == Start::Bottom        ? 0
                                               : effect.GetPresetFaderPos(c));
    for (const Named& named : values) {
        const long c = ControllerNamed(effect, named.controller);
        EXPECT_NE(c, 0) << named.controller;
        long position = 0;
        if (c != 0 && effect.CtrlMapValueToFaderPos(c, named.value, position) != 0)
            positions[static_cast<std::size_t>(c - 1)] = position;
    }
    return positions;
}

void Apply(CPROCFXPlugIn& effect, const std::vector<long>& positions)
{
    for (std::size_t c = 0; c < positions.size(); ++c)
        effect.CtrlSetFaderPosition(static_cast<long>(c + 1), positions[c], 1);
}

// What the settings say about themselves, for a failure: every controller that differs, or all of them.
std::string Describe(CPROCFXPlugIn& effect, const std::vector<long>& from, const std::vector<long>& to)
{
    std::ostringstream text;
    for (std::size_t c = 0; c < to.size(); ++c) {
        if (!from.empty() && from[c] == to[c])
            continue;
        char name[64] = {};
        char before[64] = {};
        char after[64] = {};
        effect.CtrlGetName(static_cast<long>(c + 1), name, sizeof name);
        effect.CtrlGetValueString(static_cast<long>(c + 1), after, sizeof after, to[c]);
        text << (text.tellp() > 0 ? ", " : "") << name << " ";
        if (!from.empty()) {
            effect.CtrlGetValueString(static_cast<long>(c + 1), before, sizeof before, from[c]);
            text << before << " -> ";
        }
        text << after;
    }
    return text.str();
}

// Noise through a running effect, on from wherever it stands: the frames go on along the noise, wrapping
// round. Answers the largest magnitude any channel gave.
Walked RunOn(EffectRunner& runner, const NoiseSet& noise, bool twoNoises, std::size_t& at, std::size_t frames)
{
    constexpr std::size_t kBlock = 512;
    Walked walked;
    for (std::size_t done = 0; done < frames; done += kBlock) {
        const std::size_t count = std::min(kBlock, frames - done);
        for (int c = 0; c < runner.Channels(); ++c) {
            const std::vector<float>& source = c == 1 && twoNoises ? noise.second : noise.first;
            for (std::size_t i = 0; i < count; ++i)
                runner.Input(c)[i] = source[(at + i) % source.size()];
        }
        at += count;
        runner.Run(static_cast<long>(count));
        for (int c = 0; c < runner.Channels(); ++c)
            for (std::size_t i = 0; i < count; ++i) {
                const float y = runner.Output(c)[i];
                walked.finite = walked.finite && std::isfinite(y);
                walked.peak = std::max(walked.peak, std::fabs(y));
            }
    }
    return walked;
}

// The next setting of a running effect's walk: another corner, the present one with a controller turned to
// its other end, the opposite corner, or a setting inside.
std::vector<long> NextJump(CPROCFXPlugIn& effect, const std::vector<long>& now, std::mt19937& random)
{
    const long controllers = static_cast<long>(now.size());
    std::vector<long> next = now;
    if (controllers == 0)
        return next;
    const auto top = [&](long c) { return effect.CtrlGetRange(c + 1); };
    switch (random() % 4u) {
    case 0:
        for (long c = 0; c < controllers; ++c)
            next[static_cast<std::size_t>(c)] = (random() & 1u) != 0 ? top(c) : 0;
        break;
    case 1: {
        const long c = static_cast<long>(random() % static_cast<std::uint32_t>(controllers));
        next[static_cast<std::size_t>(c)] = next[static_cast<std::size_t>(c)] * 2 < top(c) ? top(c) : 0;
        break;
    }
    case 2:
        for (long c = 0; c < controllers; ++c)
            next[static_cast<std::size_t>(c)] = next[static_cast<std::size_t>(c)] * 2 < top(c) ? top(c) : 0;
        break;
    default:
        for (long c = 0; c < controllers; ++c)
            next[static_cast<std::size_t>(c)] = static_cast<long>(random() % static_cast<std::uint32_t>(top(c) + 1));
        break;
    }
    return next;
}

class EffectJumps : public testing::TestWithParam<MakeShell> { };

} // namespace

TEST_P(EffectJumps, StayWithinTwentyFourDecibelsOverFullScaleWhileTheirSettingsJump)
{
    // Several controllers set in one step (a typed value, a preset, an automation step) on an effect that runs
    // on: each setting is bounded from rest (above), and no filter or loop may ring or run away on the way.
    for (const float rate : { 44100.0f, 96000.0f, 192000.0f }) {
        std::unique_ptr<CPROCFXPlugIn> shell = GetParam()();
        const int channels = shell->SupportsIOConfig(2, 2) ? 2 : 1;
        EffectRunner runner(std::move(shell), channels, rate);
        ASSERT_EQ(runner.Setup(), 0);
        CPROCFXPlugIn& effect = runner.Effect();
        const auto hold = static_cast<std::size_t>(kWalkHold * rate);
        for (const bool pink : { false, true }) {
            const NoiseSet noise { FullScaleNoise(hold, pink), FullScaleNoise(hold, pink, 2424) };
            std::mt19937 random(pink ? 9191 : 1919);
            runner.Rewind();
            std::vector<long> now = Positions(effect, Start::Preset, {});
            std::size_t at = 0;
            for (int step = 0; step < kJumps; ++step) {
                const std::vector<long> next = NextJump(effect, now, random);
                const bool twoNoises = channels == 2 && (random() & 1u) != 0;
                Apply(effect, next);
                const Walked walked = RunOn(runner, noise, twoNoises, at, hold);
                if (!walked.finite || walked.peak > kCeiling)
                    ADD_FAILURE() << effect.GetLongName() << " at " << rate << " Hz on " << (pink ? "pink" : "white")
                                  << " noise" << (twoNoises ? " (a noise per channel)" : "") << ": "
                                  << 20.0 * std::log10(walked.peak) << " dBFS" << (walked.finite ? "" : ", not finite")
                                  << " after " << Describe(effect, now, next) << ", from " << Describe(effect, {}, now);
                now = next;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Library, EffectJumps, testing::ValuesIn(kLibrary), [](const testing::TestParamInfo<MakeShell>& info) {
        std::string name = info.param()->GetLongName();
        std::erase_if(name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); });
        return name + std::to_string(info.param()->GetPluginID());
    });

TEST(FeedbackBound, JumpsSeenToRingOrRunAwayStayWithinTwentyFourDecibelsOverFullScale)
{
    constexpr int kRoundTrips = 3;
    const SeenJump jumps[] = {
        // Typed into the panel in turn while a song played: the key filter's state met a cut 370 times higher.
        { &MakeShellOf<CNoisegateShell>, "Noise Gate, monitoring its key", Start::Preset,
            { { "Sidechain Monitor", 1.0f }, { "Sidechain Low Cut", 27.0f } }, Start::Preset,
            { { "Sidechain Monitor", 1.0f }, { "Sidechain Low Cut", 10000.0f } }, kJumpHold, kJumpHold },
        { &MakeShellOf<CNoisegateShell>, "Noise Gate, monitoring its key, back", Start::Preset,
            { { "Sidechain Monitor", 1.0f }, { "Sidechain Low Cut", 10000.0f } }, Start::Preset,
            { { "Sidechain Monitor", 1.0f }, { "Sidechain Low Cut", 27.0f } }, kJumpHold, kJumpHold },
        // The resonance at its top, built up, handing its swing to the slowest filter, which the monitor hears.
        { &MakeShellOf<CPhaseDistortionShell>, "PhaseDistortion", Start::Top, { { "Monitor", 0.0f } }, Start::Bottom,
            { { "Monitor", 1.0f } }, 1.0f, kJumpHold },
        // A slow glide of twelve sections from one: their gain and feedback once drifted apart and ran away.
        { &MakeShellOf<CLoPassShell>, "LoPass, twelve sections gliding for 5 s", Start::Bottom, {}, Start::Bottom,
            { { "Order", 12.0f }, { "Smoothing", 5000.0f } }, kJumpHold, 3.0f },
        // The make-up of a new threshold and ratio landing before the slow attack brings the reduction.
        { &MakeShellOf<CVarnetCompressorShell>, "Varnet Compressor", Start::Preset,
            { { "Threshold", 0.0f }, { "Ratio", 1.0f }, { "Attack", 200.0f } }, Start::Preset,
            { { "Threshold", -50.0f }, { "Ratio", 30.0f }, { "Attack", 200.0f } }, kJumpHold, kJumpHold },
        // Shifting up after shifting a little down: the tone filter moves from the output to the input.
        { &MakeShellOf<CPitchShiftShell>, "Pitch Shifter II, the channels shifted apart", Start::Preset,
            { { "Mix", 68.0f }, { "Semitones", 0.0f }, { "Cents", -22.0f }, { "Timing", 2.0f }, { "Delay", 37.0f },
                { "Stereo Link", 1.0f } },
            Start::Preset,
            { { "Mix", 68.0f }, { "Semitones", 10.0f }, { "Cents", -22.0f }, { "Timing", 2.0f }, { "Delay", 37.0f },
                { "Stereo Link", 1.0f } },
            kJumpHold, kJumpHold },
        // The slowest rate making up for its narrow noise on what the fastest left in the generators.
        { &MakeShellOf<CTiskelShell>, "Tiskel", Start::Preset, { { "Depth", 100.0f }, { "Rate", 100.0f } },
            Start::Preset, { { "Depth", 100.0f }, { "Rate", 0.0f } }, kJumpHold, kJumpHold },
    };
    for (const float rate : { 44100.0f, 96000.0f, 192000.0f })
        for (const bool pink : { false, true })
            for (const SeenJump& jump : jumps) {
                SCOPED_TRACE(testing::Message()
                    << jump.label << " at " << rate << " Hz on " << (pink ? "pink" : "white") << " noise");
                std::unique_ptr<CPROCFXPlugIn> shell = jump.make();
                const int channels = shell->SupportsIOConfig(2, 2) ? 2 : 1;
                EffectRunner runner(std::move(shell), channels, rate);
                ASSERT_EQ(runner.Setup(), 0);
                CPROCFXPlugIn& effect = runner.Effect();
                const auto before = static_cast<std::size_t>(jump.before * rate);
                const auto after = static_cast<std::size_t>(jump.after * rate);
                const NoiseSet noise { FullScaleNoise(kRoundTrips * (before + after), pink), {} };
                const std::vector<long> from = Positions(effect, jump.fromBase, jump.from);
                const std::vector<long> to = Positions(effect, jump.toBase, jump.to);
                // The second setting entered from rest, on the noise the first jump meets.
                std::size_t at = before;
                Apply(effect, to);
                runner.Rewind();
                const float rest = RunOn(runner, noise, false, at, after).peak;
                runner.Rewind();
                at = 0;
                // There and back a few times: what rings depends on where the signal stands when the jump comes.
                for (int trip = 0; trip < kRoundTrips; ++trip) {
                    Apply(effect, from);
                    const Walked settled = RunOn(runner, noise, false, at, before);
                    EXPECT_LE(settled.peak, kCeiling) << "before jump " << trip;
                    Apply(effect, to);
                    const Walked jumped = RunOn(runner, noise, false, at, after);
                    EXPECT_TRUE(jumped.finite);
                    EXPECT_LE(jumped.peak, kCeiling) << 20.0 * std::log10(jumped.peak) << " dBFS after jump " << trip;
                    // Nor much above what either setting gives the noise itself.
                    EXPECT_LE(jumped.peak, 2.0f * std::max(settled.peak, rest))
                        << 20.0 * std::log10(jumped.peak) << " dBFS after jump " << trip << ", "
                        << 20.0 * std::log10(settled.peak) << " before it and " << 20.0 * std::log10(rest)
                        << " from rest";
                }
            }
}
