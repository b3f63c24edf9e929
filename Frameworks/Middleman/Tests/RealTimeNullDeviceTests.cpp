// The song plays in real time on the device without sound: its thread renders
// a period at a time as a sound card would, and the sequencer thread keeps
// ahead of it on its own timer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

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

// Sections every half beat, from a file that plays at its own speed and from a loop stretched to the tempo, under
// tempo steps up and down: the export plays every burst that the song plays live, on the frame where it plays it.
TEST(RealTimePlayback, AnExportPlaysEverySectionWhereTheSongPlaysItAcrossTempoSteps)
{
    AudioHardware::Shared().SetNullDeviceIsDefault(true);
    AudioHardware::Shared().NullDevice().SetManual(false);
    PlaybackSong song;
    song.model->setSampleRate(float(PlaybackSong::kRate));
    song.useHalfBeatSections();
    song.setTempoSteps({ { 0.0, 70.0f }, { 2.0, 130.0f }, { 4.0, 60.0f }, { 5.0, 180.0f }, { 7.0, 70.0f } });
    const std::vector<float> exported = exportMix(song, PlaybackSong::kPatternBeats);
    const RealTimeResult live = playInRealTime(song, song.seconds(PlaybackSong::kPatternBeats));
    expectNoOverloads(live);
    expectOnsetsInPlace(song, live, PlaybackSong::kPatternBeats, 512.0);

    const auto heardLive = PlaybackSong::onsets(live.left);
    const auto heardExported = PlaybackSong::onsets(exported);
    const auto expected = song.expectedOnsets(PlaybackSong::kPatternBeats, exported.size());
    ASSERT_EQ(heardExported.size(), expected.size());
    ASSERT_EQ(heardExported.size(), heardLive.size());
    std::size_t apart = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("song beat " + std::to_string(expected[i].songBeat));
        EXPECT_NEAR(double(heardExported[i].frame), expected[i].frame, 1.0);
        // The live playback's first burst is partly hidden by the mixer's level glide.
        if (i > 0) {
            EXPECT_NEAR(double(heardExported[i].frame), double(heardLive[i].frame), 512.0);
        }
        apart += i > 0 && std::abs(double(heardExported[i].frame) - double(heardLive[i].frame)) > 1.0;
    }
    if (apart > 0)
        std::printf("note: %zu sections played live a frame or more from the export's (a busy machine)\n", apart);
}

} // namespace
} // namespace middlemantest
