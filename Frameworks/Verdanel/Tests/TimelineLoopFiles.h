#pragma once
// Real loop files for the timeline's waveform tests, screenshots and benchmarks: a 16-bit AIFF
// file tagged as a 4/4 loop of so many beats, holding a drum-like pattern (a thump on every
// beat, a tick half-way between), the right channel a little quieter than the left. The
// peaks come the way the application gets them: computed off the main thread and applied
// through the peaks cache.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "Plinthe/Formats/CAIFFileParser.h"
#include "Plinthe/Formats/CAIFWriter.h"
#include "Plinthe/Peaks/PeaksCache.h"
#include "Plinthe/Sources/AudioSource.h"
#include "Plinthe/Sources/CFileAudioSource.h"

namespace timelinetest {

inline void writeLoopFile(
    const std::filesystem::path& path, double seconds, std::uint32_t beats, int channels = 2, double rate = 44100.0)
{
    loop::IFileParserRef parser = new loop::CAIFFileParser();
    parser->setFormatInfo(loop::FormatInfo::linearPCM(rate, channels, 16, false, loop::kFormatFlagsNativeEndian));
    tagging::BasicTaggingChunk basic {};
    basic.mTaggingVersion = 1;
    basic.mNumberOfBeats = beats;
    basic.mKey = -1;
    basic.mTimeSignatureTop = 4;
    basic.mTimeSignatureBottom = 4;
    basic.mFileType = tagging::kFileTypeLoop;
    parser->setBasicTaggingChunk(basic);
    loop::CAIFWriterRef writer = new loop::CAIFWriter(path, parser, true);

    const auto frames = static_cast<std::uint64_t>(seconds * rate);
    const double framesPerBeat = double(frames) / beats;
    const std::uint64_t block = static_cast<std::uint64_t>(rate);
    std::vector<std::int16_t> samples;
    for (std::uint64_t first = 0; first < frames; first += block) {
        const std::uint64_t count = std::min(block, frames - first);
        samples.resize(count * channels);
        for (std::uint64_t i = 0; i < count; ++i) {
            const double inBeat = std::fmod(double(first + i), framesPerBeat) / framesPerBeat;
            const double t = inBeat * framesPerBeat / rate;
            const double thump = std::exp(-t * 18.0) * std::sin(2.0 * M_PI * 70.0 * t);
            const double half = std::fmod(inBeat * 2.0, 1.0) * framesPerBeat / 2.0 / rate;
            const double tick
                = inBeat >= 0.5 ? std::exp(-half * 90.0) * std::sin(2.0 * M_PI * 3100.0 * half) * 0.4 : 0.0;
            const double value = 0.85 * thump + tick;
            for (int c = 0; c < channels; ++c)
                samples[i * channels + c] = static_cast<std::int16_t>(std::lround(value * (c == 0 ? 30000 : 24000)));
        }
        writer->write(samples.data(), first * channels, count * channels);
    }
    writer->close();
}

// The file's source with its peaks, as the peaks cache hands them over.
inline foundation::Ref<AudioSource> loopSourceWithPeaks(const std::filesystem::path& path)
{
    loop::IAudioSourceRef source(new loop::CFileAudioSource(path));
    foundation::Ref<PeaksCache> cache = PeaksCache::initWithAudioSource(source);
    if (cache)
        cache->applyPeaksToSource(source);
    return AudioSource::wrap(source);
}

} // namespace timelinetest
