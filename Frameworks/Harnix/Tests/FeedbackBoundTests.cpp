// Every feedback loop among the published effects, turned to its extreme on full-scale noise: what circles
// is held near full scale, so the output never climbs past +24 dBFS however long the loop runs. Then every
// effect of the library, published or not, walked through the corners of its controllers (the switches
// only its editor shows among them) and a few settings inside at the usual rates: none climbs past +24 dBFS
// either.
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
