/*
 * Gives the media manager a loader that opens a path through IMediaSource::New and checks the
 * result against the hint.
 */
#include "Plinthe/Sources/FileMediaLoader.h"

#include "Plinthe/Sources/IAudioSource.h"
#include "Plinthe/Sources/IVideoSource.h"
#include "Plinthe/Sources/MediaManager.h"

namespace loop {

void installFileMediaLoader(MediaManager& manager)
{
    manager.setLoader([](const std::string& path, std::int32_t hint, const MediaLoadOptions&) -> IMediaSourceRef {
        // With false, an unreadable file throws instead of giving an offline placeholder.
        IMediaSourceRef source = IMediaSource::New(zeltrix::CURL(path), false);
        // Any hint other than video asks for audio, so a movie opened under an audio hint gives an
        // empty reference.
        const bool fits = hint == MediaManager::kHintVideo ? source.dynamicCast<IVideoSource>().isValid()
                                                           : source.dynamicCast<IAudioSource>().isValid();
        return fits ? source : IMediaSourceRef();
    });
}

} // namespace loop
