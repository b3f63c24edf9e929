// A song plays through the real engine and mixer, rendered buffer by buffer by
// manual pull while the sequencer is ticked between buffers, as an export does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "Audio/AudioHardware.h"
#include "Audio/Components.h"
#include "Audio/NullAudioDevice.h"
#include "Document/AudioSection.h"
#include "Document/LoopPattern.h"
#include "Document/LoopRow.h"
#include "Document/LoopSequence.h"
#include "Document/PatternInstance.h"
#include "Document/RowInstance.h"
#include "Engine/EngineExports.h"
#include "Foundation/HostServices.h"
#include "Foundation/MainThread.h"
#include "Middleman/Configuration.h"
#include "Middleman/ExportManager.h"
#include "Middleman/MiddleMan.h"
#include "Middleman/MiddlemanThread.h"
#include "Middleman/Tests/PlaybackSong.h"
#include "Plinthe/Sources/AudioSource.h"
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

    // Renders the timeline from the start beat, as the transport plays it from there (with the
    // pattern that plays instead of the song, when not 0), ticking the sequencer as an export does.
    std::vector<float> render(LoopModel* model, double endBeat, double startBeat = 0.0, int pattern = 0)
    {
        configuration->setCurrentModel(model);
        loop::IEngineRef engine = configuration->getEngine();
        MiddlemanThread& thread = *middleMan->thread();
        thread.operateNonRealTime(true);
        middleMan->postPatternChange(float(pattern));
        configuration->sendTempoChangeList();
        engine->setPlayheadLocation(startBeat);
        engine->setExportSampleRate(PlaybackSong::kRate);
        Recording recording;
        AudioStreamBasicDescription format = PlaybackSong::recorderFormat(PlaybackSong::kRate);
        loop::IEngineRecorderRef recorder = engine->getEngineRecorder(&Recording::receive, &recording, &format);
        engine->setManualPullTimeRange(startBeat, endBeat);
        engine->setManualPullMode(true);
        EXPECT_TRUE(middleMan->prerollSequencer(model, startBeat));
        thread.threadRunOnce();
        middleMan->postSequencerStart();
        thread.threadRunOnce();
        recorder->scheduleRecordingStart(startBeat);
        const double first = model->beatsToSeconds(startBeat) * PlaybackSong::kRate;
        double position = first, lastTick = first, bufferFrames = 0.0;
        for (bool more = true; more;) {
            if (ExportManager::sequencerTickDue(position, lastTick, bufferFrames, PlaybackSong::kRate)) {
                thread.threadRunOnce();
                lastTick = position;
            }
            const double before = position;
            more = engine->manualPullABuffer(nullptr, &position);
            bufferFrames = position - before;
        }
        recorder->stopRecordingNow();
        engine->removeEngineRecorder(recorder);
        engine->setManualPullMode(false);
        middleMan->postSequencerStop();
        thread.threadRunOnce();
        return recording.left;
    }
    std::vector<float> render(PlaybackSong& song, double endBeat) { return render(song.model.get(), endBeat); }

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
            if (i > 1) {
                EXPECT_GE(heard[i].peak, rampLevel(beat - kLookAhead) * kGlide);
            }
            EXPECT_LE(heard[i].peak, rampLevel(beat) + 1e-4f);
        }
    }
}

// This program links the Middleman alone: the effect libraries it loads with it register the wrapped
// effects once the engine exists, whatever the linker does with libraries nothing calls.
TEST_F(SongPlayback, TheWrappedEffectsAreThereForAProgramThatLinksOnlyTheMiddleman)
{
    const ComponentDescription anyWrapped { kAudioUnitType_Effect, 0, FourCharCode("ZRBK"), 0, 0 };
    EXPECT_NE(FindNextComponent(nullptr, &anyWrapped), nullptr);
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

// The song at one tempo (120 BPM) and every row at its own level, its rows' bursts
// ready for patterns of the test's own: a beat is 24,000 frames.
struct SteadySong {
    static constexpr double kFramesPerBeat = PlaybackSong::kRate / 2.0;

    SteadySong()
    {
        song.makeSteady();
        for (std::uint32_t row = 0; row < 3; ++row)
            bursts.push_back(
                dynamic_cast<AudioSection*>(song.model->patternAtIndex(0)->rowInstanceAtIndex(row)->objectAtIndex(0))
                    ->audioSource());
    }
    // A section of the row's burst in the pattern.
    void place(LoopPattern* pattern, std::uint32_t row, double beat)
    {
        Ref<AudioSection> section = AudioSection::create(bursts[row].get(), beat, 1.0);
        section->setMode(2);
        pattern->rowInstanceAtIndex(row)->addObject(section.get());
    }
    void emptyMainPattern()
    {
        for (std::uint32_t row = 0; row < 3; ++row)
            song.model->patternAtIndex(0)->rowInstanceAtIndex(row)->removeAllObjects();
    }

    PlaybackSong song;
    std::vector<Ref<AudioSource>> bursts;
};

// Each burst heard where a row's section starts (beats from the render's start), at the row's level.
void expectBursts(const std::vector<float>& rendered, const std::vector<std::pair<double, int>>& bursts)
{
    const auto heard = PlaybackSong::onsets(rendered);
    std::vector<std::pair<std::size_t, int>> expected, found;
    for (const auto& [beat, row] : bursts)
        expected.emplace_back(std::size_t(std::lround(beat * SteadySong::kFramesPerBeat)), row);
    for (const PlaybackSong::Onset& onset : heard) {
        int row = -1;
        for (int r = 0; r < 3; ++r)
            if (std::abs(onset.peak - PlaybackSong::kRowLevels[r]) < 0.02f)
                row = r;
        found.emplace_back(onset.frame, row);
    }
    EXPECT_EQ(found, expected);
}

TEST_F(SongPlayback, SectionsAtTheStartOfEveryPatternRepeatPlayWhenTheirRowEndsEarly)
{
    // Row 1 ends three beats before its pattern does; row 0 plays in its last beat.
    const std::vector<std::pair<double, int>> expected { { 0, 1 }, { 3, 0 }, { 4, 1 }, { 7, 0 }, { 8, 1 }, { 11, 0 },
        { 12, 1 }, { 15, 0 } };
    {
        SCOPED_TRACE("a pattern playing instead of the song");
        SteadySong steady;
        LoopPattern* repeated = steady.song.model->createPattern("Repeated", 1);
        steady.place(repeated, 0, 3.0);
        steady.place(repeated, 1, 0.0);
        expectBursts(render(steady.song.model.get(), 16.0, 0.0, 1), expected);
    }
    {
        SCOPED_TRACE("a pattern repeated within its place in the song's pattern sequence");
        SteadySong steady;
        steady.emptyMainPattern();
        LoopPattern* repeated = steady.song.model->createPattern("Repeated", 1);
        steady.place(repeated, 0, 3.0);
        steady.place(repeated, 1, 0.0);
        steady.song.model->patternSequence()->addObject(PatternInstance::create(repeated, 0.0, 16.0).get());
        expectBursts(render(steady.song.model.get(), 16.0), expected);
    }
}

TEST_F(SongPlayback, AStartAtTheLoopsEndPlaysTheLoopFromItsStart)
{
    PlaybackSong song;
    song.loopRange(4.0, 8.0);
    const std::vector<float> rendered = render(song.model.get(), 16.0, 8.0);
    const auto heard = PlaybackSong::onsets(rendered);
    const auto expected = song.expectedOnsets(16.0, rendered.size(), PlaybackSong::kRate, 8.0);
    std::vector<std::size_t> heardFrames, expectedFrames;
    for (const auto& onset : heard)
        heardFrames.push_back(onset.frame);
    for (const auto& onset : expected)
        expectedFrames.push_back(std::size_t(onset.frame));
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(expected.front().songBeat, 4.0);
    EXPECT_EQ(heardFrames, expectedFrames);
}

TEST_F(SongPlayback, APatternStartedBehindALoopingSongPlaysOnFromWhereItStarted)
{
    // The song loops its 8 beats; the 4-beat pattern plays instead, started at beat 10: its beat 2.
    SteadySong steady;
    steady.song.loopWholePattern();
    LoopPattern* repeated = steady.song.model->createPattern("Repeated", 1);
    steady.place(repeated, 0, 0.0);
    steady.place(repeated, 1, 1.0);
    steady.place(repeated, 2, 3.0);
    const std::vector<float> rendered = render(steady.song.model.get(), 20.0, 10.0, 1);
    expectBursts(rendered, { { 1, 2 }, { 2, 0 }, { 3, 1 }, { 5, 2 }, { 6, 0 }, { 7, 1 }, { 9, 2 } });
}

} // namespace
} // namespace middlemantest
