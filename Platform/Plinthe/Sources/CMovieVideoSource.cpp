/*
 * Opens a movie once in the constructor and answers rate, length and sound presence from its info.
 * The sound takes a separate path: getAudioSource calls decodeSound on first use, which finds or
 * writes an AIFF file in the cache folder, and a CFileAudioSource then reads that file. A mutex
 * guards the sound fields.
 */
#include "Plinthe/Sources/CMovieVideoSource.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <sys/stat.h>
#include <vector>

#include "Movie/MovieError.h"
#include "Movie/MovieFile.h"
#include "Movie/MovieSoundDecoder.h"
#include "Plinthe/Formats/CAIFFileParser.h"
#include "Plinthe/Formats/CAIFWriter.h"
#include "Plinthe/Sources/CFileAudioSource.h"
#include "Zeltrix/CException.h"
#include "Zeltrix/CURL.h"

namespace loop {

namespace {

// Movie sound with more channels than this is mixed down to stereo.
constexpr int kMaximumSoundChannels = 2;

} // namespace

// The path is made absolute so that later uses, such as the stat and the cache name in
// decodeSound, do not depend on the working directory.
CMovieVideoSource::CMovieVideoSource(const std::filesystem::path& path)
    : m_path(std::filesystem::absolute(path))
{
    try {
        m_movie = std::make_shared<movie::MovieFile>(m_path);
    } catch (const movie::MovieError& error) {
        // Callers such as the opener in IMediaSource.cpp catch CException, so the movie layer's
        // error is translated. The message goes in as an argument, so a percent sign in it is not
        // taken as a format.
        throw zeltrix::CException(zeltrix::CException::kGeneric, "%s", error.what());
    }
    if (!m_movie->info().hasVideo && m_movie->info().soundTracks.empty())
        throw zeltrix::CException(
            zeltrix::CException::kGeneric, "\"%s\" holds neither pictures nor sound", m_path.c_str());
    // This shared_ptr shares ownership with m_movie, so whoever holds the instance keeps the movie
    // file alive after the source is gone.
    m_instance = zeltrix::CMovieInstanceRef(new zeltrix::CMovieInstance(std::shared_ptr<void>(m_movie, m_movie.get())));
}

CMovieVideoSource::~CMovieVideoSource() = default;

std::string CMovieVideoSource::getURL() const { return zeltrix::CURL(m_path.string()).getURLString(); }

double CMovieVideoSource::getFrameRate() const { return m_movie->info().frameRate; }

bool CMovieVideoSource::isDropFrame() const { return m_movie->info().dropFrame; }

double CMovieVideoSource::getLengthInSeconds() const { return m_movie->info().durationSeconds; }

bool CMovieVideoSource::hasSound() const { return !m_movie->info().soundTracks.empty(); }

zeltrix::CMovieInstanceRef CMovieVideoSource::getMovieInstance() const { return m_instance; }

std::filesystem::path CMovieVideoSource::soundCacheFolder()
{
    std::filesystem::path base;
    // A relative or empty XDG_CACHE_HOME is ignored and the home folder is tried next.
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache == '/')
        base = cache;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::filesystem::path(home) / ".cache";
    else
        base = std::filesystem::temp_directory_path();
    return base / "Tessaryn" / "Movie Sound";
}

IAudioSourceRef CMovieVideoSource::getAudioSource() const
{
    // Held during the whole decoding, so a second caller waits and gets the same source instead of
    // writing the same cache file.
    std::lock_guard lock(m_soundMutex);
    if (m_soundTried || !hasSound())
        return m_sound;
    // Set before the attempt, so a failure is not repeated at each call.
    m_soundTried = true;
    try {
        m_sound = IAudioSourceRef(new CFileAudioSource(decodeSound()));
    } catch (const std::exception&) {
        // A sound that cannot be decoded leaves the movie silent; its pictures still show.
        m_sound = IAudioSourceRef();
    }
    return m_sound;
}

std::filesystem::path CMovieVideoSource::decodeSound() const
{
    struct stat status { };
    if (::stat(m_path.c_str(), &status) != 0)
        throw zeltrix::CException(zeltrix::CException::kGeneric, "The movie \"%s\" is gone", m_path.c_str());
    // Size and modification time to the nanosecond are part of the identity, so an edited movie
    // gets another name and misses the old cache file.
    const std::string identity = m_path.string() + '\n' + std::to_string(status.st_size) + '\n'
        + std::to_string(status.st_mtim.tv_sec) + '.' + std::to_string(status.st_mtim.tv_nsec);
    char name[32];
    std::snprintf(name, sizeof name, "%016zx.aif", std::hash<std::string> {}(identity));
    const std::filesystem::path folder = soundCacheFolder();
    const std::filesystem::path cached = folder / name;
    if (std::filesystem::exists(cached))
        return cached;
    std::filesystem::create_directories(folder);

    movie::MovieSoundDecoder decoder(m_path);
    // Mono stays mono; a six-channel track is asked for as two channels.
    const int channels = std::min(decoder.channels(), kMaximumSoundChannels);
    IFileParserRef parser(new CAIFFileParser());
    parser->setFormatInfo(FormatInfo::linearPCM(decoder.sampleRate(), std::uint32_t(channels), 16, false, false));
    CAIFWriterRef writer(new CAIFWriter(cached, parser, true));
    std::vector<std::int16_t> pcm;
    std::uint64_t written = 0;
    decoder.decode(0.0, channels, [&](const float* samples, std::size_t frames) {
        const std::size_t count = frames * std::size_t(channels);
        pcm.resize(count);
        for (std::size_t i = 0; i < count; ++i)
            pcm[i] = std::int16_t(std::lround(std::clamp(samples[i], -1.0f, 32767.0f / 32768.0f) * 32768.0f));
        // The position counts interleaved samples, not frames: after a stereo block of 1024 frames
        // the next one starts at 2048.
        writer->write(pcm.data(), written, count);
        written += count;
        return true;
    });
    // Closed before the path is returned, because getAudioSource opens the file at once.
    writer->close();
    return cached;
}

} // namespace loop
