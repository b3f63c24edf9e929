#pragma once
// The movie codecs as the codec libraries provide them: the one object the
// loadable module hands to the movie layer.
#include "Movie/MovieCodecs.h"

namespace movie {

class MovieCodecLibrary : public MovieCodecs {
public:
    MovieInfo probe(const std::filesystem::path& path) override;
    MovieInfo probe(const std::uint8_t* data, std::size_t size) override;
    std::unique_ptr<FrameReader> openFrames(const std::filesystem::path& path) override;
    std::unique_ptr<SoundReader> openSound(const std::filesystem::path& path) override;
    void replaceSoundTracks(const std::filesystem::path& source, int outputFd, const MovieSoundReplacer::Sound& sound,
        const MovieSoundReplacer::Progress& progress) override;
};

} // namespace movie
