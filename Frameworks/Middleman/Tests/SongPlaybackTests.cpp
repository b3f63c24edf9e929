// A song plays through the real engine and mixer, rendered buffer by buffer by
// manual pull while the sequencer is ticked between buffers, as an export does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "Audio/AudioHardware.h"
#include "Audio/NullAudioDevice.h"
#include "Engine/EngineExports.h"
#include "Foundation/HostServices.h"
#include "Foundation/MainThread.h"
#include "Middleman/Configuration.h"
#include "Middleman/MiddleMan.h"
#include "Middleman/MiddlemanThread.h"
#include "Middleman/Tests/PlaybackSong.h"
#include "Plinthe/Support/GainUtilities.h"

namespace middlemantest {
namespace {

using foundation::Ref;

// The recorder's frames, left channel.
struct Recording {
    std::vector<float> left;
    std::vector<std::uint8_t> pending;

    static void receive(void* context, const void* data, SInt32 byteCount)
    {
        auto* recording = static_cast<Recording*>(context);
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        recording->pending.insert(recording->pending.end(), bytes, bytes + byteCount);
        std::size_t used = 0;
        for (; used + 6 <= recording->pending.size(); used += 6)
            recording->left.push_back(PlaybackSong::leftSampleOf(&recording->pending[used]));
        recording->pending.erase(recording->pending.begin(), recording->pending.begin() + long(used));
    }
};

class SongPlayback : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        AudioHardware::Shared().SetNullDeviceIsDefault(true);
        AudioHardware::Shared().NullDevice().SetManual(true);
    }

    SongPlayback()
        : configuration(Configuration::create())
        , middleMan(MiddleMan::create())
    {
        foundation::HostServices::setConfiguration(configuration.get());
        foundation::HostServices::setMiddleMan(middleMan.get());
        configuration->setMiddleMan(middleMan.get());
    }
    ~SongPlayback() override
    {
        foundation::HostServices::clear();
        configuration = nullptr;
        middleMan = nullptr;
        foundation::MainThread::pumped().pump();
    }

    // Renders the timeline from beat 0, ticking the sequencer once per 0.1 s of audio.
    std::vector<float> render(PlaybackSong& song, double endBeat)
    {
        configuration->setCurrentModel(song.model.get());
        loop::IEngineRef engine = configuration->getEngine();
        MiddlemanThread& thread = *middleMan->thread();
        thread.operateNonRealTime(true);
        engine->setPlayheadLocation(0.0);
        configuration->sendTempoChangeList();
        engine->setExportSampleRate(PlaybackSong::kRate);
        Recording recording;
        AudioStreamBasicDescription format = PlaybackSong::recorderFormat(PlaybackSong::kRate);
        loop::IEngineRecorderRef recorder = engine->getEngineRecorder(&Recording::receive, &recording, &format);
        engine->setManualPullTimeRange(0.0, endBeat);
        engine->setManualPullMode(true);
        EXPECT_TRUE(middleMan->prerollSequencer(song.model.get(), 0.0));
        thread.threadRunOnce();
        middleMan->postSequencerStart();
        thread.threadRunOnce();
        recorder->startRecordingNow();
        double position = 0.0, lastTick = 0.0;
        while (engine->manualPullABuffer(nullptr, &position))
            if (position > lastTick + PlaybackSong::kRate * 0.1) {
                thread.threadRunOnce();
                lastTick = position;
            }
        recorder->stopRecordingNow();
        engine->removeEngineRecorder(recorder);
        engine->setManualPullMode(false);
        middleMan->postSequencerStop();
        thread.threadRunOnce();
        return recording.left;
    }

    Ref<Configuration> configuration;
    Ref<MiddleMan> middleMan;
};

// Row 2's level at a song beat: its volume ramp runs along the fader's travel.
float rampLevel(double beat)
{
    const float from = untaperGain(PlaybackSong::kRampStartDb), to = untaperGain(0.0f);
    const double along = std::clamp(beat / PlaybackSong::kRampEndBeat, 0.0, 1.0);
    return PlaybackSong::kRowLevels[2] * dbToGain(taperGain(from + (to - from) * float(along)));
}

// Every section starts on its frame (the mixer's level glides in over its
// first buffer, which hides the first frames of the first burst); rows 0 and 1
// play at their own level; row 2 rises with its volume ramp in every pass.
void expectSongPlayed(const PlaybackSong& song, const std::vector<float>& rendered, double toBeat)
{
    const auto heard = PlaybackSong::onsets(rendered);
    const auto expected = song.expectedOnsets(toBeat, rendered.size());
    ASSERT_EQ(heard.size(), expected.size());
    ASSERT_GT(expected.size(), 20u);
    EXPECT_LT(heard[0].frame, 16u);
    // The preroll sends the ramp's first value; later values are taken at slice starts, up to
    // the look-ahead (0.375 beat at 150 BPM) before the burst, and the mixer glides to each
    // new level over a few milliseconds.
    EXPECT_NEAR(heard[1].peak, rampLevel(0.0), 1e-4f);
    constexpr double kLookAhead = 150.0 * 0.0025;
    constexpr float kGlide = 0.98f;
    for (std::size_t i = 1; i < heard.size(); ++i) {
        const double beat = expected[i].songBeat;
        SCOPED_TRACE("song beat " + std::to_string(beat) + " at frame " + std::to_string(expected[i].frame));
        EXPECT_EQ(double(heard[i].frame), expected[i].frame);
        if (beat == std::floor(beat)) {
            EXPECT_NEAR(heard[i].peak, PlaybackSong::kRowLevels[int(beat) % 2], 1e-4f);
        } else {
            if (i > 1)
                EXPECT_GE(heard[i].peak, rampLevel(beat - kLookAhead) * kGlide);
            EXPECT_LE(heard[i].peak, rampLevel(beat) + 1e-4f);
        }
    }
}

TEST_F(SongPlayback, SectionsStartOnTheirSamplesAcrossWholePatternLoops)
{
    PlaybackSong song;
    song.loopWholePattern();
    expectSongPlayed(song, render(song, 20.0), 20.0);
}

TEST_F(SongPlayback, SectionsStartOnTheirSamplesAcrossLoopRangeWraps)
{
    PlaybackSong song;
    song.loopRange(2.0, 6.0);
    expectSongPlayed(song, render(song, 20.0), 20.0);
}

} // namespace
} // namespace middlemantest
