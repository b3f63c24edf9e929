#pragma once
// Teaches the media manager to read loop files from disk.
class MediaManager;

namespace loop {

// Installs a loader that makes a file-backed audio source for audio hints.
void installFileMediaLoader(MediaManager& manager);

} // namespace loop
