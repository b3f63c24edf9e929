#include "Movie/MovieFile.h"

#include "Movie/MovieError.h"
#include "Movie/MovieFrameDecoder.h"
#include "Movie/MovieInput.h"

namespace movie {

MovieFile::MovieFile(const std::filesystem::path& path)
    : m_path(path)
    , m_info(probe(path))
{
}

MovieFile::~MovieFile() = default;

MovieFrame MovieFile::frameAt(double seconds)
{
    std::lock_guard lock(m_frameMutex);
    if (!m_frames)
        m_frames = std::make_unique<MovieFrameDecoder>(m_path);
    return m_frames->frameAt(seconds);
}

MovieInfo MovieFile::probe(const std::filesystem::path& path) { return MovieInput(path).info(); }

MovieInfo MovieFile::probe(const std::uint8_t* data, std::size_t size) { return MovieInput(data, size).info(); }

bool MovieFile::isDVStream(const std::filesystem::path& path)
{
    try {
        return probe(path).kind == MovieKind::kDVStream;
    } catch (const MovieError&) {
        return false;
    }
}

} // namespace movie
