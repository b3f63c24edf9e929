// The whole engine with the real mixer, feeders and loop files: an export
// rendered by manual pull into a master recorder, and a preview played on the
// device without sound.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <numbers>
#include <sndfile.h>
#include <string>
#include <vector>

#include "Audio/AudioHardware.h"
#include "Audio/NullAudioDevice.h"
#include "Document/CAudioSection.h"
#include "Engine/CEngine.h"
#include "Engine/CEngineManager.h"
#include "Engine/CEngineTrack.h"
#include "Engine/CEngineTrackSoloParameter.h"
#include "Engine/EngineExports.h"
#include "Engine/Tests/ScenarioSupport.h"
#include "Foundation/DistributedNotificationCenter.h"
#include "Foundation/MainThread.h"
#include "TestSupport/NotificationDelivery.h"
#include "TestSupport/TemporaryDirectory.h"

namespace {

using namespace std::chrono_literals;
using enginescenario::FileLayout;
using enginescenario::fileSection;
using enginescenario::Recording;
using enginescenario::writeFile;

constexpr double kExportRate = 48000.0;
constexpr double kMixRate = 44100.0;
// At 120 BPM a beat lasts 24000 frames of the export rate.
constexpr double kFramesPerBeat = 24000.0;
constexpr double kLoopSeconds = 0.75;
constexpr double kOneShotSeconds = 0.5;
constexpr double kLoopOffsetBeats = 0.25;
// The fade on each side of a switch: 5 ms of the engine rate the feeders were
// made at, the 44.1 kHz of the mix, or the export rate when made while exporting.
constexpr int kMixFadeFrames = 220;
constexpr int kExportFadeFrames = 240;
constexpr std::size_t kPullFrames = loop::CEngine::kPullBufferFrames;

// The loop: a sine of whole cycles, so that it runs on seamlessly across its end.
double loopSample(double seconds, int channel)
{
    return (channel == 0 ? 0.5 : 0.25) * std::sin(2.0 * std::numbers::pi * 300.0 * seconds);
}

// The one-shot starts at full level, so its first frame shows where it begins.
double oneShotSample(double seconds, int channel)
{
    return (channel == 0 ? 0.6 : 0.4) * std::cos(2.0 * std::numbers::pi * 200.0 * seconds);
}

class EngineExportScenario : public ::testing::TestWithParam<std::pair<FileLayout, FileLayout>> {
protected:
    static void SetUpTestSuite()
    {
        // The mixer plays on the device without sound, driven cycle by cycle.
        AudioHardware::Shared().SetNullDeviceIsDefault(true);
        AudioHardware::Shared().NullDevice().SetManual(true);
    }

    // Hands the recording, left then right, to recorded.
    void renderAndCheck(bool madeWhileExporting, bool loadedFirst = false, std::vector<float>* recorded = nullptr);

    testsupport::TemporaryDirectory folder;
};

bool isPlaying(KVTransport* transport)
{
    Boolean playing = false;
    KVTransportIsPlaying(transport, &playing);
    return bool(playing);
}

// Tracks made before the export play loops loaded whole; tracks made once the engine renders
// offline stream them from disk, converted in rate on the way where the file's rate is not the
// export's. Both must render the same audio, and streaming must give exactly what the same
// tracks give with their loops loaded.
TEST_P(EngineExportScenario, RendersTheLoopAndTheOneShotWhereTheirCuesSay)
{
    for (const bool madeWhileExporting : { false, true }) {
        SCOPED_TRACE(madeWhileExporting ? "tracks made while exporting" : "tracks made before the export");
        renderAndCheck(madeWhileExporting);
    }
    std::vector<float> streamed, loaded;
    renderAndCheck(true, false, &streamed);
    renderAndCheck(true, true, &loaded);
    ASSERT_FALSE(streamed.empty());
    EXPECT_TRUE(streamed == loaded);
}

void EngineExportScenario::renderAndCheck(bool madeWhileExporting, bool loadedFirst, std::vector<float>* recorded)
{
    const auto& [loopLayout, oneShotLayout] = GetParam();
    const int kFadeFrames = madeWhileExporting ? kExportFadeFrames : kMixFadeFrames;
    const std::filesystem::path loopPath = folder.path() / (std::string("loop.") + loopLayout.extension);
    const std::filesystem::path oneShotPath = folder.path() / (std::string("oneshot.") + oneShotLayout.extension);
    writeFile(loopPath, loopLayout, kLoopSeconds, &loopSample);
    writeFile(oneShotPath, oneShotLayout, kOneShotSeconds, &oneShotSample);
    const bool exact = loopLayout.rate == kExportRate && oneShotLayout.rate == kExportRate;

    loop::IEngineManagerRef manager(loop::IEngineManager::newEngineManager());
    loop::IEngineRef engineRef = manager->newEngine();
    auto* engine = static_cast<loop::CEngine*>(engineRef.getPtr());
    ASSERT_EQ(engine->getSampleRate(), kMixRate);
    engine->setTempoChange(120.0f);

    // An unstretched loop and a one-shot on one track.
    loop::CAudioSectionRef loopSection = fileSection(loopPath, 2, kLoopSeconds * 2.0);
    loop::CAudioSectionRef oneShotSection = fileSection(oneShotPath, 0, kOneShotSeconds * 2.0);
    loop::IEngineTrackRef track;
    auto makeTrack = [&] {
        track = engine->newTrack(loopSection);
        track->newAudioSection(oneShotSection);
    };
    if (!madeWhileExporting)
        makeTrack();

    Recording recording;
    AudioStreamBasicDescription format = Recording::format(kExportRate);
    loop::IEngineRecorderRef recorder = engine->getEngineRecorder(&Recording::receive, &recording, &format);

    engine->setExportSampleRate(kExportRate);
    engine->setManualPullTimeRange(0.0, 8.0);
    engine->setManualPullMode(true);
    if (madeWhileExporting)
        makeTrack();
    if (loadedFirst)
        static_cast<loop::CEngineTrack*>(track.getPtr())->loadFeedersForPlayback();
    const double oneShotStart = engine->beatsToSamplesWithTempoMap(2.0);
    ASSERT_EQ(oneShotStart, 2.0 * kFramesPerBeat);
    track->cueAudioSectionAtBeat(loopSection, 0.0, kLoopOffsetBeats, 0.0, false, 1.0, 1.0);
    track->cueAudioSectionAtBeat(oneShotSection, 2.0, 0.0, 0.0, true, 1.0, 1.0);
    recorder->startRecordingNow();

    double position = 0.0;
    int pulls = 0;
    while (engine->manualPullABuffer(nullptr, &position))
        ++pulls;
    EXPECT_EQ(position, 8.0 * kFramesPerBeat);
    EXPECT_EQ(pulls, 187); // 192000 frames: 187 full buffers and one of 512
    recorder->stopRecordingNow();
    engine->setManualPullMode(false);
    EXPECT_EQ(engine->getSampleRate(), kMixRate);

    ASSERT_EQ(recording.left.size(), std::size_t(8.0 * kFramesPerBeat));
    if (recorded) {
        *recorded = recording.left;
        recorded->insert(recorded->end(), recording.right.begin(), recording.right.end());
    }
    const auto start = static_cast<std::size_t>(oneShotStart);
    const double offsetSeconds = kLoopOffsetBeats * kFramesPerBeat / kExportRate;
    const double loopTolerance = exact ? 1e-4 : 2e-3;
    auto channelOf = [&](int c) { return c == 0 ? &recording.left : &recording.right; };
    auto loopAt = [&, &loopLayout = loopLayout](std::size_t frame, int c) {
        const double seconds = std::fmod(frame / kExportRate + offsetSeconds, kLoopSeconds);
        return loopSample(seconds, loopLayout.channels == 1 ? 0 : c);
    };

    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(c == 0 ? "left" : "right");
        const std::vector<float>& out = *channelOf(c);
        // The loop starts inside its audio, so it fades in; then it plays on
        // across the end of its file without a seam, and fades out before the switch.
        for (std::size_t i = 0; i < start; ++i) {
            double gain = 1.0;
            if (i < std::size_t(kFadeFrames))
                gain = double(i) / kFadeFrames;
            else if (i >= start - kFadeFrames)
                gain = 1.0 - double(i - (start - kFadeFrames)) / kFadeFrames;
            // The mixer glides its level in over the first buffer it renders.
            if (i < kPullFrames)
                ASSERT_LE(std::abs(out[i]), std::abs(loopAt(i, c) * gain) + loopTolerance) << "frame " << i;
            else
                ASSERT_NEAR(out[i], loopAt(i, c) * gain, loopTolerance) << "frame " << i;
        }
        // The one-shot begins exactly at beat 2, at full level.
        const double oneShotTolerance = oneShotLayout.rate == kExportRate ? 1e-4 : 2e-3;
        const std::size_t oneShotFrames = std::size_t(kOneShotSeconds * kExportRate);
        const int oneShotChannel = oneShotLayout.channels == 1 ? 0 : c;
        const std::size_t settled = oneShotLayout.rate == kExportRate ? 0 : 64;
        if (oneShotLayout.rate == kExportRate) {
            EXPECT_NEAR(out[start], oneShotSample(0.0, oneShotChannel), oneShotTolerance);
        }
        EXPECT_NEAR(out[start - 1], 0.0, 0.01);
        for (std::size_t i = settled; i + settled < oneShotFrames; ++i)
            ASSERT_NEAR(out[start + i], oneShotSample(i / kExportRate, oneShotChannel), oneShotTolerance)
                << "one-shot frame " << i;
        // Then silence to the end.
        for (std::size_t i = start + oneShotFrames + settled; i < out.size(); ++i)
            ASSERT_EQ(out[i], 0.0f) << "frame " << i;
    }
}

const std::pair<FileLayout, FileLayout> kExportCases[] = {
    { { SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 48000, "wav" }, { SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 1, 48000, "aif" } },
    { { SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 2, 48000, "aif" }, { SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 48000, "wav" } },
    { { SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1, 44100, "aif" }, { SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 44100, "wav" } },
    { { SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 44100, "wav" }, { SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2, 48000, "aif" } },
};

INSTANTIATE_TEST_SUITE_P(Files, EngineExportScenario, ::testing::ValuesIn(kExportCases));

TEST_F(EngineExportScenario, PreviewSharesTheTransportAndTellsOnceWhenItsOneShotEnds)
{
    const FileLayout layout { SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, kMixRate, "wav" };
    const std::filesystem::path path = folder.path() / "preview.wav";
    writeFile(path, layout, kOneShotSeconds, &oneShotSample);

    auto& center = foundation::DistributedNotificationCenter::defaultCenter();
    int endings = 0;
    auto token = center.addObserver(
        EngineFinishedPreviewingOneShotNotification, {}, [&](const foundation::Notification&) { ++endings; });

    loop::IEngineManagerRef manager(loop::IEngineManager::newEngineManager());
    loop::IEngineRef engine = manager->newEngine();
    loop::CAudioSectionRef section = fileSection(path, 0, kOneShotSeconds * 2.0);
    loop::IEngineTrackRef preview = engine->getTrackForPreview(section);
    ASSERT_EQ(engine->getTrackForPreview(section).getPtr(), preview.getPtr());
    KVTransport* transport = nullptr;
    ASSERT_EQ(KVMixerGetTransport(static_cast<loop::CEngine*>(engine.getPtr())->getMasterMixer(), &transport), 0);
    auto transportPlays = [transport] { return isPlaying(transport); };

    engine->startPreviewPlay(120.0f);
    ASSERT_TRUE(engine->playingPreview());
    EXPECT_TRUE(transportPlays());
    preview->cueAudioSectionAtBeat(section, 0.0, 0.0, 0.0, true, 1.0, 1.0);

    // The timeline joins the running transport and leaves it running.
    engine->setTempoChange(120.0f);
    engine->startTimelinePlay();
    EXPECT_TRUE(engine->playingTimeline());
    EXPECT_TRUE(transportPlays());

    // A second of cycles: the half-second one-shot runs out once.
    NullAudioDevice& device = AudioHardware::Shared().NullDevice();
    const UInt32 frames = device.BufferFrameSize();
    for (UInt32 done = 0; done < UInt32(kMixRate); done += frames)
        device.RunCycle(AudioGetCurrentHostTime());
    // The graph's render notification stamps each cycle's start.
    EXPECT_NE(engine->getTransportHostTime(), 0u);
    ASSERT_TRUE(testsupport::deliverPostedNotifications(
        foundation::DistributedNotificationCenter::defaultCenter(), foundation::MainThread::pumped()));
    EXPECT_EQ(endings, 1);

    engine->stopTimelinePlay();
    EXPECT_TRUE(transportPlays());
    EXPECT_TRUE(engine->playingPreview());
    engine->stopPreviewPlay();
    EXPECT_FALSE(transportPlays());
    EXPECT_EQ(engine->getTransportHostTime(), 0u);
    EXPECT_FALSE(engine->getIsAnythingPlaying());
}

TEST_F(EngineExportScenario, TrackAndEffectChangesKeepTheTransportRunning)
{
    loop::IEngineManagerRef manager(loop::IEngineManager::newEngineManager());
    loop::IEngineRef engine = manager->newEngine();
    KVTransport* transport = nullptr;
    ASSERT_EQ(KVMixerGetTransport(static_cast<loop::CEngine*>(engine.getPtr())->getMasterMixer(), &transport), 0);
    auto transportPlays = [transport] { return isPlaying(transport); };
    engine->setTempoChange(120.0f);
    engine->startTimelinePlay();
    ASSERT_TRUE(transportPlays());

    loop::IEngineTrackRef track = engine->newTrack(loop::CAudioSectionRef());
    EXPECT_TRUE(transportPlays());
    // Deleting a soloed track unsolos it first.
    const int soloed = loop::CEngineTrackSoloParameter::getNumSoloedTracks();
    track->getTrackParam(loop::kEngineTrackParamSolo)->setValue(1.0f);
    EXPECT_EQ(loop::CEngineTrackSoloParameter::getNumSoloedTracks(), soloed + 1);
    engine->deleteTrack(track);
    EXPECT_EQ(loop::CEngineTrackSoloParameter::getNumSoloedTracks(), soloed);
    EXPECT_TRUE(transportPlays());

    ComponentDescription meter { FourCharCode("aufx"), FourCharCode("metr"), FourCharCode("klv!"), 0, 0 };
    loop::IEngineEffectRef effect = engine->newEffectAtChainEnd(&meter);
    EXPECT_EQ(static_cast<loop::CEngine*>(engine.getPtr())->getNumEffects(), 1u);
    EXPECT_TRUE(transportPlays());
    ComponentDescription missing { FourCharCode("aufx"), FourCharCode("none"), FourCharCode("none"), 0, 0 };
    EXPECT_THROW(engine->newEffectAtChainStart(&missing), zeltrix::CException);
    EXPECT_TRUE(transportPlays());
    engine->deleteEffect(effect);
    EXPECT_EQ(static_cast<loop::CEngine*>(engine.getPtr())->getNumEffects(), 0u);
    EXPECT_TRUE(transportPlays());
    EXPECT_TRUE(engine->playingTimeline());
    engine->stopTimelinePlay();
    EXPECT_FALSE(transportPlays());
}

// What a client still holds when the engine goes must find itself detached,
// not reach into the engine's dead mixer.
TEST_F(EngineExportScenario, ObjectsHeldPastTheEngineAreDetached)
{
    loop::IEngineTrackRef track;
    loop::IEngineParameterRef volume, masterGain;
    loop::IEngineEffectRef effect;
    loop::IEngineRecorderRef recorder;
    {
        loop::IEngineManagerRef manager(loop::IEngineManager::newEngineManager());
        loop::IEngineRef engine = manager->newEngine();
        track = engine->newTrack(loop::CAudioSectionRef());
        volume = track->getTrackParam(loop::kEngineTrackParamVolume);
        masterGain = engine->getMasterGainParameter();
        ComponentDescription meter { FourCharCode("aufx"), FourCharCode("metr"), FourCharCode("klv!"), 0, 0 };
        effect = engine->newEffectAtChainEnd(&meter);
        AudioStreamBasicDescription format {};
        format.mSampleRate = kMixRate;
        format.mFormatID = kAudioFormatLinearPCM;
        format.mFormatFlags = kAudioFormatFlagIsBigEndian | kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
        format.mBytesPerPacket = format.mBytesPerFrame = 4;
        format.mFramesPerPacket = 1;
        format.mChannelsPerFrame = 2;
        format.mBitsPerChannel = 16;
        recorder = engine->getEngineRecorder(&Recording::receive, nullptr, &format);
    }
    volume->setValue(-6.0f);
    EXPECT_EQ(volume->getValue(), 0.0f);
    masterGain->setValue(-6.0f);
    EXPECT_EQ(masterGain->getValue(), 0.0f);
    EXPECT_FALSE(effect->getIsBypassed());
    EXPECT_THROW(recorder->startRecordingNow(), zeltrix::CException);
    track = nullptr;
    effect = nullptr;
    recorder = nullptr;
}

} // namespace
