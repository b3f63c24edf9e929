#pragma once
// Whether a stretched drum loop is the stretch it claims: its length and its attacks on the new tempo's grid,
// heard by the loop media's own transient detection (whose accuracy its tests prove on known onsets).
#include "OutputCheck.h"
#include "Plinthe/Peaks/CTransientDetector.h"
#include "SoundFileSamples.h"

namespace benchsupport {

// How closely a stretched loop's attacks must fall on the new tempo's eighth notes.
struct AttackJudgement {
    double tolerance; // seconds either side of an eighth note
    double leastFound; // the share of the eighth notes that must have an attack near
    double mostStray; // the share of the attacks found that may lie off them
};

// The engine's stretch: every attack kept, each within 10 ms, none elsewhere.
inline constexpr AttackJudgement kOurStretch { 0.010, 1.0, 0.0 };
// A peer's: peers analyse as they go, and move attacks by up to a search window or soften them below what
// detection hears. Most attacks found must still lie on the new eighth notes, as in a loop repeated unstretched
// (whose eighth notes meet the new ones only now and then) they do not.
inline constexpr AttackJudgement kPeerStretch { 0.030, 0.5, 0.1 };

// What is wrong with a drum loop of `eighths` eighth notes, an attack on each, stretched to last
// `expectedFrames`: empty when it lasts that long (to within `lengthSlack` frames) and its attacks are the
// eighth notes of the new tempo as closely as `judgement` asks. A loop written out unstretched, or stretched by
// another ratio, has its attacks off that grid.
inline std::string stretchedLoopFault(const std::vector<float>& mono, double rate, std::size_t eighths,
    std::size_t expectedFrames, std::size_t lengthSlack = 0, const AttackJudgement& judgement = kOurStretch)
{
    const auto length = std::int64_t(mono.size());
    if (std::llabs(length - std::int64_t(expectedFrames)) > std::int64_t(lengthSlack))
        return "it lasts " + std::to_string(length) + " frames, not " + std::to_string(expectedFrames);
    float peak = 0.0f;
    for (float v : mono)
        peak = std::max(peak, std::fabs(v));
    if (!(peak > 0.01f) || !std::isfinite(peak))
        return "it is silent or not finite";
    std::vector<double> grid;
    for (std::size_t i = 0; i < eighths; ++i)
        grid.push_back(double(i) * double(expectedFrames) / double(eighths));
    const std::vector<std::uint32_t> found = loop::CTransientDetector::detect(mono.data(), mono.size(), rate, 50.0f);
    const OnsetMatch match = matchOnsets(found, grid, judgement.tolerance * rate);
    if (double(grid.size() - match.missed) < judgement.leastFound * double(grid.size())
        || double(match.stray) > judgement.mostStray * double(found.size()))
        return "its attacks are not on the new tempo's eighth notes: " + match.describe() + " within "
            + std::to_string(int(judgement.tolerance * 1000.0)) + " ms";
    return {};
}

// The same for a sound file, judged by its first channel.
inline std::string stretchedLoopFileFault(const std::filesystem::path& path, std::size_t eighths,
    std::size_t expectedFrames, std::size_t lengthSlack = 0, const AttackJudgement& judgement = kOurStretch)
{
    std::vector<float> samples;
    int channels = 0;
    double rate = 0.0;
    if (!readSoundFile(path, samples, channels, rate))
        return "cannot read " + path.string();
    return stretchedLoopFault(firstChannel(samples, channels), rate, eighths, expectedFrames, lengthSlack, judgement);
}

} // namespace benchsupport
