#pragma once
// The platform movie of a video source: a movie file on disk, probed once,
// with frames for previews decoded on demand. Shared by the video source and
// the views (as the handle of a movie instance); frames may be asked from any
// thread, one at a time.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>

#include "Movie/MovieCodecs.h"
#include "Movie/MovieFrame.h"
#include "Movie/MovieInfo.h"

namespace movie {

class MovieFile {
public:
    // Throws MovieError (kUnreadable, kDamaged).
    explicit MovieFile(const std::filesystem::path& path);
    ~MovieFile();
    MovieFile(const MovieFile&) = delete;
    MovieFile& operator=(const MovieFile&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    const MovieInfo& info() const { return m_info; }

    // The frame shown at a time in seconds (the last frame past the end);
    // throws MovieError when the movie has no video or cannot be decoded there.
    MovieFrame frameAt(double seconds);

    // Probes without keeping anything open. Throws MovieError.
    static MovieInfo probe(const std::filesystem::path& path);
    static MovieInfo probe(const std::uint8_t* data, std::size_t size);
    // True when the file's content is a raw DV stream, whatever its name says;
    // false for anything else, including files that cannot be read.
    static bool isDVStream(const std::filesystem::path& path);

private:
    std::filesystem::path m_path;
    MovieInfo m_info;
    std::mutex m_frameMutex;
    std::unique_ptr<MovieCodecs::FrameReader> m_frames;
};

} // namespace movie
