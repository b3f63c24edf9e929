#pragma once
// Plays a song in real time on the default output device through the
// Configuration's transport, recording the engine's master output and
// counting the overload notices the engine posts.
#include <functional>
#include <vector>

#include "Middleman/Tests/PlaybackSong.h"

namespace middlemantest {

struct RealTimeResult {
    std::vector<float> left;
    double rate = 0.0;
    int diskOverloads = 0;
    // "Audio Thread Overload" notices: from the engine's render-load monitor, or
    // from the device when its I/O cycle came late (deviceOverloads counts those).
    int overloadNotices = 0;
    unsigned long long deviceOverloads = 0;
    // The highest render load (percent of the buffer's time) seen while it played.
    double peakRenderLoad = 0.0;
};

// No "Disk Overload", and no overload that the render caused: its load stays
// below the monitor's threshold and every overload notice is a late I/O cycle of
// the device (its thread starved by a busy machine), which is not the render's.
void expectNoOverloads(const RealTimeResult& result);

// whilePlaying runs once on the main thread right after the transport starts.
RealTimeResult playInRealTime(PlaybackSong& song, double seconds, const std::function<void()>& whilePlaying = {});

// The song's mix exported (16 bits at the song file's rate) from beat 0 for the beats: its left channel.
std::vector<float> exportMix(PlaybackSong& song, double beats);

// Every section starts within `tolerance` frames of its place (the first burst
// is partly hidden by the mixer's level glide).
void expectOnsetsInPlace(const PlaybackSong& song, const RealTimeResult& result, double toBeat, double tolerance);

} // namespace middlemantest
