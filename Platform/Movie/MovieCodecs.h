#pragma once
// What the movie layer asks of the codec libraries. They live in a module of
// their own beside this library and are loaded on first use, so that a program
// that never opens a movie never maps them (they cost a large part of start-up).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "Movie/MovieFrame.h"
#include "Movie/MovieInfo.h"
#include "Movie/MovieSoundReplacer.h"

namespace movie {

class MovieCodecs {
public:
    // The pictures of one movie, decoded on demand.
    class FrameReader {
    public:
        virtual ~FrameReader() = default;
        virtual MovieFrame frameAt(double seconds) = 0;
    };

    // The first sound track of one movie, decoded to interleaved floats.
    class SoundReader {
    public:
        using Sink = std::function<bool(const float* samples, std::size_t frames)>;
        virtual ~SoundReader() = default;
        virtual double sampleRate() const = 0;
        virtual int channels() const = 0;
        virtual std::uint64_t decode(double rate, int channels, const Sink& sink) = 0;
    };

    virtual ~MovieCodecs() = default;

    // Each throws MovieError as the public class that calls it says.
    virtual MovieInfo probe(const std::filesystem::path& path) = 0;
    virtual MovieInfo probe(const std::uint8_t* data, std::size_t size) = 0;
    virtual std::unique_ptr<FrameReader> openFrames(const std::filesystem::path& path) = 0;
    virtual std::unique_ptr<SoundReader> openSound(const std::filesystem::path& path) = 0;
    virtual void replaceSoundTracks(const std::filesystem::path& source, int outputFd,
        const MovieSoundReplacer::Sound& sound, const MovieSoundReplacer::Progress& progress)
        = 0;

    // The codecs, loaded on the first call from the module beside this library
    // (never from a searched path). Throws MovieError (kUnsupported) when the
    // module cannot be loaded.
    static MovieCodecs& shared();
};

} // namespace movie

// The module's one entry point; answers an object that lives as long as the process.
extern "C" movie::MovieCodecs* tessarynMovieCodecs();
