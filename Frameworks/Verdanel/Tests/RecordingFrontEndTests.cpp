// The recording front end over scripted devices and an engine of the test behind the host's
// Configuration: pairs, monitor, gain and meters; a recording loaded as the recorded source;
// take previews; two takes written one after the other; the error route from each error code
// to its notification and alert; take records, take file names and the passes of a loop; the
// single-take window's presenter recording one take.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sys/statvfs.h>

#include "Document/AudioSection.h"
#include "Document/LoopModel.h"
#include "Engine/EngineExports.h"
#include "Engine/IEngineManager.h"
#include "Foundation/ApplicationEventQueue.h"
#include "Foundation/MainThread.h"
#include "Foundation/NotificationCenter.h"
#include "Middleman/Configuration.h"
#include "Plinthe/Formats/CAIFFileParser.h"
#include "Plinthe/IO/CRecordingFileWriter.h"
#include "Plinthe/Sources/AudioSource.h"
#include "Plinthe/Support/GainUtilities.h"
#include "Plinthe/Support/LoopPreferences.h"
#include "TestSupport/TemporaryDirectory.h"
#include "TestSupport/WaitUntil.h"
#include "UI/Timers/ManualTimerScheduler.h"
#include "Verdanel/LoopHostApplication.h"
#include "Verdanel/Recording/AvailableSpace.h"
#include "Verdanel/Recording/CRecordingException.h"
#include "Verdanel/Recording/MultiTakeRules.h"
#include "Verdanel/Recording/RecordingErrorRoute.h"
#include "Verdanel/Recording/RecordingManager.h"
#include "Verdanel/Recording/RecordingWindowRules.h"
#include "Verdanel/Recording/SingleTakePresenter.h"
#include "Verdanel/Recording/TakeInstance.h"
#include "Verdanel/Recording/VUMeter.h"
#include "Verdanel/Tests/RecordingFrontEndFixture.h"
#include "Verdanel/Tests/RecordingTestEngine.h"
#include "Verdanel/Tests/RecordingTestSupport.h"
#include "Verdanel/Tests/TestLoopHost.h"

using recordingtest::interleaved;

namespace {

constexpr std::uint32_t kNoFrontEndDevice = RecordingManager::kNoDevice;

} // namespace

TEST_F(RecordingFrontEndTest, PairsMonitorGainAndMeters)
{
    ScriptedAudioDevice& input = devices.add(401, "Interface", 4, 2, 512);
    devices.add(402, "Speakers", 0, 2, 512);

    float left = 0.0f;
    float right = 0.0f;
    frontEnd->meterValueForLeft(left, right);
    EXPECT_EQ(left, -100.0f) << "no input, no meter values";
    EXPECT_EQ(right, -100.0f);

    frontEnd->setDeviceIDForInput(401, 0, kNoFrontEndDevice);
    EXPECT_EQ(frontEnd->deviceIDForInput(), 401u);
    EXPECT_EQ(frontEnd->recordManager()->inputChannel(), 1u) << "pair 0 is pair 1";
    EXPECT_TRUE(frontEnd->recordManager()->isArmed());
    frontEnd->setDeviceIDForInput(401, 3, kNoFrontEndDevice);
    EXPECT_EQ(frontEnd->recordManager()->inputChannel(), 3u);
    frontEnd->setDeviceIDForMonitor(402, 0);
    EXPECT_EQ(frontEnd->deviceIDForMonitor(), 402u);
    EXPECT_TRUE(frontEnd->recordManager()->isMonitorProcInstalled());
    frontEnd->setDeviceIDForMonitor(kNoFrontEndDevice, 1);
    EXPECT_EQ(frontEnd->deviceIDForMonitor(), kNoFrontEndDevice);
    EXPECT_FALSE(frontEnd->recordManager()->isMonitorProcInstalled()) << "no monitor prepared";
    EXPECT_TRUE(frontEnd->recordManager()->isArmed());

    frontEnd->setGain(-6.0f);
    EXPECT_NEAR(frontEnd->gain(), -6.0f, 1e-4);
    frontEnd->setGain(0.0f);
    // Channels 3 and 4 at half and a quarter of full scale.
    input.RunCycle(interleaved(512, 4, [](UInt32, UInt32 c) { return c == 2 ? 0.5 : c == 3 ? -0.25 : 0.9; }), 0, 0);
    frontEnd->meterValueForLeft(left, right);
    EXPECT_FLOAT_EQ(left, float(double(untaperGain(GainTodB(0.5f))) + 0.003));
    EXPECT_FLOAT_EQ(right, float(double(untaperGain(GainTodB(0.25f))) + 0.003));

    frontEnd->setEngineMute(true);
    EXPECT_TRUE(engine().soloed) << "the song's other tracks are silent";
    EXPECT_TRUE(frontEnd->isEngineMute());
    input.RunCycle(interleaved(512, 4, [](UInt32, UInt32) { return 0.5; }), 512, 0);
    frontEnd->meterValueForLeft(left, right);
    EXPECT_FLOAT_EQ(left, float(double(untaperGain(-96.0f)) + 0.003)) << "muted meters read silence";
    frontEnd->setEngineMute(false);
    EXPECT_FALSE(engine().soloed);
}

TEST_F(RecordingFrontEndTest, ARecordingIsLoadedPreviewedAndCutIntoTakes)
{
    ScriptedAudioDevice& input = devices.add(411, "Interface", 2, 2, 512);
    frontEnd->setDeviceIDForInput(411, 1, kNoFrontEndDevice);
    testsupport::TemporaryDirectory folder;
    frontEnd->stop();
    EXPECT_EQ(frontEnd->recordedSource(), nullptr) << "stop without a recording keeps what there was";
    EXPECT_FALSE(frontEnd->recordingPath());

    LoopPreferences::setFloat(20.0f, LoopFadeTimeKey);
    frontEnd->recordToPath((folder / "Recording.aiff").string());
    EXPECT_TRUE(frontEnd->isRecording());
    EXPECT_EQ(frontEnd->recordingPath(), (folder / "Recording.aiff").string());
    // The engine renders from now on: 5 s of a constant half scale, less the latency dropped at the start.
    const UInt64 start = 10'000'000'000ull;
    engine().transportHostTime = start;
    const std::vector<Float32> half = interleaved(512, 2, [](UInt32, UInt32) { return 0.5; });
    for (int cycle = 0; cycle < 431; ++cycle) {
        ASSERT_TRUE(testsupport::waitUntil([&] { return frontEnd->recordManager()->writerHasRoom(); }));
        input.RunCycle(half, cycle * 512.0, start + UInt64(cycle * 512.0 * 1e9 / 44100.0));
    }
    frontEnd->stop();
    EXPECT_FALSE(frontEnd->isRecording());
    AudioSource* recorded = frontEnd->recordedSource();
    ASSERT_TRUE(recorded);
    EXPECT_TRUE(recorded->dontCache());
    const double length = recorded->lengthInSeconds();
    EXPECT_NEAR(length, 5.0, 0.05);
    frontEnd->stop();
    EXPECT_EQ(frontEnd->recordedSource(), recorded) << "a second stop keeps the recorded source";

    // Previews in frames of the recording.
    foundation::Ref<TakeInstance> take = TakeInstance::initWithStart(2.0, 6.0, TakeInstance::kLoop, 1);
    frontEnd->setPreviewTake(take.get(), false, 1.0);
    EXPECT_TRUE(engine().recordPreview);
    EXPECT_DOUBLE_EQ(engine().recordPreviewValues[0], 2.0 * 44100);
    EXPECT_DOUBLE_EQ(engine().recordPreviewValues[1], (length - 2.0) * 44100);
    EXPECT_DOUBLE_EQ(engine().recordPreviewValues[2], 44100.0);
    EXPECT_EQ(configuration->previewTransportOffset(), 1.0);
    EXPECT_EQ(configuration->previewSectionOffset(), 2.0);
    take->setStart(7.0);
    frontEnd->setPreviewTake(take.get(), true, 1.0);
    EXPECT_FALSE(engine().recordPreview) << "a take after the recording's end";
    EXPECT_EQ(engine().recordPreviewValues[0], 0.0);
    frontEnd->setPreviewTake(nullptr, true, 1.0);
    EXPECT_EQ(configuration->previewTransportOffset(), 0.0);

    // Two takes written one after the other, the second when the first is announced (as a window
    // saves its takes): one notification each, then the timer stops.
    foundation::Ref<LoopModel> recordingModel = LoopModel::create(nullptr);
    const auto writeTake = [&](int number) {
        foundation::Ref<TakeInstance> written
            = TakeInstance::initWithStart(number - 1.0, number, TakeInstance::kLoop, number);
        foundation::Ref<AudioSection> section = AudioSection::create(recorded, 0.0, 2.0);
        frontEnd->write((folder / (written->name() + ".aiff")).string(), section.get(), written.get(), song.get(),
            recordingModel.get());
        EXPECT_TRUE(frontEnd->isWriting());
        EXPECT_TRUE(frontEnd->hasWritingTimer());
    };
    std::vector<std::string> finished;
    auto observer = foundation::NotificationCenter::defaultCenter().addObserver(
        LoopWritingDidFinish, {}, [&](const foundation::Notification& notification) {
            if (const auto* url = notification.objectAs<LoopFileURL>())
                finished.push_back(url->url());
            if (finished.size() == 1)
                writeTake(2);
        });
    writeTake(1);
    ASSERT_TRUE(foundation::MainThread::pumped().runUntil(
        [&] { return finished.size() == 2 && !frontEnd->hasWritingTimer(); }, testsupport::kPatience));
    EXPECT_EQ(finished[0], zeltrix::CURL((folder / "Take 1.aiff").string()).getURLString());
    EXPECT_EQ(finished[1], zeltrix::CURL((folder / "Take 2.aiff").string()).getURLString());
    EXPECT_FALSE(frontEnd->isWriting());
    EXPECT_FALSE(frontEnd->hasWritingTimer());
    observer.remove();
    // A fade of 20 ms is 882 frames: silent at the start, half way at frame 441, whole at 882.
    const recordingtest::RecordedFile first = recordingtest::readRecordedFile(folder / "Take 1.aiff");
    ASSERT_EQ(first.frames(), 44100u);
    EXPECT_EQ(first.samples[0], 0);
    EXPECT_EQ(first.samples[2 * 441] >> 8, (1 << 22) / 2);
    EXPECT_EQ(first.samples[2 * 882] >> 8, 1 << 22);
    EXPECT_EQ(recordingtest::readRecordedFile(folder / "Take 2.aiff").frames(), 44100u);
    LoopPreferences::removeObjectForKey(LoopFadeTimeKey);
}

// Names up to the file system's limit: the name field keeps at most 250 bytes, so the recording
// "<name>.aiff" and its takes, written through temporary names of their own, still fit in 255.
TEST_F(RecordingFrontEndTest, RecordingsAndTakesNamedUpToTheLimitAreWrittenAndReadBack)
{
    ScriptedAudioDevice& input = devices.add(412, "Interface", 2, 2, 512);
    frontEnd->setDeviceIDForInput(412, 1, kNoFrontEndDevice);
    testsupport::TemporaryDirectory folder;
    std::string accented;
    for (int i = 0; i < 130; ++i)
        accented += "\xC3\xA9";
    const std::vector<std::string> typed { std::string(240, 'r'), std::string(247, 's'), std::string(300, 't'),
        accented };
    foundation::Ref<LoopModel> recordingModel = LoopModel::create(nullptr);
    UInt64 hostTime = 10'000'000'000ull;
    double sampleTime = 0.0;
    for (const std::string& name : typed) {
        const std::string kept = recordingwindow::editedName(name).text;
        SCOPED_TRACE(std::to_string(kept.size()) + " bytes");
        const std::string path = recordingwindow::destinationPath(folder.path().string(), kept);
        ASSERT_FALSE(path.empty());
        frontEnd->recordToPath(path);
        ASSERT_TRUE(frontEnd->isRecording());
        engine().transportHostTime = hostTime;
        const std::vector<Float32> half = interleaved(512, 2, [](UInt32, UInt32) { return 0.5; });
        for (int cycle = 0; cycle < 200; ++cycle) {
            ASSERT_TRUE(testsupport::waitUntil([&] { return frontEnd->recordManager()->writerHasRoom(); }));
            input.RunCycle(half, sampleTime, hostTime);
            sampleTime += 512.0;
            hostTime += UInt64(512.0 * 1e9 / 44100.0);
        }
        frontEnd->stop();
        AudioSource* recorded = frontEnd->recordedSource();
        ASSERT_TRUE(recorded);
        EXPECT_GT(recordingtest::readRecordedFile(path).frames(), 44100u);

        // A take of it under a name as long or a byte shorter, its first letter changed.
        std::string takeName = kept;
        takeName.replace(0, static_cast<unsigned char>(kept[0]) < 0x80 ? 1 : 2, "x");
        const std::string takePath = recordingwindow::destinationPath(folder.path().string(), takeName);
        foundation::Ref<TakeInstance> take = TakeInstance::initWithStart(0.0, 1.0, TakeInstance::kLoop, 1);
        foundation::Ref<AudioSection> section = AudioSection::create(recorded, 0.0, 1.0);
        bool written = false;
        auto observer = foundation::NotificationCenter::defaultCenter().addObserver(
            LoopWritingDidFinish, {}, [&](const foundation::Notification&) { written = true; });
        frontEnd->write(takePath, section.get(), take.get(), song.get(), recordingModel.get());
        ASSERT_TRUE(foundation::MainThread::pumped().runUntil(
            [&] { return written && !frontEnd->hasWritingTimer(); }, testsupport::kPatience));
        observer.remove();
        EXPECT_EQ(recordingtest::readRecordedFile(takePath).frames(), 44100u);
    }
    // Nothing but the recordings and their takes is left in the folder.
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        EXPECT_EQ(entry.path().extension(), ".aiff") << entry.path();
        ++files;
    }
    EXPECT_EQ(files, 2 * typed.size());
}

TEST_F(RecordingFrontEndTest, AFailedTakeIsDroppedSoTheWindowCanGoOn)
{
    ScriptedAudioDevice& input = devices.add(421, "Interface", 2, 2, 512);
    frontEnd->setDeviceIDForInput(421, 1, kNoFrontEndDevice);
    testsupport::TemporaryDirectory folder;
    frontEnd->recordToPath((folder / "Recording.aiff").string());
    const UInt64 start = 10'000'000'000ull;
    engine().transportHostTime = start;
    for (int cycle = 0; cycle < 100; ++cycle) {
        ASSERT_TRUE(testsupport::waitUntil([&] { return frontEnd->recordManager()->writerHasRoom(); }));
        input.RunCycle(interleaved(512, 2, [](UInt32, UInt32) { return 0.25; }), cycle * 512.0,
            start + UInt64(cycle * 512.0 * 1e9 / 44100.0));
    }
    frontEnd->stop();
    ASSERT_TRUE(frontEnd->recordedSource());

    // Written over its own recording: refused, reported once as an event, and no longer listed.
    std::vector<foundation::ApplicationEvent> events;
    auto handler = foundation::ApplicationEventQueue::applicationQueue().addHandler(
        [&](const foundation::ApplicationEvent& event) { events.push_back(event); });
    foundation::Ref<TakeInstance> take = TakeInstance::initWithStart(0.0, 0.5, TakeInstance::kLoop, 1);
    foundation::Ref<AudioSection> section = AudioSection::create(frontEnd->recordedSource(), 0.0, 1.0);
    frontEnd->write((folder / "Recording.aiff").string(), section.get(), take.get(), song.get(), song.get());
    std::vector<RecordingErrorEvent::Record> writingErrors;
    ASSERT_TRUE(foundation::MainThread::pumped().runUntil(
        [&] {
            for (const auto& event : events)
                if (auto record = RecordingErrorEvent::take(event);
                    record && record->exception->error() == loop::CRecordingException::kFileFailed)
                    writingErrors.push_back(*record);
            events.clear();
            return !frontEnd->isWriting() && !writingErrors.empty();
        },
        testsupport::kPatience));
    EXPECT_FALSE(frontEnd->hasWritingTimer());
    ASSERT_EQ(writingErrors.size(), 1u);
    EXPECT_EQ(writingErrors[0].model, song.get());

    // A recording file that cannot be made starts nothing; the error takes the same route.
    std::ofstream(folder / "Recordings") << "not a folder";
    frontEnd->recordToPath((folder / "Recordings" / "Recording.aiff").string());
    EXPECT_FALSE(frontEnd->isRecording());
    handler.remove();
}

namespace {

struct PresenterWindow final : RecordingWindowView {
    int beeps = 0;
    std::vector<std::string> alerts;
    // The long work's states as shown, the turns of the window's event loop given, and what a turn does.
    std::vector<std::string> progress;
    bool progressShown = false;
    int turns = 0;
    std::function<void()> onTurn;
    void beep() override { ++beeps; }
    void showAlert(const std::string& text) override { alerts.push_back(text); }
    void refresh() override { }
    void showProgress(const std::string& state, double) override
    {
        progressShown = true;
        if (progress.empty() || progress.back() != state)
            progress.push_back(state);
    }
    void endProgress() override { progressShown = false; }
    void keepResponsive() override
    {
        ++turns;
        if (onTurn)
            onTurn();
    }
};

// A song hosted as the host program hosts one, for a test's recording windows: the song in a
// document, the recording errors routed to the windows as the host routes them (errors earlier
// tests left waiting are not the test's), and the windows' time on the test's clock.
class HostedSong {
public:
    HostedSong(LoopModel& song, Configuration& configuration)
        : m_song(song)
    {
        foundation::MainThread::pumped().pump();
        m_hostRoute = recordingtest::routeRecordingErrorsAsTheHost();
        document.songConfiguration = &configuration;
        song.setDocument(&document);
    }
    ~HostedSong()
    {
        m_song.setDocument(nullptr);
        m_hostRoute.remove();
    }
    HostedSong(const HostedSong&) = delete;
    HostedSong& operator=(const HostedSong&) = delete;

    // What the hardware and the errors set going reaches the windows, and their time runs on to
    // the alert of an event.
    void settle()
    {
        AudioHardware::Shared().DeliverEvents();
        foundation::MainThread::pumped().pump();
        clock.advance(2.0);
        foundation::MainThread::pumped().pump();
    }

    ui::ManualTimerScheduler clock;
    recordingtest::TestSongDocument document;

private:
    LoopModel& m_song;
    foundation::ObserverToken m_hostRoute;
};

// The host time of the first cycle a scripted input runs for a recording.
constexpr UInt64 kFirstCycleHostTime = 10'000'000'000ull;

} // namespace

namespace {

// What happens to a recording in the table below.
enum class RecordingEvent {
    kDiskFull,
    kFolderRemoved,
    kInputRemoved,
    kHardwareChanged,
    kStartFails,
    kOtherDevicesComeAndGo,
    kFolderRemovedBeforeTheFirstFrame,
    kStoppedBeforeTheFirstFrame,
};

// What is left of it.
enum class Kept {
    kWhatCameBefore, // the event stopped it: what came before is a whole file
    kAll, // it went on until the user stopped it
    kNothing, // no frame arrived: no file, no take
};

} // namespace

// Whatever stops a recording, what came before stays a whole, tagged AIFF file that libsndfile
// reads (every frame the constant the input gave), one alert says in words what happened, what
// was kept and what to do, the window is left ready (its OK, Cancel and name), and a recording
// made right after is whole. Other devices coming and going stop nothing and say nothing; a
// recording that kept no frame leaves no file and offers none, says so once, and the window
// records again.
TEST_F(RecordingFrontEndTest, WhateverStopsARecordingKeepsWhatCameBeforeAndTheNextRecordingWorks)
{
    ScriptedAudioDevice& input = devices.add(441, "Interface", 2, 0, 512);
    HostedSong hosted(*song, *configuration);
    ui::ManualTimerScheduler& clock = hosted.clock;
    testsupport::TemporaryDirectory spare;
    const std::vector<Float32> quarter = interleaved(512, 2, [](UInt32, UInt32) { return 0.25; });
    const UInt64 start = kFirstCycleHostTime;

    struct Case {
        RecordingEvent event;
        const char* name;
        Kept kept;
        // In the one alert; none for none.
        std::vector<std::string> says;
    };
    const std::vector<Case> cases = {
        { RecordingEvent::kDiskFull, "Full #1 100%", Kept::kWhatCameBefore, { "The disk is full" } },
        { RecordingEvent::kFolderRemoved, "Removed", Kept::kWhatCameBefore, { "was removed while recording" } },
        { RecordingEvent::kInputRemoved, "Unplugged", Kept::kWhatCameBefore,
            { "The input device \u201cInterface\u201d was disconnected" } },
        { RecordingEvent::kHardwareChanged, "Changed", Kept::kWhatCameBefore,
            { "settings of the input device \u201cInterface\u201d changed" } },
        { RecordingEvent::kStartFails, "Refused", Kept::kWhatCameBefore, {} },
        { RecordingEvent::kOtherDevicesComeAndGo, "Visited", Kept::kAll, {} },
        { RecordingEvent::kFolderRemovedBeforeTheFirstFrame, "Gone Early", Kept::kNothing,
            { "was removed while recording", "nothing had been recorded yet", "Make the folder again" } },
        { RecordingEvent::kStoppedBeforeTheFirstFrame, "Too Soon", Kept::kNothing,
            { "Nothing was recorded", "no file was made", "You can record again" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<recordingtest::SmallDisk> disk;
        std::unique_ptr<recordingtest::FullDisk> fullForProcess;
        std::filesystem::path folder = spare / c.name;
        if (c.event == RecordingEvent::kDiskFull) {
            // About a second and a half of 24-bit stereo fits.
            disk = std::make_unique<recordingtest::SmallDisk>(400 * 1024);
            if (disk->mounted())
                folder = disk->path() / "Recordings";
            else
                fullForProcess = std::make_unique<recordingtest::FullDisk>(400 * 1024);
        }
        // The cycle at which the event happens, and the one at which the user stops (if it still runs).
        const int eventCycle = c.event == RecordingEvent::kFolderRemovedBeforeTheFirstFrame ? 0 : 60;
        const int userStops = c.event == RecordingEvent::kStoppedBeforeTheFirstFrame ? 2
            : c.event == RecordingEvent::kOtherDevicesComeAndGo                      ? 120
                                                                                     : -1;
        PresenterWindow window;
        {
            SingleTakePresenter presenter(song.get(), folder.string(), window, nullptr, nullptr, nullptr);
            presenter.setup();
            presenter.setInput(441, 1);
            presenter.setName(c.name);
            hosted.document.failsToStart = c.event == RecordingEvent::kStartFails;
            if (c.event == RecordingEvent::kStartFails) {
                EXPECT_THROW(presenter.toggleRecordStop(true), foundation::Exception);
                EXPECT_FALSE(presenter.isRecording());
                EXPECT_TRUE(presenter.cancelEnabled());
                EXPECT_TRUE(presenter.nameEditable());
                EXPECT_TRUE(presenter.recordStopEnabled()) << "the same window records again";
                hosted.document.failsToStart = false;
            }
            ASSERT_TRUE(presenter.toggleRecordStop(true));
            engine().transportHostTime = start;
            loop::CRecordManager& recorder = *presenter.recordingManager()->recordManager();
            int cycle = 0;
            for (; cycle < 400 && presenter.isRecording(); ++cycle) {
                if (cycle == eventCycle) {
                    switch (c.event) {
                    case RecordingEvent::kFolderRemoved:
                    case RecordingEvent::kFolderRemovedBeforeTheFirstFrame:
                        std::filesystem::remove_all(folder);
                        break;
                    case RecordingEvent::kInputRemoved:
                        input.SimulateLoss();
                        break;
                    case RecordingEvent::kHardwareChanged:
                        input.SimulatePeriodChange(256);
                        break;
                    case RecordingEvent::kOtherDevicesComeAndGo:
                        devices.add(442, "Visitor", 2, 2, 512);
                        break;
                    default:
                        break;
                    }
                }
                if (c.event == RecordingEvent::kOtherDevicesComeAndGo && cycle == eventCycle + 10)
                    AudioHardware::Shared().RemoveDevice(442);
                if (cycle >= eventCycle && c.event == RecordingEvent::kStartFails)
                    break;
                if (cycle == userStops)
                    break;
                // The writer has dealt with every cycle before the next: a failure shows in the next.
                ASSERT_TRUE(testsupport::waitUntil([&] { return recorder.writerIsIdle(); }));
                input.RunCycle(quarter, cycle * 512.0, start + UInt64(cycle * 512.0 * 1e9 / 44100.0));
                AudioHardware::Shared().DeliverEvents();
                foundation::MainThread::pumped().pump();
            }
            const bool stoppedByItself = !presenter.isRecording();
            if (presenter.isRecording())
                presenter.toggleRecordStop(false);
            EXPECT_EQ(stoppedByItself,
                (c.kept == Kept::kWhatCameBefore && c.event != RecordingEvent::kStartFails)
                    || c.event == RecordingEvent::kFolderRemovedBeforeTheFirstFrame);
            ASSERT_FALSE(presenter.isRecording());
            // Every error of the event is in by now; then the alert gathered from them.
            hosted.settle();
            fullForProcess.reset();

            const std::filesystem::path path = folder / (std::string(c.name) + ".aiff");
            if (c.kept == Kept::kNothing) {
                EXPECT_FALSE(std::filesystem::exists(path)) << "no file without a frame";
                EXPECT_FALSE(presenter.okEnabled()) << "nothing to offer";
                EXPECT_FALSE(presenter.hasRecorded());
                EXPECT_TRUE(presenter.nameEditable()) << "the window records again";
            } else {
                const recordingtest::RecordedFile kept = recordingtest::readRecordedFile(path);
                if (c.kept == Kept::kAll)
                    EXPECT_EQ(kept.frames(), std::size_t(userStops) * 512u - recorder.latencyFrames());
                else
                    EXPECT_GT(kept.frames(), 44100u / 4);
                EXPECT_EQ(kept.channels, 2);
                EXPECT_EQ(kept.rate, 44100);
                EXPECT_TRUE(std::all_of(kept.samples.begin(), kept.samples.end(), [](int v) {
                    return (v >> 8) == 1 << 21;
                })) << "every kept frame is one the input gave, up to the last whole one";
                EXPECT_FALSE(recordingtest::aiffChunk(path, "PLbt").empty()) << "tagged";
                EXPECT_TRUE(presenter.okEnabled());
                if (c.kept == Kept::kWhatCameBefore && !c.says.empty()) {
                    ASSERT_EQ(window.alerts.size(), 1u) << "one alert for one event";
                    char seconds[32];
                    std::snprintf(seconds, sizeof seconds, "%.1f seconds", double(kept.frames()) / 44100.0);
                    EXPECT_NE(window.alerts[0].find(std::string("The ") + seconds
                                  + " recorded before are kept in \u201c" + c.name + ".aiff\u201d"),
                        std::string::npos)
                        << window.alerts[0];
                }
            }
            if (c.says.empty()) {
                EXPECT_TRUE(window.alerts.empty()) << window.alerts.front();
            } else {
                ASSERT_EQ(window.alerts.size(), 1u) << "one alert for one event";
                for (const std::string& part : c.says)
                    EXPECT_NE(window.alerts[0].find(part), std::string::npos) << window.alerts[0];
            }
            EXPECT_TRUE(presenter.cancelEnabled());
            EXPECT_TRUE(presenter.windowShouldClose());
            presenter.tearDown();
        }
        disk.reset();
        if (c.event == RecordingEvent::kInputRemoved)
            input.SimulateReturn();
        if (c.event == RecordingEvent::kHardwareChanged)
            input.SimulatePeriodChange(512);
        AudioHardware::Shared().DeliverEvents();
        foundation::MainThread::pumped().pump();

        // The next window records at once, from the same input, a whole file.
        PresenterWindow next;
        SingleTakePresenter presenter(song.get(), spare.path().string(), next, nullptr, nullptr, nullptr);
        presenter.setup();
        presenter.setInput(441, 1);
        presenter.setName(std::string("After ") + c.name);
        ASSERT_TRUE(presenter.toggleRecordStop(true));
        for (int cycle = 0; cycle < 60; ++cycle) {
            ASSERT_TRUE(
                testsupport::waitUntil([&] { return presenter.recordingManager()->recordManager()->writerHasRoom(); }));
            input.RunCycle(quarter, cycle * 512.0, start + UInt64(cycle * 512.0 * 1e9 / 44100.0));
        }
        presenter.toggleRecordStop(false);
        const recordingtest::RecordedFile after
            = recordingtest::readRecordedFile(spare / (std::string("After ") + c.name + ".aiff"));
        EXPECT_EQ(after.frames(), 60u * 512u - presenter.recordingManager()->recordManager()->latencyFrames());
        foundation::MainThread::pumped().pump();
        clock.advance(2.0);
        EXPECT_TRUE(next.alerts.empty()) << next.alerts.front();
        presenter.tearDown();
    }
}

namespace {

// A recording window as the error route sees it: what it was asked to do, in order.
class RouteWindow : public RecordingErrorRoute::Window {
public:
    std::vector<std::string> done;
    bool recording = false;
    void specialStop() override
    {
        done.push_back("stop");
        recording = false;
    }
    void displayErrorDialog(const std::string& text) override { done.push_back("alert: " + text); }
    void rebuildDeviceMenus() override { done.push_back("menus"); }
    bool isRecordingRunning() const override { return recording; }
    std::string destinationDirectory() const override { return "/home/me/100% Loops"; }
    void reportIncident(const RecordingIncident& incident) override
    {
        static const char* const kCauses[] = { "nothing recorded", "setup failed", "monitor removed", "device failed",
            "hardware changed", "write failed", "input removed" };
        done.push_back(std::string(kCauses[int(incident.cause)]) + ": " + incident.detail
            + (incident.stoppedRecording ? " (stopped)" : ""));
    }
    std::optional<std::string> knownDeviceName(std::uint32_t device) const override
    {
        return device == 433 ? std::optional<std::string>("Gone Interface") : std::nullopt;
    }
};

} // namespace

TEST_F(RecordingFrontEndTest, EachErrorCodeReachesItsNotificationAndOneIncident)
{
    devices.add(431, "Mic %@ 100%", 2, 0, 512);
    devices.add(432, "Speakers", 0, 2, 512);
    frontEnd->setDeviceIDForInput(431, 1, kNoFrontEndDevice);
    frontEnd->setDeviceIDForMonitor(432, 1);
    testsupport::TemporaryDirectory folder;
    RouteWindow window;
    RecordingErrorRoute route(*frontEnd, window, true);
    std::vector<std::string> posted;
    std::vector<foundation::ObserverToken> observers;
    for (const char* name : { LoopSessionAIFWritingFailed, LoopSectionAIFWritingFailed, LoopInputDeviceSetupFailed,
             LoopMonitorDeviceSetupFailed, LoopDeviceWasRemoved, LoopMonitoringFailed, LoopRecordingConfigChange,
             LoopUnknownCoreAudioError, LoopRecordingDestDirDoesNotExist })
        observers.push_back(foundation::NotificationCenter::defaultCenter().addObserver(
            name, {}, [&](const foundation::Notification& notification) { posted.push_back(notification.name()); }));

    // Devices are named as the user knows them (a device gone by the name it was listed under);
    // what stops a recording stops it before the user is told, and only while one runs.
    struct Case {
        std::int32_t code;
        const char* text;
        std::uint32_t device;
        bool recording;
        const char* notification;
        std::vector<std::string> done;
    };
    const std::vector<Case> cases = {
        { 0, "posting failed", kNoFrontEndDevice, true, "Failed to write AIF Session",
            { "stop", "write failed: posting failed (stopped)" } },
        { 1, "Cannot write: No space left on device", kNoFrontEndDevice, false, "Failed to write AIF Session",
            { "write failed: Cannot write: No space left on device" } },
        { 2, "gone", 431, true, "Device was removed", { "stop", "input removed: Mic %@ 100% (stopped)" } },
        { 2, "gone", 432, true, "Device was removed", { "monitor removed: Speakers" } },
        { 2, "gone", 433, false, "Device was removed", { "monitor removed: Gone Interface" } },
        { 2, "gone", 999, false, "Device was removed", { "monitor removed: (unknown device)" } },
        { 3, "AudioDeviceAddIOProc", kNoFrontEndDevice, false, "Input Device setup failed",
            { "setup failed: Mic %@ 100%" } },
        { 4, "AudioDeviceAddIOProc", kNoFrontEndDevice, false, "Monitor Device setup failed",
            { "setup failed: Speakers" } },
        { 5, "AudioDeviceStart Monitor -408753873", kNoFrontEndDevice, true, "Unknown CoreAudio error",
            { "stop", "device failed: AudioDeviceStart Monitor -408753873 (stopped)" } },
        { 6, "", kNoFrontEndDevice, true, "Monitoring failed", {} },
        { 7, "audio hardware change : hard reset", kNoFrontEndDevice, true, "Audio device config changed",
            { "stop", "hardware changed:  (stopped)", "menus" } },
        { 7, "audio hardware change : hard reset", kNoFrontEndDevice, false, "Audio device config changed",
            { "menus" } },
        { 8, "audio hardware change : soft reset", kNoFrontEndDevice, true, "Audio device config changed",
            { "menus" } },
        { 9, "something 100% new", kNoFrontEndDevice, true, "Unknown CoreAudio error",
            { "stop", "device failed: something 100% new (stopped)" } },
    };
    for (const Case& c : cases) {
        window.done.clear();
        posted.clear();
        window.recording = c.recording;
        foundation::UserInfo info;
        info[kRecordingExceptionKey]
            = CNSExceptionWrapper::initWithCException(loop::CRecordingException(c.code, c.text, c.device));
        foundation::NotificationCenter::defaultCenter().post(LoopRecordingException, nullptr, info);
        EXPECT_EQ(posted, std::vector<std::string> { c.notification }) << "code " << c.code;
        EXPECT_EQ(window.done, c.done) << "code " << c.code;
    }

    // The host's notification without a wrapper does nothing; the window's own findings and a
    // host's section failure take the same handlers.
    window.done.clear();
    posted.clear();
    foundation::NotificationCenter::defaultCenter().post(LoopRecordingException, nullptr, {});
    EXPECT_TRUE(window.done.empty());
    route.postDestinationDoesNotExist();
    window.recording = true;
    foundation::NotificationCenter::defaultCenter().post(LoopSectionAIFWritingFailed);
    EXPECT_EQ(window.done,
        (std::vector<std::string> { "alert: Destination directory is not writable!\n(/home/me/100% Loops)", "stop",
            "write failed:  (stopped)" }));
    for (auto& observer : observers)
        observer.remove();
}

// What the user reads: what happened, what was kept (the file's name and length) and what to
// do, in words, for every cause; the errors of one event make one alert, the gravest telling it.
TEST_F(RecordingFrontEndTest, IncidentsAreToldInWordsAndOneEventMakesOneAlert)
{
    using Cause = RecordingIncident::Cause;
    struct Case {
        Cause cause;
        std::string detail;
        bool stopped;
        bool serverEnded;
        std::optional<std::pair<std::string, double>> kept;
        std::vector<std::string> says;
    };
    const std::pair<std::string, double> song1 { "Song 1.aiff", 4.25 };
    const std::vector<Case> cases = {
        { Cause::kWriteFailed,
            "Recording could not be written: Cannot write \"/t/Song 1.aiff\": No space left on device", true, false,
            song1,
            { "The disk is full", "The 4.2 seconds recorded before are kept in \u201cSong 1.aiff\u201d",
                "Free some space" } },
        { Cause::kWriteFailed, "Recording could not be written: The folder \"/t\" was removed", true, false,
            std::pair<std::string, double> { "Take.aiff", 75.5 },
            { "The folder \u201c/home/me/Loops\u201d was removed", "The 1:15.5 minutes recorded before",
                "made again" } },
        { Cause::kWriteFailed, "Recording buffers overflowed: the disk is too slow", true, false, song1,
            { "could not keep up" } },
        { Cause::kInputRemoved, "USB Mic", true, false, song1,
            { "The input device \u201cUSB Mic\u201d was disconnected", "kept in \u201cSong 1.aiff\u201d",
                "choose another input" } },
        { Cause::kInputRemoved, "USB Mic", true, true, song1,
            { "The audio server stopped", "kept in", "Start the audio server again" } },
        { Cause::kMonitorRemoved, "Speakers", false, false, std::nullopt,
            { "The monitor device \u201cSpeakers\u201d was disconnected" } },
        { Cause::kHardwareChanged, "USB Mic", true, false, std::nullopt,
            { "settings of the input device \u201cUSB Mic\u201d changed", "nothing had been recorded yet" } },
        { Cause::kDeviceFailed, "AudioDeviceStart Monitor -408753873", true, false, song1,
            { "could not be started or stopped", "kept in" } },
        { Cause::kDeviceSetupFailed, "Speakers", false, false, std::nullopt,
            { "The device \u201cSpeakers\u201d could not be prepared" } },
        // A folder removed before the first frame: nothing to keep, so it is not made again.
        { Cause::kWriteFailed, "Recording could not be written: The folder \"/t\" was removed", true, false,
            std::nullopt,
            { "The folder \u201c/home/me/Loops\u201d was removed", "nothing had been recorded yet",
                "Make the folder again, then record again." } },
        { Cause::kNothingRecorded, "", false, false, std::nullopt,
            { "Nothing was recorded", "no file was made", "You can record again." } },
    };
    for (const Case& c : cases) {
        RecordingIncident incident { c.cause, c.detail, c.stopped };
        const std::string text
            = RecordingWindowPresenter::incidentText(incident, c.serverEnded, c.kept, "/home/me/Loops");
        for (const std::string& part : c.says)
            EXPECT_NE(text.find(part), std::string::npos) << text << "\n  lacks: " << part;
        if (!c.kept) {
            EXPECT_EQ(text.find("made again to keep"), std::string::npos) << text << "\n  nothing was kept";
        }
        // No internal codes, signed IDs or the platform's call names reach the user.
        for (const char* internal : { "Audio", "-40", "%@", "Monitor 1", "kAudio" })
            EXPECT_EQ(text.find(internal), std::string::npos) << text;
    }

    // One event, several errors: one alert after the moment they take to arrive.
    ui::ManualTimerScheduler clock;
    devices.add(451, "Interface", 2, 0, 512);
    testsupport::TemporaryDirectory folder;
    PresenterWindow window;
    SingleTakePresenter presenter(song.get(), folder.path().string(), window, nullptr, nullptr, nullptr);
    presenter.setup();
    presenter.reportIncident({ Cause::kMonitorRemoved, "Speakers", false });
    presenter.reportIncident({ Cause::kInputRemoved, "Interface", true });
    presenter.reportIncident({ Cause::kDeviceFailed, "AudioDeviceStart Input 3", false });
    presenter.reportIncident({ Cause::kDeviceSetupFailed, "Interface", false });
    EXPECT_TRUE(window.alerts.empty());
    clock.advance(RecordingWindowPresenter::kIncidentSeconds);
    ASSERT_EQ(window.alerts.size(), 1u);
    EXPECT_NE(window.alerts[0].find("The input device \u201cInterface\u201d was disconnected"), std::string::npos)
        << window.alerts[0];
    EXPECT_NE(window.alerts[0].find("The recording was stopped"), std::string::npos) << window.alerts[0];
    clock.advance(10.0);
    EXPECT_EQ(window.alerts.size(), 1u);
    presenter.tearDown();
}

// A recording left in its hidden file when its program ended without warning (the file as the
// writer had it: sizes never written) is made a file of its own as a recording window opens on its
// folder, and the window says where it is and how long it is, once.
TEST_F(RecordingFrontEndTest, ARecordingLeftByAProgramThatEndedIsKeptAndToldAsTheWindowOpens)
{
    // The window's timers run on the test's clock.
    ui::ManualTimerScheduler clock;
    devices.add(452, "Interface", 2, 0, 512);
    testsupport::TemporaryDirectory folder;
    testsupport::TemporaryDirectory elsewhere;
    {
        loop::IFileParserRef parser = new loop::CAIFFileParser();
        parser->setFormatInfo(loop::FormatInfo::linearPCM(44100.0, 2, 24, false, true));
        loop::CRecordingFileWriter writer(
            elsewhere / "Jam.aiff", parser, loop::FormatInfo::linearPCM(44100.0, 2, 32, true, false));
        const std::vector<float> quarter(2 * 22050, 0.25f);
        writer.write(quarter.data(), 0, quarter.size());
        for (const auto& entry : std::filesystem::directory_iterator(elsewhere.path()))
            std::filesystem::copy_file(entry.path(), folder / ".Untitled Recording 1.aiff.recording-Killed");
    }
    PresenterWindow window;
    SingleTakePresenter presenter(song.get(), folder.path().string(), window, nullptr, nullptr, nullptr);
    presenter.setup();
    ASSERT_EQ(window.alerts.size(), 1u);
    EXPECT_NE(window.alerts[0].find("A recording ended without warning"), std::string::npos) << window.alerts[0];
    EXPECT_NE(window.alerts[0].find("\u201cUntitled Recording 1.aiff\u201d (0.5 seconds)"), std::string::npos)
        << window.alerts[0];
    EXPECT_NE(window.alerts[0].find("\u201c" + folder.path().string() + "\u201d"), std::string::npos)
        << window.alerts[0];
    const recordingtest::RecordedFile kept = recordingtest::readRecordedFile(folder / "Untitled Recording 1.aiff");
    EXPECT_EQ(kept.frames(), 22050u);
    EXPECT_TRUE(std::all_of(kept.samples.begin(), kept.samples.end(), [](int v) { return (v >> 8) == 1 << 21; }));
    EXPECT_EQ(presenter.name(), "Untitled Recording 2") << "the kept recording's name is taken";
    presenter.tearDown();

    PresenterWindow again;
    SingleTakePresenter next(song.get(), folder.path().string(), again, nullptr, nullptr, nullptr);
    next.setup();
    EXPECT_TRUE(again.alerts.empty()) << "told once";
    next.tearDown();
}

TEST(TakeInstance, NameDurationAndDescription)
{
    foundation::Ref<TakeInstance> take = TakeInstance::initWithStart(1.0, kTakeTimeNotSet, TakeInstance::kOneShot, 3);
    EXPECT_EQ(take->name(), "Take 3");
    EXPECT_DOUBLE_EQ(take->duration(), -2.0) << "an open take";
    take->setRange({ 1.0, 3.5 });
    EXPECT_EQ(take->description(), "TakeInstance: Take 3 Duration: 2.50 (S:1.00 E:3.50) Type: One-Shot");
    take->setType(2);
    EXPECT_EQ(take->description(), "TakeInstance: Take 3 Duration: 2.50 (S:1.00 E:3.50) Type: Extracted From Video");
    take->setType(TakeInstance::kLoop);
    take->setName("Verse");
    EXPECT_EQ(take->description(), "TakeInstance: Verse Duration: 2.50 (S:1.00 E:3.50) Type: Loop");
}

TEST(TakeInstance, APassBeginsOnlyOverALoopRange)
{
    struct Case {
        std::size_t takes;
        double loopBeats;
        double playhead;
        bool begins;
    };
    const Case cases[] = {
        { 1, 8.0, 7.9, false },
        { 1, 8.0, 8.0, true },
        { 2, 8.0, 15.0, false },
        { 2, 8.0, 16.5, true },
        { 1, 0.0, 0.0, false }, // no loop range: one take for the whole recording
        { 1, 0.0, 30.0, false },
        { 1, -4.0, 30.0, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(TakeInstance::newPassBegins(c.takes, c.loopBeats, c.playhead), c.begins)
            << c.takes << " takes, loop " << c.loopBeats << ", playhead " << c.playhead;
}

TEST(TakeInstance, TakeFileNamesAreOneFileInTheFolder)
{
    struct Case {
        std::string name;
        std::string file;
    };
    const std::vector<Case> cases = {
        { "Take 1", "Take 1.aiff" },
        { "../../etc/passwd", "-..-etc-passwd.aiff" },
        { "..", "Untitled.aiff" },
        { std::string("a\0b", 3), "a-b.aiff" },
        { "  ", "Untitled.aiff" },
        { ".hidden", "hidden.aiff" },
        { "line\nbreak", "line-break.aiff" },
        { std::string(300, 'x'), std::string(250, 'x') + ".aiff" },
        { std::string(124, 'x') + "\u00e9\u00e9\u00e9", std::string(124, 'x') + "\u00e9\u00e9\u00e9.aiff" },
        { std::string(249, 'x') + "\u00e9", std::string(249, 'x') + ".aiff" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(TakeInstance::fileNameForTake(c.name), c.file) << c.name;
}

// The free-space bar shows what the user can write, not the blocks kept for the system.
TEST(AvailableSpace, TheFreeSpaceIsWhatTheUserCanWrite)
{
    struct statvfs numbers { };
    ASSERT_EQ(::statvfs("/", &numbers), 0);
    const std::uint64_t unit = numbers.f_frsize ? numbers.f_frsize : numbers.f_bsize;
    const AvailableSpaceModel::VolumeNumbers volume = AvailableSpaceModel::readVolume("/");
    ASSERT_TRUE(volume.readable);
    // Others write meanwhile: the two readings agree to within a few megabytes.
    const double userFree = double(unit) * double(numbers.f_bavail);
    EXPECT_NEAR(double(volume.available), userFree, 64.0 * 1024 * 1024);
    if (numbers.f_bfree > numbers.f_bavail + (256u << 20) / unit) {
        EXPECT_LT(double(volume.available), double(unit) * double(numbers.f_bfree) - 128.0 * 1024 * 1024);
    }
}

// However long the recording's name, a take's suggested file keeps the take's own name: it is
// never the recording's file nor another take's.
TEST(MultiTakeRules, ATakesFileIsNeverTheRecordingsNorAnotherTakes)
{
    const std::vector<std::string> recordings = { "Bass", std::string(250, 'b'),
        std::string(245, 'b') + "\u00e9\u00e9\u00e9", std::string(255, 'x'), "Bass Take 1" };
    for (const std::string& recording : recordings) {
        const std::string recordingFile = recordingwindow::editedName(recording).text + ".aiff";
        std::set<std::string> files { recordingFile };
        for (int number = 1; number <= 12; ++number) {
            const std::string file = multitake::suggestedTakeFileName(
                recordingwindow::editedName(recording).text, "Take " + std::to_string(number));
            EXPECT_LE(file.size(), 255u);
            EXPECT_NE(file.find("Take " + std::to_string(number) + ".aiff"), std::string::npos) << file;
            EXPECT_TRUE(files.insert(file).second) << file << " is already the recording's or a take's";
        }
    }
}

// The single-take window's rules over scripted devices: the transport started from the
// playhead, the meters fed, the free space refreshed faster while recording, one recording per
// window, no closing while it runs, and the file offered to the host with its start.
TEST_F(RecordingFrontEndTest, ASingleTakeRecordsFromThePlayheadAndIsOfferedWithItsStart)
{
    ScriptedAudioDevice& input = devices.add(421, "Interface", 2, 2, 512);
    testsupport::TemporaryDirectory folder;
    ui::ManualTimerScheduler clock;
    recordingtest::TestSongDocument document;
    document.name = "Groove.tsy";
    document.songConfiguration = configuration.get();
    document.playheadBeats = 8.0;
    song->setDocument(&document);
    std::ofstream(folder / "Groove Recording 1.aiff") << "x";

    PresenterWindow window;
    VUMeterModel left(10, 100, [&] { return 1000.0 + clock.now(); });
    VUMeterModel right(10, 100, [&] { return 1000.0 + clock.now(); });
    AvailableSpaceModel space;
    SingleTakePresenter presenter(song.get(), folder.path().string(), window, &left, &right, &space);
    presenter.setup();
    EXPECT_EQ(presenter.name(), "Groove Recording 2");
    EXPECT_EQ(presenter.recordingManager()->deviceIDForInput(), 421u) << "the only input, chosen at set-up";
    presenter.setInput(421, 1);
    presenter.setMetersEnabled(true);
    ASSERT_TRUE(presenter.recordStopEnabled());
    EXPECT_GT(space.capacity(), 0u);

    // A name already taken is refused with the path in the alert.
    presenter.setName("Groove Recording 1");
    EXPECT_TRUE(presenter.showsOverwriteWarning());
    EXPECT_FALSE(presenter.toggleRecordStop(true));
    ASSERT_EQ(window.alerts.size(), 1u);
    EXPECT_NE(window.alerts[0].find((folder / "Groove Recording 1.aiff").string()), std::string::npos);
    presenter.setName("Bass");

    ASSERT_TRUE(presenter.toggleRecordStop(true));
    EXPECT_EQ(document.calls, std::vector<std::string> { "startTransport" });
    EXPECT_FALSE(presenter.cancel()) << "Cancel is off while recording";
    EXPECT_FALSE(presenter.windowShouldClose());
    EXPECT_EQ(space.updateInterval(), 3.0);
    const UInt64 start = 10'000'000'000ull;
    engine().transportHostTime = start;
    const std::vector<Float32> loud = interleaved(512, 2, [](UInt32, UInt32 c) { return c == 0 ? 0.5 : 0.25; });
    for (int cycle = 0; cycle < 87; ++cycle) {
        ASSERT_TRUE(
            testsupport::waitUntil([&] { return presenter.recordingManager()->recordManager()->writerHasRoom(); }));
        input.RunCycle(loud, cycle * 512.0, start + UInt64(cycle * 512.0 * 1e9 / 44100.0));
    }
    clock.advance(1.0 / 30.0);
    EXPECT_NEAR(left.value(), untaperGain(GainTodB(0.5f)) + 0.003, 1e-4);
    EXPECT_GT(left.value(), right.value());

    EXPECT_FALSE(presenter.toggleRecordStop(false));
    EXPECT_EQ(document.calls, (std::vector<std::string> { "startTransport", "stopTransport" }));
    EXPECT_TRUE(presenter.windowShouldClose());
    EXPECT_FALSE(presenter.recordStopEnabled()) << "one recording per window";
    EXPECT_EQ(space.updateInterval(), 10.0);
    ASSERT_TRUE(presenter.okEnabled());
    const recordingtest::RecordedFile recorded = recordingtest::readRecordedFile(folder / "Bass.aiff");
    EXPECT_NEAR(double(recorded.frames()) / 44100.0, 1.0, 0.05);

    std::vector<double> offeredStarts;
    std::string offeredPath;
    foundation::ObserverToken offer = foundation::NotificationCenter::defaultCenter().addObserver(
        LoopRecordingAddAudioSourceNotification, {}, [&](const foundation::Notification& note) {
            offeredStarts.push_back(std::any_cast<double>(note.userInfo().at(kRecordingSectionStartKey)));
            if (const auto* url = note.objectAs<LoopFileURL>())
                offeredPath = url->url();
        });
    presenter.ok();
    EXPECT_EQ(offeredStarts, std::vector<double> { 8.0 });
    EXPECT_NE(offeredPath.find((folder / "Bass.aiff").string()), std::string::npos) << offeredPath;
    presenter.tearDown();
    song->setDocument(nullptr);
}

namespace {

struct WindowAtSetUp {
    std::string storedInput;
    std::string storedMonitor;
    std::string inputTitle; // empty: the input menu's last item
    std::uint32_t inputChannel;
    std::uint32_t monitor;
};

} // namespace

// The device menus of the recording windows: the stored choices (a stereo pair, the disabled
// monitor, a device that is gone), then the hardware changing under the window through the
// error route: a device coming, the chosen one going.
TEST_F(RecordingFrontEndTest, TheWindowsDeviceMenusFollowTheStoredChoicesAndTheHardware)
{
    // The window's timers run on the test's clock.
    ui::ManualTimerScheduler clock;
    devices.add(501, "Interface", 6, 2, 512);
    devices.add(502, "Speakers", 0, 2, 512);
    testsupport::TemporaryDirectory folder;
    const std::vector<WindowAtSetUp> cases = {
        { RecordingManager::stringForDeviceName("Interface", 3), "Speakers",
            RecordingManager::menuTitleForDeviceName("Interface", 3), 3, 502 },
        { RecordingManager::stringForDeviceName("Interface", 5), RecordingManager::disabledDeviceName(),
            RecordingManager::menuTitleForDeviceName("Interface", 5), 5, kNoFrontEndDevice },
        { "Gone Device", "Gone Device", "", 0, 0 },
    };
    for (const WindowAtSetUp& c : cases) {
        LoopPreferences::setString(c.storedInput, LoopInputDeviceNameKey);
        LoopPreferences::setString(c.storedMonitor, LoopMonitorDeviceNameKey);
        PresenterWindow window;
        SingleTakePresenter presenter(song.get(), folder.path().string(), window, nullptr, nullptr, nullptr);
        presenter.setup();
        const RecordingDeviceMenu& input = presenter.inputMenu();
        const RecordingDeviceMenu& monitor = presenter.monitorMenu();
        ASSERT_GT(input.count(), 0u);
        EXPECT_EQ(input.item(presenter.selectedInputItem()).title,
            c.inputTitle.empty() ? input.item(input.count() - 1).title : c.inputTitle)
            << c.storedInput;
        EXPECT_EQ(monitor.item(monitor.count() - 1).title, "None") << "the monitor menu ends with None";
        if (!c.inputTitle.empty()) {
            EXPECT_EQ(presenter.recordingManager()->deviceIDForInput(), 501u);
            EXPECT_EQ(presenter.recordingManager()->recordManager()->inputChannel(), c.inputChannel);
            EXPECT_EQ(presenter.recordingManager()->deviceIDForMonitor(), c.monitor) << c.storedMonitor;
        }
        EXPECT_TRUE(presenter.deviceMenusEnabled());
        presenter.tearDown();
    }

    // The hardware changes: the menus follow, the choices kept while their devices are there.
    LoopPreferences::setString("Interface", LoopInputDeviceNameKey);
    LoopPreferences::setString("Speakers", LoopMonitorDeviceNameKey);
    foundation::ObserverToken hostRoute = recordingtest::routeRecordingErrorsAsTheHost();
    PresenterWindow window;
    SingleTakePresenter presenter(song.get(), folder.path().string(), window, nullptr, nullptr, nullptr);
    presenter.setup();
    ASSERT_EQ(presenter.recordingManager()->deviceIDForInput(), 501u);
    devices.add(503, "Second Interface", 2, 0, 512);
    AudioHardware::Shared().DeliverEvents();
    ASSERT_TRUE(foundation::MainThread::pumped().runUntil(
        [&] { return presenter.inputMenu().indexOfItemWithTitle("Second Interface").has_value(); },
        testsupport::kPatience));
    EXPECT_EQ(presenter.recordingManager()->deviceIDForInput(), 501u) << "the choice stays";
    EXPECT_EQ(presenter.recordingManager()->deviceIDForMonitor(), 502u);
    EXPECT_TRUE(window.alerts.empty()) << "a change that stops nothing is not an alert";

    devices.removeAll();
    ASSERT_TRUE(foundation::MainThread::pumped().runUntil(
        [&] { return !presenter.inputMenu().indexOfItemWithTitle("Interface").has_value(); }, testsupport::kPatience));
    EXPECT_EQ(presenter.inputMenu().count(), 1u);
    EXPECT_EQ(presenter.inputMenu().item(0).title, "None") << "no input device at all";
    EXPECT_FALSE(presenter.hasInput());
    EXPECT_FALSE(presenter.deviceMenusEnabled());
    EXPECT_FALSE(presenter.canRecord());
    EXPECT_FALSE(presenter.monitorMenu().indexOfItemWithTitle("Speakers").has_value());
    EXPECT_NE(presenter.recordingManager()->deviceIDForMonitor(), 502u);
    presenter.tearDown();
    hostRoute.remove();
    LoopPreferences::setString("", LoopInputDeviceNameKey);
    LoopPreferences::setString("", LoopMonitorDeviceNameKey);
}

// The window opens over an input the sound system refuses to start for a moment (a loaded
// machine, a client of ours it is still letting go): the devices start a moment later, and no
// alert stands before the user has done anything. An input that is refused every time is told
// once, when the user chooses it.
TEST_F(RecordingFrontEndTest, TheWindowOpensWithoutADeviceAlertOverAnInputRefusedForAMoment)
{
    ui::ManualTimerScheduler clock;
    ScriptedAudioDevice& input = devices.add(521, "Interface", 2, 2, 512);
    LoopPreferences::setString("Interface", LoopInputDeviceNameKey);
    LoopPreferences::setString(RecordingManager::disabledDeviceName(), LoopMonitorDeviceNameKey);
    foundation::ObserverToken hostRoute = recordingtest::routeRecordingErrorsAsTheHost();
    testsupport::TemporaryDirectory folder;
    const auto settle = [&] {
        AudioHardware::Shared().DeliverEvents();
        foundation::MainThread::pumped().pump();
        clock.advance(2.0);
        foundation::MainThread::pumped().pump();
    };
    input.FailOpenings(loop::CRecordManager::kStartAttempts - 1);
    PresenterWindow window;
    SingleTakePresenter presenter(song.get(), folder.path().string(), window, nullptr, nullptr, nullptr);
    presenter.setup();
    settle();
    for (const std::string& alert : window.alerts)
        ADD_FAILURE() << "before any action: " << alert;
    EXPECT_TRUE(presenter.recordingManager()->recordManager()->isArmed());
    EXPECT_TRUE(presenter.recordButtonEnabled());

    input.FailOpenings(1000);
    presenter.setInput(521, 1);
    settle();
    ASSERT_EQ(window.alerts.size(), 1u);
    EXPECT_NE(window.alerts[0].find("could not be started or stopped"), std::string::npos) << window.alerts[0];
    EXPECT_FALSE(presenter.recordingManager()->recordManager()->isArmed());
    input.FailOpenings(0);
    presenter.tearDown();
    hostRoute.remove();
    LoopPreferences::setString("", LoopInputDeviceNameKey);
    LoopPreferences::setString("", LoopMonitorDeviceNameKey);
}

// The gain as a fader position and as a number, muting the song, an error while nothing
// records, and the settings sheet's texts.
TEST_F(RecordingFrontEndTest, TheWindowsGainMuteAndSettingsFollowTheirControls)
{
    // The window's timers run on the test's clock.
    ui::ManualTimerScheduler clock;
    devices.add(511, "Interface", 2, 2, 512);
    testsupport::TemporaryDirectory folder;
    PresenterWindow window;
    SingleTakePresenter presenter(song.get(), folder.path().string(), window, nullptr, nullptr, nullptr);
    presenter.setup();
    EXPECT_EQ(presenter.gainText(), "0.00") << "the default master gain";
    EXPECT_FLOAT_EQ(float(presenter.gainPosition()), untaperGain(0.0f));
    struct GainCase {
        std::string typed;
        std::string shown;
    };
    const std::vector<GainCase> cases = { { "-6", "-6.00" }, { "not a gain", "-6.00" }, { "12", "6.00" },
        { "-200", "-96.00" }, { " 3.5 ", "3.50" }, { "0x10", "3.50" }, { "nan", "3.50" } };
    for (const GainCase& c : cases) {
        presenter.gainTextChanged(c.typed);
        EXPECT_EQ(presenter.gainText(), c.shown) << c.typed;
        EXPECT_NEAR(presenter.recordingManager()->gain(), std::stof(c.shown), 0.01) << c.typed;
    }
    presenter.gainSliderChanged(presenter.gainMinimumPosition());
    EXPECT_EQ(presenter.gainText(), "-96.00");

    presenter.muteTimelineChanged(true);
    EXPECT_TRUE(presenter.recordingManager()->isEngineMute());
    EXPECT_TRUE(engine().soloed);

    // An error while nothing records ends nothing: the window can still record.
    presenter.specialStop();
    EXPECT_TRUE(presenter.recordStopEnabled());
    EXPECT_FALSE(presenter.okEnabled()) << "nothing to offer";

    EXPECT_NE(presenter.settingsDeviceText().find("44100"), std::string::npos) << presenter.settingsDeviceText();
    EXPECT_EQ(presenter.settingsFileText(), (folder / (presenter.name() + ".aiff")).string());
    presenter.setName("Take/One");
    EXPECT_EQ(presenter.name(), "Take-One");
    EXPECT_EQ(window.beeps, 1);

    presenter.tearDown();
    EXPECT_FALSE(engine().soloed) << "the song is heard again";
}

// The disk holds everything the recording's writer gives it, from before Stop until after it: Stop
// waits for the take while the window stays drawn (its event loop turns, and after a moment it says
// that the take is being written), and the take is whole once the disk answers, its header after
// its last frame. A disk that answers within the patience gives a whole take and no alert; one that
// answers only later is told once as it is left, and the writer still finishes the file in its
// place when the disk answers: every frame the input gave, none after the header's count.
TEST_F(RecordingFrontEndTest, AStopWaitsForAHeldDiskWithoutHoldingTheWindowAndTheTakeIsWhole)
{
    ScriptedAudioDevice& input = devices.add(441, "Interface", 2, 0, 512);
    HostedSong hosted(*song, *configuration);
    // Each frame its own value, exact in a 24-bit file: the frame read back names itself.
    const auto ramp = [](std::uint64_t frame) { return (double(frame % 65536) - 32768.0) / 131072.0; };
    const UInt64 start = kFirstCycleHostTime;
    constexpr int kCycles = 120;
    constexpr int kHeldFrom = 40;

    struct Case {
        const char* name;
        bool answersInTime;
    };
    for (const Case& c : { Case { "Held", true }, Case { "Stalled", false } }) {
        SCOPED_TRACE(c.name);
        testsupport::TemporaryDirectory folder;
        recordingtest::WriterGate disk;
        PresenterWindow window;
        SingleTakePresenter presenter(song.get(), folder.path().string(), window, nullptr, nullptr, nullptr);
        presenter.setup();
        presenter.setInput(441, 1);
        presenter.setName(c.name);
        loop::CRecordManager& recorder = *presenter.recordingManager()->recordManager();
        recorder.setFileWriterWrapper(disk.wrapper());
        if (!c.answersInTime)
            recorder.setStalledDiskPatience(std::chrono::milliseconds(600));
        ASSERT_TRUE(presenter.toggleRecordStop(true));
        engine().transportHostTime = start;
        for (int cycle = 0; cycle < kCycles; ++cycle) {
            if (cycle == kHeldFrom) {
                ASSERT_TRUE(testsupport::waitUntil([&] { return recorder.writerIsIdle(); }));
                disk.hold();
            }
            ASSERT_TRUE(testsupport::waitUntil([&] { return recorder.writerHasRoom(); }));
            const std::vector<Float32> frames
                = interleaved(512, 2, [&](UInt32 f, UInt32) { return ramp(std::uint64_t(cycle) * 512 + f); });
            input.RunCycle(frames, cycle * 512.0, start + UInt64(cycle * 512.0 * 1e9 / 44100.0));
        }
        // The disk answers a moment after the window has said what it waits for.
        bool recordableMeanwhile = false;
        int turnsShown = 0;
        window.onTurn = [&] {
            recordableMeanwhile = recordableMeanwhile || presenter.recordStopEnabled() || presenter.windowShouldClose();
            turnsShown += window.progressShown;
            if (c.answersInTime && turnsShown == 5)
                disk.release();
        };
        EXPECT_FALSE(presenter.toggleRecordStop(false));
        window.onTurn = nullptr;
        EXPECT_GT(window.turns, 10) << "the window's event loop turned while the take was written";
        EXPECT_EQ(window.progress, std::vector<std::string> { "Writing the take to disk\u2026" });
        EXPECT_FALSE(window.progressShown) << "the progress ends with the wait";
        EXPECT_FALSE(recordableMeanwhile) << "nothing else starts, and the window stays, while the take is written";
        hosted.settle();

        const std::filesystem::path path = folder / (std::string(c.name) + ".aiff");
        const std::size_t frames = std::size_t(kCycles) * 512u - std::size_t(recorder.latencyFrames());
        if (c.answersInTime) {
            EXPECT_TRUE(window.alerts.empty()) << window.alerts.front();
            EXPECT_TRUE(presenter.okEnabled());
        } else {
            ASSERT_EQ(window.alerts.size(), 1u) << "one alert for one event";
            EXPECT_NE(window.alerts[0].find("The disk stopped answering"), std::string::npos) << window.alerts[0];
            EXPECT_NE(window.alerts[0].find("the take is finished when the disk answers again"), std::string::npos)
                << window.alerts[0];
            EXPECT_FALSE(presenter.okEnabled()) << "no take to offer yet";
            EXPECT_FALSE(presenter.recordStopEnabled()) << "the take keeps its name";
            EXPECT_TRUE(presenter.windowShouldClose());
            EXPECT_FALSE(std::filesystem::exists(path));
            // The disk answers after the window gave up waiting: the writer finishes the take in place.
            disk.release();
            ASSERT_TRUE(testsupport::waitUntil([&] { return std::filesystem::exists(path); }));
            hosted.settle();
            EXPECT_EQ(window.alerts.size(), 1u) << "told once";
        }
        const recordingtest::RecordedFile file = recordingtest::readRecordedFile(path);
        ASSERT_EQ(file.channels, 2);
        ASSERT_EQ(file.frames(), frames) << "the header counts every frame the input gave";
        const std::uint64_t first = std::uint64_t(recorder.latencyFrames());
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < file.frames(); ++i)
            wrong += file.samples[2 * i] != int(std::lround(ramp(first + i) * 2147483648.0))
                || file.samples[2 * i + 1] != file.samples[2 * i];
        EXPECT_EQ(wrong, 0u);
        presenter.tearDown();
    }
}

// The recorded input goes while it records: the recording stops and one alert says so. The devices
// are then stopped and started again as the hardware changes, and a start refused because the input
// is gone is part of that event, told by the one alert already up, never a second one. A start
// that fails once the user chose a device again is a new event, told.
TEST_F(RecordingFrontEndTest, ADisconnectionIsToldOnceThoughTheDevicesRefuseToStartAfterIt)
{
    ScriptedAudioDevice& input = devices.add(461, "Interface", 2, 0, 512);
    HostedSong hosted(*song, *configuration);
    testsupport::TemporaryDirectory folder;
    const std::vector<Float32> quarter = interleaved(512, 2, [](UInt32, UInt32) { return 0.25; });
    const UInt64 start = kFirstCycleHostTime;
    PresenterWindow window;
    SingleTakePresenter presenter(song.get(), folder.path().string(), window, nullptr, nullptr, nullptr);
    presenter.setup();
    presenter.setInput(461, 1);
    presenter.setName("Unplugged");
    ASSERT_TRUE(presenter.toggleRecordStop(true));
    engine().transportHostTime = start;
    loop::CRecordManager& recorder = *presenter.recordingManager()->recordManager();
    for (int cycle = 0; cycle < 60; ++cycle) {
        ASSERT_TRUE(testsupport::waitUntil([&] { return recorder.writerHasRoom(); }));
        input.RunCycle(quarter, cycle * 512.0, start + UInt64(cycle * 512.0 * 1e9 / 44100.0));
    }
    input.FailOpenings(1000);
    input.SimulateLoss();
    hosted.settle();
    EXPECT_FALSE(presenter.isRecording());
    EXPECT_EQ(window.alerts.size(), 1u);
    // The hardware goes on changing as the device goes, seconds later on a loaded machine: the window
    // starts the devices of its choices again, and they refuse.
    devices.add(462, "Visitor", 2, 2, 512);
    hosted.settle();
    EXPECT_FALSE(recorder.isArmed()) << "the devices did not start";
    ASSERT_EQ(window.alerts.size(), 1u) << "one event, one alert";
    EXPECT_NE(window.alerts[0].find("The input device \u201cInterface\u201d was disconnected"), std::string::npos)
        << window.alerts[0];

    input.SimulateReturn();
    presenter.setInput(461, 1);
    hosted.settle();
    ASSERT_EQ(window.alerts.size(), 2u) << "the user's own choice failing is told";
    EXPECT_NE(window.alerts[1].find("could not be started or stopped"), std::string::npos) << window.alerts[1];
    input.FailOpenings(0);
    presenter.tearDown();
}
