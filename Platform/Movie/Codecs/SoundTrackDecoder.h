#pragma once
// Decodes a movie's first sound track for MovieSoundDecoder, resampling and
// remixing on the way.
#include <cstdint>
#include <filesystem>
#include <memory>

#include "Movie/MovieCodecs.h"

namespace movie {

class MovieInput;
class StreamDecoder;

class SoundTrackDecoder : public MovieCodecs::SoundReader {
public:
    // Throws MovieError (kUnreadable, kDamaged; kUnsupported when the movie has no sound).
    explicit SoundTrackDecoder(const std::filesystem::path& path);
    ~SoundTrackDecoder() override;
    SoundTrackDecoder(const SoundTrackDecoder&) = delete;
    SoundTrackDecoder& operator=(const SoundTrackDecoder&) = delete;

    double sampleRate() const override { return m_sampleRate; }
    int channels() const override { return m_channels; }
    std::uint64_t decode(double rate, int channels, const Sink& sink) override;

private:
    std::unique_ptr<MovieInput> m_input;
    std::unique_ptr<StreamDecoder> m_decoder;
    double m_sampleRate = 0.0;
    int m_channels = 0;
};

} // namespace movie
