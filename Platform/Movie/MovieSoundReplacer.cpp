/*
 * Hands the whole replacement to the codec module, loading it if this is its first use.
 */
#include "Movie/MovieSoundReplacer.h"

#include "Movie/MovieCodecs.h"

namespace movie {

void MovieSoundReplacer::replaceSoundTracks(
    const std::filesystem::path& source, int outputFd, const Sound& sound, const Progress& progress)
{
    MovieCodecs::shared().replaceSoundTracks(source, outputFd, sound, progress);
}

} // namespace movie
