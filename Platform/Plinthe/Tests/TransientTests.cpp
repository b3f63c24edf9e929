// Transients found on generated drum loops with known onsets lie within 5 ms
// of them; aubioonset agrees on the same files; the sensitivity steers how many
// attacks count.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>

#include "Plinthe/Formats/CAIFFileParser.h"
#include "Plinthe/Peaks/CTransientDetector.h"
#include "Plinthe/Tests/LoopFileTestSupport.h"
#include "TestSupport/TemporaryDirectory.h"

using namespace looptest;
using loop::IFileParser;

namespace {

// Shared by the generator, the files written and the frame arithmetic, so a beat number converts
// to the same frame wherever it is used.
constexpr double kRate = 44100.0;
// 5 ms in frames: 0.005 * 44100 = 220.5.
constexpr double kTolerance = 0.005 * kRate;

enum class Drum { kKick, kSnare, kHat, kGhost };

// Beats count from 0 at the start of the loop and last half a second each, so beat 1.5 falls at
// 0.75 s, frame 33075.
struct Hit {
    double beat;
    Drum drum;
};

// Two bars at 120 BPM with the given hits, over a faint noise floor.
std::vector<std::int16_t> drumLoop(const std::vector<Hit>& hits, unsigned seed)
{
    // 8 beats of 0.5 s make 4 s, or 176400 frames. The tests that expect 8 beats or 32 sixteenths
    // depend on this length.
    const std::size_t frames = std::size_t(4.0 * kRate);
    std::vector<double> mix(frames, 0.0);
    // One generator feeds both the noise floor and the drums, so the samples depend on the seed
    // and also on the order of the hits.
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    for (auto& v : mix)
        v = 0.0005 * noise(random);
    for (const Hit& hit : hits) {
        const std::size_t start = std::size_t(std::llround(hit.beat * 0.5 * kRate));
        double previous = 0.0, phase = 0.0;
        // Each hit rings for at most 0.4 s and is cut at the end of the loop instead of wrapping
        // round. The hat at beat 7.5 starts at 3.75 s and so gets only 0.25 s.
        for (std::size_t i = 0; start + i < frames && i < std::size_t(0.4 * kRate); ++i) {
            const double t = double(i) / kRate;
            double v = 0.0;
            switch (hit.drum) {
            case Drum::kKick:
                // The pitch falls from 150 Hz towards 50 Hz, so the phase is summed frame by
                // frame. Computing the sine from t and the current frequency alone would bend the
                // sweep.
                phase += 2.0 * M_PI * (50.0 + 100.0 * std::exp(-t / 0.02)) / kRate;
                v = 0.9 * std::sin(phase) * std::exp(-t / 0.15);
                break;
            case Drum::kSnare:
                v = (0.5 * noise(random) + 0.3 * std::sin(2.0 * M_PI * 190.0 * t)) * std::exp(-t / 0.07);
                break;
            case Drum::kHat:
            case Drum::kGhost: {
                // Subtracting the previous noise value favours high frequencies, which gives the
                // hat its hiss. A ghost is the same sound at 0.015 instead of 0.25, about 24 dB
                // quieter but still well above the 0.0005 noise floor.
                const double n = noise(random);
                v = (n - previous) * std::exp(-t / 0.02) * (hit.drum == Drum::kHat ? 0.25 : 0.015);
                previous = n;
                break;
            }
            }
            // Added rather than assigned, because the tail of one hit can overlap the next: hits
            // may be 0.125 s apart while a tail lasts up to 0.4 s.
            mix[start + i] += v;
        }
    }
    std::vector<std::int16_t> samples(frames);
    // Overlapping hits can sum beyond full scale, and converting an out-of-range double to a
    // 16-bit integer is undefined, so the clamp has to come first.
    for (std::size_t i = 0; i < frames; ++i)
        samples[i] = std::int16_t(std::clamp(mix[i], -1.0, 1.0) * 32767.0);
    return samples;
}

// The 18 hits share no beat, and all of them lie on multiples of 0.25 beat. That lets the
// sixteenth grid in the forced division test meet each one exactly.
std::vector<Hit> groove()
{
    std::vector<Hit> hits;
    for (double beat : { 0.0, 1.5, 2.0, 3.75, 4.0, 5.5, 6.0, 6.75 })
        hits.push_back({ beat, Drum::kKick });
    for (double beat : { 1.0, 3.0, 5.0, 7.0 })
        hits.push_back({ beat, Drum::kSnare });
    for (double beat : { 0.5, 2.5, 3.5, 4.5, 6.5, 7.5 })
        hits.push_back({ beat, Drum::kHat });
    // Puts the three drums into time order, which also fixes the order in which drumLoop draws
    // their noise.
    std::sort(hits.begin(), hits.end(), [](auto& a, auto& b) { return a.beat < b.beat; });
    return hits;
}

// Uses the same beat conversion as drumLoop but without rounding, so an expected onset can differ
// from the written one by up to half a frame: beat 3.75 gives 82687.5.
std::vector<double> onsetFrames(const std::vector<Hit>& hits, bool withGhosts = true)
{
    std::vector<double> frames;
    for (const Hit& hit : hits)
        if (withGhosts || hit.drum != Drum::kGhost)
            frames.push_back(hit.beat * 0.5 * kRate);
    return frames;
}

// Every expected onset has a found one within the tolerance, and nothing else was found.
void expectMatch(const std::vector<double>& found, const std::vector<double>& expected, const char* who)
{
    SCOPED_TRACE(who);
    // The two loops catch opposite errors: this one reports onsets that were missed, the next one
    // finds that belong to no hit.
    for (double e : expected) {
        const bool near
            = std::any_of(found.begin(), found.end(), [&](double f) { return std::fabs(f - e) <= kTolerance; });
        EXPECT_TRUE(near) << "no onset within 5 ms of " << e / kRate << " s";
    }
    for (double f : found) {
        const bool near
            = std::any_of(expected.begin(), expected.end(), [&](double e) { return std::fabs(f - e) <= kTolerance; });
        EXPECT_TRUE(near) << "spurious onset at " << f / kRate << " s";
    }
}

// Runs the whole path from an AIFF file to onset frames with a fresh parser. The beats,
// sensitivity and division are set before deriveTransients, which works from them. A division of 0
// asks for no grid.
std::vector<double> derive(const std::filesystem::path& path, float percentage, std::int16_t division = 0)
{
    loop::CAIFFileParser parser(path);
    parser.parse(IFileParser::kParseAll);
    // States the loop's length in beats, so the results here don't rest on the tempo estimate,
    // which has tests of its own.
    parser.setNumberOfBeats(8);
    parser.setTransientDetectionPercentage(percentage);
    parser.setForceDivisionsAt(division);
    parser.deriveTransients();
    std::vector<IFileParser::TransientStruct> transients;
    // A gtest ASSERT can't be used in a function that returns a value, so a failure is recorded
    // here and the helper still returns what it has.
    EXPECT_TRUE(parser.getTransients(transients));
    std::vector<double> frames;
    for (const auto& t : transients) {
        EXPECT_EQ(t.mVersion, 1u);
        frames.push_back(t.mSamplePosition);
    }
    return frames;
}

} // namespace

TEST(Transients, DrumLoopOnsetsAreFoundWithin5msAndAubioAgrees)
{
    testsupport::TemporaryDirectory folder;
    const std::vector<Hit> hits = groove();
    // The hits stay the same and only the noise changes, so a pass doesn't hang on one lucky noise
    // sequence.
    for (unsigned seed : { 1u, 2u, 3u }) {
        SCOPED_TRACE(seed);
        const auto path = folder / ("groove" + std::to_string(seed) + ".aiff");
        writeAIFF(path, drumLoop(hits, seed), kRate, 1);
        expectMatch(derive(path, 50.0f), onsetFrames(hits), "ours");

        // The outside tool is optional: without it the detector's own check above still counts and
        // only the comparison is left out.
        if (!haveTool("aubioonset")) {
            std::printf("aubioonset is not installed: comparison skipped\n");
            continue;
        }
        const auto listing = folder / "aubio.txt";
        // aubio's modified Kullback-Leibler detector at a fine hop also hears kicks.
        ASSERT_TRUE(run("(aubioonset -O mkl -B 512 -H 128 -i " + quoted(path) + " > " + quoted(listing) + ")"));
        // The listing holds times in seconds, which are converted to frames so that expectMatch
        // can apply the same tolerance to both detectors.
        std::ifstream in(listing);
        std::vector<double> aubio;
        for (double seconds; in >> seconds;)
            aubio.push_back(seconds * kRate);
        expectMatch(aubio, onsetFrames(hits), "aubioonset");
    }
}

TEST(Transients, SensitivityDecidesWhetherGhostNotesCount)
{
    testsupport::TemporaryDirectory folder;
    std::vector<Hit> hits = groove();
    // The ghost at 6.75 falls on a kick, so that beat is expected at both sensitivities. The other
    // three ghosts stand alone and are what tells the two runs apart.
    for (double beat : { 0.75, 2.25, 4.25, 6.75 })
        hits.push_back({ beat, Drum::kGhost });
    const auto path = folder / "ghosts.aiff";
    writeAIFF(path, drumLoop(hits, 7), kRate, 1);
    expectMatch(derive(path, 95.0f), onsetFrames(hits, true), "high sensitivity");
    expectMatch(derive(path, 20.0f), onsetFrames(hits, false), "low sensitivity");
}

TEST(Transients, ForcedDivisionsPutASliceOnEveryNote)
{
    testsupport::TemporaryDirectory folder;
    const std::vector<Hit> hits = groove();
    const auto path = folder / "grid.aiff";
    writeAIFF(path, drumLoop(hits, 4), kRate, 1);
    const auto sixteenths = derive(path, 50.0f, 16);
    // Fatal on a mismatch, because the loop below takes index i to be grid point i.
    ASSERT_EQ(sixteenths.size(), 32u); // 8 beats of four sixteenths
    // A sixteenth is 5512.5 frames, and a slice may leave its grid point by a quarter of that plus
    // one frame, about 1379, to reach a nearby attack. Index 6 stands for frame 33075, the kick at
    // beat 1.5.
    for (std::size_t i = 0; i < sixteenths.size(); ++i)
        EXPECT_NEAR(sixteenths[i], i * 0.125 * kRate, 0.125 * kRate / 4 + 1);
    // Grid points with a hit take the hit's exact onset.
    for (const Hit& hit : hits)
        EXPECT_TRUE(std::any_of(sixteenths.begin(), sixteenths.end(),
            [&](double f) { return std::fabs(f - hit.beat * 0.5 * kRate) <= kTolerance; }));
}

TEST(Transients, NaturalBeatsComeFromTheTagOrAPlausibleTempo)
{
    testsupport::TemporaryDirectory folder;
    const auto path = folder / "untagged.aiff";
    writeAIFF(path, drumLoop(groove(), 5), kRate, 1);
    loop::CAIFFileParser parser(path);
    parser.parse(IFileParser::kParseAll);
    // A grid over an untagged loop follows the estimate: 8 beats of four sixteenths.
    parser.setForceDivisionsAt(16);
    // No beat count has been set at this point, so the grid must come from the estimate. Calling
    // setNumberOfBeats earlier would defeat the check.
    parser.deriveTransients();
    std::vector<IFileParser::TransientStruct> grid;
    ASSERT_TRUE(parser.getTransients(grid));
    EXPECT_EQ(grid.size(), 32u);
    EXPECT_EQ(parser.getNaturalNumberOfBeats(), 8u); // 4 s at 120 BPM
    // A count set explicitly takes precedence over the estimate of 8 made before it.
    parser.setNumberOfBeats(16);
    EXPECT_EQ(parser.getNaturalNumberOfBeats(), 16u);
    // Silence and nothing at all give no transients and no crash.
    EXPECT_TRUE(loop::CTransientDetector::detect(nullptr, 0, kRate, 50.0f).empty());
    const std::vector<float> silence(44100, 0.0f);
    EXPECT_TRUE(loop::CTransientDetector::detect(silence.data(), silence.size(), kRate, 100.0f).empty());
}

TEST(Transients, EveryVectorWidthFindsTheSameOnsets)
{
    // Frame counts that leave the last pass of frames partly filled, at rates with other window sizes.
    const std::vector<std::int16_t> loop = drumLoop(groove(), 9);
    // Only the rate passed to the detector changes. The samples are not resampled, so each rate
    // reads the same data as a loop of another duration.
    for (const double rate : { 22050.0, 44100.0, 96000.0 }) {
        for (const std::size_t frames : { loop.size(), loop.size() - 700, std::size_t(3000) }) {
            SCOPED_TRACE(::testing::Message() << rate << " Hz, " << frames << " frames");
            std::vector<float> mono(frames);
            for (std::size_t i = 0; i < frames; ++i)
                mono[i] = float(loop[i]) / 32768.0f;
            for (const float sensitivity : { 20.0f, 50.0f, 95.0f }) {
                // The switch is static and not tied to one call, so it is set before each run.
                // Ending with true leaves the wide path enabled for tests that run later in the
                // process.
                loop::CTransientDetector::setWidestVectorsEnabled(false);
                const auto narrow = loop::CTransientDetector::detect(mono.data(), frames, rate, sensitivity);
                loop::CTransientDetector::setWidestVectorsEnabled(true);
                const auto wide = loop::CTransientDetector::detect(mono.data(), frames, rate, sensitivity);
                // Compared without a tolerance: the vector width must not move an onset at all.
                EXPECT_EQ(narrow, wide) << "sensitivity " << sensitivity;
            }
        }
    }
}

TEST(Transients, TransientsAfterABeatEstimateAreThoseFoundAlone)
{
    testsupport::TemporaryDirectory folder;
    const auto path = folder / "untagged.aiff";
    writeAIFF(path, drumLoop(groove(), 6), kRate, 1);
    // An untagged loop's estimate finds the onsets once; transients at that sensitivity and at another,
    // with and without a grid, are those a parser that never estimated finds.
    struct Case {
        float percentage;
        std::int16_t division;
    };
    for (const Case& c : { Case { 50.0f, 0 }, Case { 80.0f, 0 }, Case { 50.0f, 16 }, Case { 30.0f, 8 } }) {
        SCOPED_TRACE(::testing::Message() << c.percentage << " %, division " << c.division);
        std::vector<IFileParser::TransientStruct> alone, after;
        // The pass without an estimate fills alone, the other fills after. Each builds its own
        // parser, so nothing remembered by the first can reach the second.
        for (const bool estimateFirst : { false, true }) {
            loop::CAIFFileParser parser(path);
            parser.parse(IFileParser::kParseAll);
            if (estimateFirst) {
                EXPECT_EQ(parser.getNaturalNumberOfBeats(), 8u);
            }
            parser.setTransientDetectionPercentage(c.percentage);
            parser.setForceDivisionsAt(c.division);
            parser.deriveTransients();
            ASSERT_TRUE(parser.getTransients(estimateFirst ? after : alone));
            // Asked again after deriving, since neither the chosen sensitivity nor a grid may
            // alter the estimate.
            EXPECT_EQ(parser.getNaturalNumberOfBeats(), 8u);
        }
        // Stops here on unequal sizes, as the loop indexes both lists by the length of the first.
        ASSERT_EQ(alone.size(), after.size());
        for (std::size_t i = 0; i < alone.size(); ++i)
            EXPECT_EQ(alone[i].mSamplePosition, after[i].mSamplePosition);
    }
}
