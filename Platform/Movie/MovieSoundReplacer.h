#pragma once
// Copies a movie's streams into a new QuickTime movie whose one sound track
// holds given 16-bit big-endian stereo samples: every sound track the movie
// had is left out. Pictures and subtitles are copied packet for packet;
// nothing is decoded or encoded.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>

namespace movie {

class MovieSoundReplacer {
public:
    struct Sound {
        // Fills up to bytes of interleaved 16-bit big-endian stereo samples
        // (whole frames); 0 at the end. Throws to stop.
        std::function<std::size_t(std::uint8_t* buffer, std::size_t bytes)> read;
        double sampleRate = 44100.0;
        std::uint64_t frames = 0; // the samples read will give, for progress
    };
    // Gets the part done so far, from 0 to 1; returns false to cancel.
    using Progress = std::function<bool(double fraction)>;

    static constexpr int kChannels = 2;
    static constexpr int kBytesPerFrame = 4;

    // Writes the new movie to the file open for reading and writing at outputFd (from its
    // start; seekable). Throws MovieError: kUnreadable or kDamaged for the
    // source (also when it is cut short), kUnsupported for a raw DV stream or
    // a stream a QuickTime movie cannot hold, kWriteFailed, kCancelled.
    static void replaceSoundTracks(
        const std::filesystem::path& source, int outputFd, const Sound& sound, const Progress& progress = {});
};

} // namespace movie
