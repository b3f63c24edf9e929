// The equalizer kernels at their heaviest settings, with a second setting each
// for runs that retune them at every block, and their sox and ffmpeg peers.
// sox's shelves take slopes up to 1, ours up to 2.5: the sox shelf runs at 1
// (the same biquad work).
#include "EffectKernels.h"

#include "Harnix/EQ/C3BandEQ.h"
#include "Harnix/EQ/C5_band_EQ.h"
#include "Harnix/EQ/CHiShelf2.h"
#include "Harnix/EQ/CHighPass.h"
#include "Harnix/EQ/CLoShelf.h"
#include "Harnix/EQ/CParametricEQ.h"
#include "Harnix/Special/CVolume.h"

#include <string>
#include <vector>

namespace {

using namespace effectkernels;

// The argument n moves three of the five frequencies and leaves everything else alone: n = 0 gives
// 80, 1000 and 12000 Hz, n = 1 gives 90, 1100 and 11000 Hz. Two different values of n therefore
// force new filter designs without changing how many stages run.
C5_band_EQ::Settings EQHeaviest(int n)
{
    // Both cuts at 12 stages, a second-order low shelf, two peaks, a level: every stage filters.
    C5_band_EQ::Settings s;
    // Gains and frequencies share the band's index, but q starts one band later: the 200 Hz band
    // takes gain[1] with q[0], as the sox chain in the table pairs 12 dB with 0.7.
    s.gain[1] = 12.0f, s.gain[2] = -9.0f, s.gain[3] = 6.0f, s.gain[4] = 0.0f;
    s.frequency[0] = 80.0f + 10.0f * float(n), s.frequency[1] = 200.0f, s.frequency[2] = 1000.0f + 100.0f * float(n);
    s.frequency[3] = 5000.0f, s.frequency[4] = 12000.0f - 1000.0f * float(n);
    s.highPassSlope = 12.0f, s.lowPassSlope = 12.0f;
    s.q[0] = 0.7f, s.q[1] = 2.0f, s.q[2] = 1.4f;
    s.type[0] = s.type[1] = s.type[3] = 1.0f;
    s.level = 3.0f;
    s.rate = kRate;
    return s;
}

// Builds a chain of equal sox effects as separate argument words. Twelve copies of a one-pole, 6
// dB per octave cut make 36 words and a slope of 72 dB per octave.
std::vector<std::string> EQRepeat(int times, const std::vector<std::string>& words)
{
    std::vector<std::string> all;
    for (int i = 0; i < times; ++i)
        all.insert(all.end(), words.begin(), words.end());
    return all;
}

// ffmpeg takes its chain as one string, so the comma goes before each copy but the first; a stray
// one would leave an empty filter in the graph.
std::string EQJoin(int times, const std::string& filter)
{
    std::string all;
    for (int i = 0; i < times; ++i)
        all += (i ? "," : "") + filter;
    return all;
}

// Each tuning function takes n, while the peers' commands are fixed text. The sox chains carry the
// frequencies of n = 0, so a change to a base value here needs the same change in its peer.
std::vector<Kernel> EQTable()
{
    return {
        { "CutFilter12", &SetUpInStereo<CHighPass>,
            [](CBasicFX& k, int n) { As<CHighPass>(k).Coefficients(1000.0f + 100.0f * float(n), 12.0f, 10.0f, kRate); },
            { EQRepeat(12, { "highpass", "-1", "1000" }), { "ffmpeg", EQJoin(12, "highpass=f=1000:p=1") } } },
        { "LowShelf", &SetUpInStereo<CLoShelf>,
            [](CBasicFX& k, int n) { As<CLoShelf>(k).Coefficients(200.0f + 20.0f * float(n), -30.0f, 1, kRate); },
            { { "ffmpeg", "lowshelf=f=200:g=-30:p=1" } } },
        { "HighShelf2", &SetUpInStereo<CHiShelf2>,
            [](CBasicFX& k, int n) {
                As<CHiShelf2>(k).Coefficients(4000.0f + 400.0f * float(n), 18.0f, 2.5f, 500, kRate);
            },
            { { "treble", "18", "4000", "1s" } } },
        { "Parametric", &SetUpInStereo<CParametricEQ>,
            [](CBasicFX& k, int n) {
                As<CParametricEQ>(k).Coefficients(1000.0f + 100.0f * float(n), 18.0f, 10.0f, kRate, 1);
            },
            { { "equalizer", "1000", "10q", "18" } } },
        { "FiveBand", &SetUpInStereo<C5_band_EQ>,
            [](CBasicFX& k, int n) { As<C5_band_EQ>(k).Coefficients(EQHeaviest(n)); },
            { [] {
                 std::vector<std::string> words = EQRepeat(12, { "highpass", "-1", "80" });
                 // The first list spells out its type because the loop deduces the element type
                 // from it; the bare braces after it give nothing to deduce.
                 for (const std::vector<std::string>& more : { std::vector<std::string> { "bass", "12", "200", "0.7s" },
                          { "equalizer", "1000", "2q", "-9" }, { "equalizer", "5000", "1.4q", "6" } })
                     words.insert(words.end(), more.begin(), more.end());
                 // Kept in a variable because both iterators passed to insert must come from the
                 // same vector.
                 const std::vector<std::string> low = EQRepeat(12, { "lowpass", "-1", "12000" });
                 words.insert(words.end(), low.begin(), low.end());
                 words.insert(words.end(), { "gain", "3" });
                 return words;
             }(),
                { "ffmpeg",
                    "anequalizer=c0 f=80 w=60 g=-18 t=0|c1 f=80 w=60 g=-18 t=0|c0 f=200 w=150 g=12 t=0|c1 f=200 w=150 "
                    "g=12 t=0|c0 f=1000 w=500 g=-9 t=0|c1 f=1000 w=500 g=-9 t=0|c0 f=5000 w=3500 g=6 t=0|c1 f=5000 "
                    "w=3500 g=6 t=0|c0 f=15000 w=6000 g=-18 t=0|c1 f=15000 w=6000 g=-18 t=0,volume=3dB" } } },
        { "ThreeBand", &SetUpInStereo<C3BandEQ>,
            [](CBasicFX& k, int n) {
                // Only the middle band follows n; both shelves keep their settings.
                As<C3BandEQ>(k).Coefficients(
                    15000.0f, -12.0f, 1000.0f + 100.0f * float(n), 9.0f, 4.0f, 50.0f, 6.0f, kRate);
            },
            { { "ffmpeg", "highshelf=f=15000:g=-12:p=1,equalizer=f=1000:t=q:w=4:g=9,lowshelf=f=50:g=6:p=1" },
                { "treble", "-12", "15000", "equalizer", "1000", "4q", "9", "bass", "6", "50" } } },
        { "Volume", &SetUpInStereo<CVolume>,
            [](CBasicFX& k, int n) { As<CVolume>(k).Coefficients(-6.0f - float(n), 0); },
            { { "vol", "-6dB" }, { "ffmpeg", "volume=-6dB" } } },
    };
}

} // namespace

const effectkernels::Family& effectkernels::EQKernels()
{
    // Built on the first call and kept until exit, so the benchmark program can ask for it while
    // its own globals are still being initialised.
    static const Family family { "eq", EQTable(), &QuarterScaleNoise };
    return family;
}
