#pragma once
// Whether a stretched drum loop is the stretch it claims: its length and its attacks on the new tempo's grid,
// heard by the loop media's own transient detection (whose accuracy its tests prove on known onsets).
#include "OutputCheck.h"
#include "Plinthe/Peaks/CTransientDetector.h"
#include "SoundFileSamples.h"

namespace benchsupport {

// What is wrong with a drum loop of `eighths` eighth notes, an attack on each, stretched to last
// `expectedFrames`: empty when it lasts that long (to within `lengthSlack` frames) and its attacks are the
// eighth notes of the new tempo, each within 10 ms, none missing and none elsewhere. A loop written out
// unstretched, or stretched by another ratio, has its attacks off that grid.
inline std::string stretchedLoopFault(const std::vector<float>& mono, double rate, std::size_t eighths,
    std::size_t expectedFrames, std::size_t lengthSlack = 0)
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
    const OnsetMatch match = matchOnsets(found, grid, 0.01 * rate);
    if (match.missed || match.stray)
        return "its attacks are not on the new tempo's eighth notes: " + match.describe();
    return {};
}

// The same for a sound file, judged by its first channel.
inline std::string stretchedLoopFileFault(
    const std::filesystem::path& path, std::size_t eighths, std::size_t expectedFrames, std::size_t lengthSlack = 0)
{
    std::vector<float> samples;
    int channels = 0;
    double rate = 0.0;
    if (!readSoundFile(path, samples, channels, rate))
        return "cannot read " + path.string();
    return stretchedLoopFault(firstChannel(samples, channels), rate, eighths, expectedFrames, lengthSlack);
}

} // namespace benchsupport
