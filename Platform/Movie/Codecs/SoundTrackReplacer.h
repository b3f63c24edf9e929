#pragma once
// The stream copy behind MovieSoundReplacer: pictures and other streams copied
// packet for packet, every sound track replaced by one of the given samples.
#include <filesystem>

#include "Movie/MovieSoundReplacer.h"

namespace movie {

class SoundTrackReplacer {
public:
    static void replaceSoundTracks(const std::filesystem::path& source, int outputFd,
        const MovieSoundReplacer::Sound& sound, const MovieSoundReplacer::Progress& progress);
};

} // namespace movie
