#pragma once
// A video source read from a movie file through the movie layer: its rate,
// length and pictures, and its sound as an audio source. The sound is decoded
// once into a 16-bit AIFF file in the user's cache folder and played from
// there like any loop file; the cache file is named after the movie's path,
// size and modification time, so a changed movie is decoded again.
#include <filesystem>
#include <memory>
#include <mutex>

#include "Plinthe/Sources/IVideoSource.h"

namespace movie {
class MovieFile;
}

namespace loop {

class CMovieVideoSource : public IVideoSource {
public:
    // Throws zeltrix::CException when the file is not a movie that can be read.
    explicit CMovieVideoSource(const std::filesystem::path& path);
    ~CMovieVideoSource() override;

    std::string getURL() const override;
    double getFrameRate() const override;
    bool isDropFrame() const override;
    double getLengthInSeconds() const override;
    // The movie's first sound track, decoded on first use; empty without sound
    // or when it cannot be decoded.
    IAudioSourceRef getAudioSource() const override;
    // Holds the movie layer's movie file (a movie::MovieFile).
    zeltrix::CMovieInstanceRef getMovieInstance() const override;

    const std::filesystem::path& getPath() const { return m_path; }
    const std::shared_ptr<movie::MovieFile>& getMovieFile() const { return m_movie; }
    bool hasSound() const;

    // Where decoded movie sound is kept: $XDG_CACHE_HOME (or ~/.cache) + "/Tessaryn/Movie Sound".
    static std::filesystem::path soundCacheFolder();

private:
    std::filesystem::path decodeSound() const;

    std::filesystem::path m_path;
    std::shared_ptr<movie::MovieFile> m_movie;
    zeltrix::CMovieInstanceRef m_instance;
    mutable std::mutex m_soundMutex;
    mutable IAudioSourceRef m_sound;
    mutable bool m_soundTried = false;
};

} // namespace loop
