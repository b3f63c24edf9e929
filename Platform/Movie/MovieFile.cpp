/*
 * Forwards probing and picture requests to the codec module, opening the frame reader only when a
 * first picture is wanted.
 */
#include "Movie/MovieFile.h"

#include "Movie/MovieCodecs.h"
#include "Movie/MovieError.h"

namespace movie {

MovieFile::MovieFile(const std::filesystem::path& path)
    : m_path(path)
    , m_info(probe(path))
{
}

MovieFile::~MovieFile() = default;

MovieFrame MovieFile::frameAt(double seconds)
{
    // Held through opening and decoding, since all callers share one reader. If opening throws,
    // m_frames stays null and the next call tries again.
    std::lock_guard lock(m_frameMutex);
    if (!m_frames)
        m_frames = MovieCodecs::shared().openFrames(m_path);
    return m_frames->frameAt(seconds);
}

MovieInfo MovieFile::probe(const std::filesystem::path& path) { return MovieCodecs::shared().probe(path); }

MovieInfo MovieFile::probe(const std::uint8_t* data, std::size_t size)
{
    return MovieCodecs::shared().probe(data, size);
}

bool MovieFile::isDVStream(const std::filesystem::path& path)
{
    try {
        return probe(path).kind == MovieKind::kDVStream;
    } catch (const MovieError&) {
        return false;
    }
}

} // namespace movie
