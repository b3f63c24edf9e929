#pragma once
// The stream copy behind MovieSoundReplacer: pictures and other streams copied
// packet for packet, the first sound track replaced by the given samples.
#include <filesystem>

#include "Movie/MovieSoundReplacer.h"

namespace movie {

class SoundTrackReplacer {
public:
    static void replaceFirstSoundTrack(const std::filesystem::path& source, int outputFd,
        const MovieSoundReplacer::Sound& sound, const MovieSoundReplacer::Progress& progress);
};

} // namespace movie
