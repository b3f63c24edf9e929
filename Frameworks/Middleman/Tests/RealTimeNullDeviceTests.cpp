// The song plays in real time on the device without sound: its thread renders
// a period at a time as a sound card would, and the sequencer thread keeps
// ahead of it on its own timer.
#include <gtest/gtest.h>

#include "Audio/AudioHardware.h"
#include "Audio/NullAudioDevice.h"
#include "Middleman/Tests/RealTimePlayback.h"

namespace middlemantest {
namespace {

TEST(RealTimePlayback, SongPlaysOnTheNullDeviceWithoutOverloadsAndEverySectionInPlace)
{
    AudioHardware::Shared().SetNullDeviceIsDefault(true);
    AudioHardware::Shared().NullDevice().SetManual(false);
    PlaybackSong song;
    song.model->setSampleRate(float(PlaybackSong::kRate));
    song.addStreamedBed(PlaybackSong::kRate);
    song.loopWholePattern();
    // A pass of the loop and a little of the next.
    const RealTimeResult result = playInRealTime(song, 4.5);
    EXPECT_EQ(result.rate, PlaybackSong::kRate);
    expectNoOverloads(result);
    // Exact unless a starved sequencer thread made a cue miss its buffer (512 frames).
    expectOnsetsInPlace(song, result, 12.0, 512.0);
}

} // namespace
} // namespace middlemantest
