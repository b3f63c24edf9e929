/*
 * Forwards the MovieCodecs interface to the classes that do the work, keeping no state between
 * calls, and exports a C function that gives out the one shared instance.
 */
#include "Movie/Codecs/MovieCodecLibrary.h"

#include "Movie/Codecs/MovieFrameDecoder.h"
#include "Movie/Codecs/MovieInput.h"
#include "Movie/Codecs/SoundTrackDecoder.h"
#include "Movie/Codecs/SoundTrackReplacer.h"

namespace movie {

// The input lives only for this call, so the file is closed again on return.
MovieInfo MovieCodecLibrary::probe(const std::filesystem::path& path) { return MovieInput(path).info(); }

MovieInfo MovieCodecLibrary::probe(const std::uint8_t* data, std::size_t size) { return MovieInput(data, size).info(); }

std::unique_ptr<MovieCodecs::FrameReader> MovieCodecLibrary::openFrames(const std::filesystem::path& path)
{
    return std::make_unique<MovieFrameDecoder>(path);
}

std::unique_ptr<MovieCodecs::SoundReader> MovieCodecLibrary::openSound(const std::filesystem::path& path)
{
    return std::make_unique<SoundTrackDecoder>(path);
}

void MovieCodecLibrary::replaceSoundTracks(const std::filesystem::path& source, int outputFd,
    const MovieSoundReplacer::Sound& sound, const MovieSoundReplacer::Progress& progress)
{
    SoundTrackReplacer::replaceSoundTracks(source, outputFd, sound, progress);
}

} // namespace movie

extern "C" __attribute__((visibility("default"))) movie::MovieCodecs* tessarynMovieCodecs()
{
    // Built on the first call and owned here: callers must not delete the pointer they get.
    static movie::MovieCodecLibrary codecs;
    return &codecs;
}
