#pragma once
// Decodes a movie's first sound track to interleaved 32-bit float samples,
// resampled and remixed to the rate and channel count asked for. Samples are
// handed out in pieces, so that a long movie needs no memory of its length.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

namespace movie {

class MovieInput;
class StreamDecoder;

class MovieSoundDecoder {
public:
    // Gets interleaved frames; returns false to stop (the decode then throws kCancelled).
    using Sink = std::function<bool(const float* samples, std::size_t frames)>;

    // Throws MovieError (kUnreadable, kDamaged; kUnsupported when the movie has no sound).
    explicit MovieSoundDecoder(const std::filesystem::path& path);
    ~MovieSoundDecoder();
    MovieSoundDecoder(const MovieSoundDecoder&) = delete;
    MovieSoundDecoder& operator=(const MovieSoundDecoder&) = delete;

    double sampleRate() const { return m_sampleRate; }
    int channels() const { return m_channels; }

    // Decodes the whole track. rate 0 or channels 0 keep the track's own.
    // Answers the number of frames handed out. Throws MovieError.
    std::uint64_t decode(double rate, int channels, const Sink& sink);

private:
    std::unique_ptr<MovieInput> m_input;
    std::unique_ptr<StreamDecoder> m_decoder;
    double m_sampleRate = 0.0;
    int m_channels = 0;
};

} // namespace movie
