#pragma once
// Teaches the media manager to read media files from disk.
class MediaManager;

namespace loop {

// Installs a loader that opens files with IMediaSource::New and keeps only
// sources of the hinted kind (audio for hint 1, video for hint 2). The shared
// media manager installs it when it is first used.
void installFileMediaLoader(MediaManager& manager);

} // namespace loop
