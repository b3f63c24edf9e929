#pragma once
// Decodes a movie's first sound track to interleaved 32-bit float samples,
// resampled and remixed to the rate and channel count asked for. Samples are
// handed out in pieces, so that a long movie needs no memory of its length.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "Movie/MovieCodecs.h"

namespace movie {

class MovieSoundDecoder {
public:
    // Gets interleaved frames; returns false to stop (the decode then throws kCancelled).
    using Sink = MovieCodecs::SoundReader::Sink;

    // Throws MovieError (kUnreadable, kDamaged; kUnsupported when the movie has no sound).
    explicit MovieSoundDecoder(const std::filesystem::path& path);
    ~MovieSoundDecoder();
    MovieSoundDecoder(const MovieSoundDecoder&) = delete;
    MovieSoundDecoder& operator=(const MovieSoundDecoder&) = delete;

    double sampleRate() const;
    int channels() const;

    // Decodes the whole track. rate 0 or channels 0 keep the track's own.
    // Answers the number of frames handed out. Throws MovieError.
    std::uint64_t decode(double rate, int channels, const Sink& sink);

private:
    std::unique_ptr<MovieCodecs::SoundReader> m_reader;
};

} // namespace movie
