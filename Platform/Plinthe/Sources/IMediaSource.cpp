/*
 * Turns a URL into a media source: loop files are recognised first, and everything else goes to
 * the video opener or, without one, to CMovieVideoSource. New decides whether a failure is thrown
 * or becomes an offline source.
 */
#include "Plinthe/Sources/IMediaSource.h"

#include <mutex>

#include "Plinthe/Sources/CFileAudioSource.h"
#include "Plinthe/Sources/CMovieVideoSource.h"
#include "Plinthe/Sources/COfflineAudioSource.h"
#include "Zeltrix/CException.h"

namespace loop {

namespace {

// A local static is made on first use, so an opener can be set even during static initialisation
// elsewhere.
std::mutex& openerMutex()
{
    static std::mutex mutex;
    return mutex;
}

IMediaSource::VideoOpener& videoOpener()
{
    static IMediaSource::VideoOpener opener;
    return opener;
}

IMediaSourceRef open(const std::filesystem::path& path)
{
    if (CFileAudioSource::isFileAIFFOrWAVE(path))
        return IMediaSourceRef(new CFileAudioSource(path));
    IMediaSource::VideoOpener opener;
    {
        // The opener is copied under the lock and called outside it, so a slow movie does not
        // block setVideoOpener.
        std::lock_guard lock(openerMutex());
        opener = videoOpener();
    }
    if (!opener) {
        try {
            return IMediaSourceRef(new CMovieVideoSource(path));
        } catch (const zeltrix::CException& error) {
            throw zeltrix::CException(zeltrix::CException::kGeneric,
                "\"%s\" is neither a loop file nor a readable movie: %s", path.c_str(), error.what());
        }
    }
    // An empty result from the opener means failure and leads to the exception below.
    if (IMediaSourceRef movie = opener(path))
        return movie;
    throw zeltrix::CException(
        zeltrix::CException::kGeneric, "\"%s\" is neither a loop file nor a readable movie", path.c_str());
}

} // namespace

IMediaSourceRef IMediaSource::New(const zeltrix::CURL& url, bool offlineIfUnreadable)
{
    try {
        return open(url.getPath());
    } catch (const std::exception&) {
        if (!offlineIfUnreadable)
            throw;
        // The placeholder is an audio source whatever the file was, even for a movie.
        return IMediaSourceRef(new COfflineAudioSource(url.getURLString()));
    }
}

void IMediaSource::setVideoOpener(VideoOpener opener)
{
    std::lock_guard lock(openerMutex());
    videoOpener() = std::move(opener);
}

} // namespace loop
