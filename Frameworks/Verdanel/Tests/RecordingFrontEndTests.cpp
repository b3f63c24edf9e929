// The recording front end over scripted devices and an engine of the test behind the host's
// Configuration: pairs, monitor, gain and meters; a recording loaded as the recorded source;
// take previews; two takes written one after the other; the error route from each error code
// to its notification and alert; take records, take file names and the passes of a loop; the
// single-take window's presenter recording one take.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "Document/AudioSection.h"
#include "Document/LoopModel.h"
#include "Engine/IEngineManager.h"
#include "Engine/EngineExports.h"
#include "Foundation/ApplicationEventQueue.h"
#include "Foundation/MainThread.h"
#include "Foundation/NotificationCenter.h"
#include "Middleman/Configuration.h"
#include "Plinthe/Sources/AudioSource.h"
#include "Plinthe/Support/GainUtilities.h"
#include "Plinthe/Support/LoopPreferences.h"
#include "TestSupport/TemporaryDirectory.h"
#include "TestSupport/WaitUntil.h"
#include "UI/Timers/ManualTimerScheduler.h"
#include "Verdanel/LoopHostApplication.h"
#include "Verdanel/Recording/AvailableSpace.h"
#include "Verdanel/Recording/CRecordingException.h"
#include "Verdanel/Recording/RecordingErrorRoute.h"
#include "Verdanel/Recording/RecordingManager.h"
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
        [&] { return finished.size() == 2 && !frontEnd->hasWritingTimer(); }, std::chrono::seconds(60)));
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
        std::chrono::seconds(60)));
    EXPECT_FALSE(frontEnd->hasWritingTimer());
    ASSERT_EQ(writingErrors.size(), 1u);
    EXPECT_EQ(writingErrors[0].model, song.get());

    // A recording file that cannot be made starts nothing; the error takes the same route.
    std::ofstream(folder / "Recordings") << "not a folder";
    frontEnd->recordToPath((folder / "Recordings" / "Recording.aiff").string());
    EXPECT_FALSE(frontEnd->isRecording());
    handler.remove();
}

TEST_F(RecordingFrontEndTest, ARecordingThatFillsTheDiskLeavesNoPartOfItAndKeepsTheFileThere)
{
    ScriptedAudioDevice& input = devices.add(441, "Interface", 2, 2, 512);
    frontEnd->setDeviceIDForInput(441, 1, kNoFrontEndDevice);
    testsupport::TemporaryDirectory folder;
    const auto path = folder / "Recording.aiff";
    {
        std::ofstream good(path);
        good << "a recording made before";
    }
    std::vector<std::uint32_t> codes;
    auto handler = foundation::ApplicationEventQueue::applicationQueue().addHandler(
        [&](const foundation::ApplicationEvent& event) {
            if (auto record = RecordingErrorEvent::take(event))
                codes.push_back(record->exception->error());
        });

    // Files of the process cannot grow beyond 64 KiB while it records 2 s (about 350 KiB).
    auto full = std::make_unique<recordingtest::FullDisk>(64 * 1024);
    frontEnd->recordToPath(path.string());
    const UInt64 start = 10'000'000'000ull;
    engine().transportHostTime = start;
    int failedCycles = 0;
    for (int cycle = 0; cycle < 175 && failedCycles < 3; ++cycle) {
        // A writer that failed has no room any more: a few cycles more show it is reported once.
        if (!testsupport::waitUntil(
                [&] { return frontEnd->recordManager()->writerHasRoom(); }, std::chrono::milliseconds(200)))
            ++failedCycles;
        input.RunCycle(interleaved(512, 2, [](UInt32, UInt32) { return 0.25; }), cycle * 512.0,
            start + UInt64(cycle * 512.0 * 1e9 / 44100.0));
    }
    frontEnd->stop();
    full.reset();

    ASSERT_TRUE(foundation::MainThread::pumped().runUntil(
        [&] {
            return std::find(codes.begin(), codes.end(), std::uint32_t(loop::CRecordingException::kFileFailed))
                != codes.end();
        },
        std::chrono::seconds(60)))
        << "closing the file that could not be written is reported";
    EXPECT_LE(std::count(codes.begin(), codes.end(), std::uint32_t(loop::CRecordingException::kWritingFailed)), 1)
        << "a writer that fails is reported once, not once per cycle";
    std::ifstream kept(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "a recording made before");
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path()))
        ++entries;
    EXPECT_EQ(entries, 1u) << "no unfinished recording beside it";
    EXPECT_EQ(frontEnd->recordedSource(), nullptr);
    handler.remove();
}

namespace {

// A recording window as the error route sees it: what it was asked to do, in order.
class RouteWindow : public RecordingErrorRoute::Window {
public:
    std::vector<std::string> done;
    bool recording = false;
    void specialStop() override { done.push_back("stop"); }
    void displayErrorDialog(const std::string& text) override { done.push_back("alert: " + text); }
    void rebuildDeviceMenus() override { done.push_back("menus"); }
    bool isRecordingRunning() const override { return recording; }
    std::string destinationDirectory() const override { return "/home/me/100% Loops"; }
};

} // namespace

TEST_F(RecordingFrontEndTest, EachErrorCodeReachesItsNotificationAndAlert)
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
            { "stop", "alert: Writing AIFF session failed!" } },
        { 1, "file:///takes/Take%201.aiff", kNoFrontEndDevice, false, "Failed to write AIF Session",
            { "stop", "alert: Writing AIFF session failed!" } },
        { 2, "gone", 431, false, "Device was removed", { "alert: Device Mic %@ 100% was removed." } },
        { 2, "gone", 999, false, "Device was removed", { "alert: Device (unknown device) was removed." } },
        { 3, "AudioDeviceAddIOProc", kNoFrontEndDevice, false, "Input Device setup failed",
            { "alert: Failure occurred when preparing the device Mic %@ 100%" } },
        { 4, "AudioDeviceAddIOProc", kNoFrontEndDevice, false, "Monitor Device setup failed",
            { "alert: Failure occurred when preparing the device Speakers" } },
        { 5, "AudioDeviceStart failed", kNoFrontEndDevice, false, "Unknown CoreAudio error",
            { "stop", "alert: Unknown Internal Situation: AudioDeviceStart failed" } },
        { 6, "", kNoFrontEndDevice, true, "Monitoring failed", {} },
        { 7, "audio hardware change : hard reset", kNoFrontEndDevice, true, "Audio device config changed",
            { "stop", "alert: The audio device's set-up changed: the recording was stopped.", "menus" } },
        { 7, "audio hardware change : hard reset", kNoFrontEndDevice, false, "Audio device config changed",
            { "menus" } },
        { 8, "audio hardware change : soft reset", kNoFrontEndDevice, true, "Audio device config changed",
            { "menus" } },
        { 9, "something 100% new", kNoFrontEndDevice, true, "Unknown CoreAudio error",
            { "stop", "alert: Unknown Internal Situation: something 100% new" } },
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
    foundation::NotificationCenter::defaultCenter().post(LoopSectionAIFWritingFailed);
    EXPECT_EQ(window.done,
        (std::vector<std::string> { "alert: Destination directory is not writable!\n(/home/me/100% Loops)", "stop",
            "alert: Writing AIFF section failed!" }));
    for (auto& observer : observers)
        observer.remove();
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

namespace {

struct PresenterWindow final : RecordingWindowView {
    int beeps = 0;
    std::vector<std::string> alerts;
    void beep() override { ++beeps; }
    void showAlert(const std::string& text) override { alerts.push_back(text); }
    void refresh() override { }
};

} // namespace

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
    EXPECT_EQ(document.calls, std::vector<std::string>{"startTransport"});
    EXPECT_FALSE(presenter.cancel()) << "Cancel is off while recording";
    EXPECT_FALSE(presenter.windowShouldClose());
    EXPECT_EQ(space.updateInterval(), 3.0);
    const UInt64 start = 10'000'000'000ull;
    engine().transportHostTime = start;
    const std::vector<Float32> loud = interleaved(512, 2, [](UInt32, UInt32 c) { return c == 0 ? 0.5 : 0.25; });
    for (int cycle = 0; cycle < 87; ++cycle) {
        ASSERT_TRUE(testsupport::waitUntil([&] { return presenter.recordingManager()->recordManager()->writerHasRoom(); }));
        input.RunCycle(loud, cycle * 512.0, start + UInt64(cycle * 512.0 * 1e9 / 44100.0));
    }
    clock.advance(1.0 / 30.0);
    EXPECT_NEAR(left.value(), untaperGain(GainTodB(0.5f)) + 0.003, 1e-4);
    EXPECT_GT(left.value(), right.value());

    EXPECT_FALSE(presenter.toggleRecordStop(false));
    EXPECT_EQ(document.calls, (std::vector<std::string>{"startTransport", "stopTransport"}));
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
    EXPECT_EQ(offeredStarts, std::vector<double>{8.0});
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
    auto hostRoute = foundation::ApplicationEventQueue::applicationQueue().addHandler(
        [](const foundation::ApplicationEvent& event) { RecordingErrorEvent::postNotificationForEvent(event); });
    PresenterWindow window;
    SingleTakePresenter presenter(song.get(), folder.path().string(), window, nullptr, nullptr, nullptr);
    presenter.setup();
    ASSERT_EQ(presenter.recordingManager()->deviceIDForInput(), 501u);
    devices.add(503, "Second Interface", 2, 0, 512);
    AudioHardware::Shared().DeliverEvents();
    ASSERT_TRUE(foundation::MainThread::pumped().runUntil(
        [&] { return presenter.inputMenu().indexOfItemWithTitle("Second Interface").has_value(); },
        std::chrono::seconds(20)));
    EXPECT_EQ(presenter.recordingManager()->deviceIDForInput(), 501u) << "the choice stays";
    EXPECT_EQ(presenter.recordingManager()->deviceIDForMonitor(), 502u);
    EXPECT_TRUE(window.alerts.empty()) << "a change that stops nothing is not an alert";

    devices.removeAll();
    ASSERT_TRUE(foundation::MainThread::pumped().runUntil(
        [&] { return !presenter.inputMenu().indexOfItemWithTitle("Interface").has_value(); },
        std::chrono::seconds(20)));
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

// The gain as a fader position and as a number, muting the song, an error while nothing
// records, and the settings sheet's texts.
TEST_F(RecordingFrontEndTest, TheWindowsGainMuteAndSettingsFollowTheirControls)
{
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
    const std::vector<GainCase> cases
        = { { "-6", "-6.00" }, { "not a gain", "-6.00" }, { "12", "6.00" }, { "-200", "-96.00" }, { " 3.5 ", "3.50" },
              { "0x10", "3.50" }, { "nan", "3.50" } };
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
