/*
 * Gives the media manager one loader, which returns an empty reference for the video hint and a
 * new file audio source for every other hint.
 */
#include "Plinthe/FileMediaLoader.h"

#include "Plinthe/CFileAudioSource.h"
#include "Plinthe/MediaManager.h"

namespace loop {

void installFileMediaLoader(MediaManager& manager)
{
    manager.setLoader([](const std::string& path, std::int32_t hint, const MediaLoadOptions&) -> IMediaSourceRef {
        // Movies come with the movie layer.
        if (hint == MediaManager::kHintVideo)
            return {};
        return IMediaSourceRef(new CFileAudioSource(path));
    });
}

} // namespace loop
