// The multi-take window's presenter over the real recording front end, scripted devices and an
// engine of the test behind the host's Configuration: a take per pass through the song's loop
// (none without a loop range, and none the recorded file never reached), takes kept when an error
// ends the recording, choosing a take by the list, the playhead or a free selection, the song's
// loop and mute following the chosen take, and a take saved as a tagged loop file offered to the
// song when the window closes. Also the zoom control's law and the snap pop-up's tags.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>

#include "Document/LoopModel.h"
#include "Engine/IEngineManager.h"
#include "Foundation/ApplicationEventQueue.h"
#include "Foundation/MainThread.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/UserDefaults.h"
#include "Middleman/Configuration.h"
#include "Plinthe/Formats/CAIFFileParser.h"
#include "Plinthe/Sources/AudioSource.h"
#include "Plinthe/Support/FileURLUtilities.h"
#include "Plinthe/Support/LoopPreferences.h"
#include "TestSupport/TemporaryDirectory.h"
#include "TestSupport/WaitUntil.h"
#include "UI/Timers/ManualTimerScheduler.h"
#include "Verdanel/LoopHostApplication.h"
#include "Verdanel/Recording/CRecordingException.h"
#include "Verdanel/Recording/MultiTakePresenter.h"
#include "Verdanel/Recording/MultiTakeRules.h"
#include "Verdanel/Recording/RecordingManager.h"
#include "Verdanel/Tests/MultiTakeTestWindow.h"
#include "Verdanel/Tests/RecordingTestEngine.h"
#include "Verdanel/Tests/RecordingTestSupport.h"
#include "Verdanel/Tests/TestLoopHost.h"

using recordingtest::interleaved;

class MultiTakeEngineManager : public loop::IEngineManager {
public:
    zeltrix::CSharedObjectRef<recordingtest::RecordingTestEngine> engine = new recordingtest::RecordingTestEngine;
    loop::IEngineRef newEngine() override { return loop::IEngineRef(engine.getPtr()); }
    void deleteEngine(loop::IEngineRef) override { }
    void deleteAllEngines() override { }
};

class MultiTakePresenterTest : public ::testing::Test {
protected:
    static constexpr double kRate = 44100.0;
    static constexpr UInt32 kFrames = 512;
    static constexpr AudioDeviceID kInput = 451;

    static void SetUpTestSuite()
    {
        setenv("TESSARYN_AUDIO_BACKEND", "null", 1);
        AudioHardware::Shared();
        LoopPreferences::initializeDefaults();
    }
    void SetUp() override
    {
        host.hostConfiguration = configuration.get();
        configuration->setCurrentModel(song.get());
        LoopHostApplication::setShared(&host);
        document.name = "Groove.tsy";
        document.songConfiguration = configuration.get();
        song->setDocument(&document);
        song->setTempo(120.0f);
        song->updateTempoMap();
        input = &devices.add(kInput, "Interface", 2, 2, kFrames);
        window.presenter = &presenter;
        foundation::UserDefaults::standardUserDefaults().removeObjectForKey(
            MultiTakePresenter::kHaveUsedDestinationFolderKey);
    }
    void TearDown() override
    {
        presenter.tearDown();
        foundation::UserDefaults::standardUserDefaults().removeObjectForKey(
            MultiTakePresenter::kHaveUsedDestinationFolderKey);
        configuration->releaseCurrentModel();
        devices.removeAll();
        song->setDocument(nullptr);
        LoopHostApplication::setShared(nullptr);
    }
    recordingtest::RecordingTestEngine& engine() { return *manager->engine; }

    // A window that has shown nothing yet, for the next case of a table.
    void freshWindow()
    {
        window = {};
        window.presenter = &presenter;
        fed = 0;
    }

    void setUpWindow(BeatRange loop)
    {
        song->setLoopRange(loop);
        song->setLoopTransport(false);
        presenter.setup();
        presenter.setInput(kInput, 1);
    }

    // Records for the seconds (as the input delivers them, the timeline's playhead following at
    // 120 BPM and the window's timers firing on the way) and leaves the recording running, unless
    // it stopped on the way. What happens meanwhile happens before each cycle.
    void recordFor(double seconds, const std::function<void(int cycle)>& meanwhile = {})
    {
        ASSERT_TRUE(presenter.toggleRecordPlay());
        engine().transportHostTime = kStartTime;
        const auto cycles = int(std::ceil(seconds * kRate / kFrames));
        for (int cycle = 0; cycle < cycles && presenter.isRecording(); ++cycle) {
            if (meanwhile)
                meanwhile(cycle);
            // The writer has dealt with every cycle before the next: a failure shows in the next.
            ASSERT_TRUE(
                testsupport::waitUntil([&] { return presenter.recordingManager()->recordManager()->writerIsIdle(); }));
            // Each pass of the loop at its own level, so a take's audio says which pass it is.
            const double time = double(fed) / kRate;
            const std::vector<Float32> samples
                = interleaved(kFrames, 2, [&](UInt32, UInt32) { return 0.1 * (1.0 + std::floor(time / 2.0)); });
            input->RunCycle(samples, double(fed), kStartTime + UInt64(double(fed) * 1e9 / kRate));
            fed += kFrames;
            window.playhead = double(fed) / kRate * 2.0;
            clock.advance(double(kFrames) / kRate);
        }
    }

    static constexpr UInt64 kStartTime = 10'000'000'000ull;
    zeltrix::CSharedObjectRef<MultiTakeEngineManager> manager = new MultiTakeEngineManager;
    foundation::Ref<Configuration> configuration = Configuration::create(loop::IEngineManagerRef(manager.getPtr()));
    recordingtest::TestLoopHost host;
    recordingtest::TestSongDocument document;
    foundation::Ref<LoopModel> song = LoopModel::create(nullptr);
    recordingtest::ScriptedDevices devices;
    ScriptedAudioDevice* input = nullptr;
    testsupport::TemporaryDirectory folder;
    ui::ManualTimerScheduler clock;
    recordingtest::MultiTakeTestWindow window;
    MultiTakePresenter presenter { song.get(), folder.path().string(), window, nullptr, nullptr, nullptr };
    std::uint64_t fed = 0;
};

// A start the song refuses leaves no take, marker, timer, file or recording behind; the window
// records at once after it.
TEST_F(MultiTakePresenterTest, AStartThatFailsLeavesTheWindowReadyToRecord)
{
    setUpWindow({ 4.0, 8.0 });
    document.failsToStart = true;
    EXPECT_THROW(presenter.toggleRecordPlay(), foundation::Exception);
    document.failsToStart = false;
    EXPECT_FALSE(presenter.isRecording());
    EXPECT_EQ(presenter.numberOfTakes(), 0u);
    EXPECT_TRUE(window.markers.empty());
    EXPECT_FALSE(presenter.hasTakeTimer());
    EXPECT_TRUE(presenter.nameEditable());
    EXPECT_FALSE(std::filesystem::exists(folder / "Groove Recording 1.aiff"));
    EXPECT_TRUE(presenter.recordPlayEnabled());

    recordFor(3.0);
    EXPECT_FALSE(presenter.toggleRecordPlay());
    EXPECT_EQ(presenter.numberOfTakes(), 2u);
    EXPECT_GT(recordingtest::readRecordedFile(folder / "Groove Recording 1.aiff").frames(), 44100u);
}

// At 120 BPM the loop from beat 4 to beat 8 is 2 s long. The recorded file is shorter than what
// the timeline counted by the input's latency.
TEST_F(MultiTakePresenterTest, EachPassOfTheLoopIsATakeAndStoppingOrAnErrorKeepsThemAll)
{
    struct Case {
        const char* what;
        BeatRange loop;
        double seconds;
        bool endedByError;
        std::vector<double> starts; // the last take ends where the recording does
        std::uint8_t type;
        bool deviceComesAndGoes = false; // in the second pass, told to the window as the host does
    };
    const std::vector<Case> cases = {
        { "three passes", { 4.0, 8.0 }, 5.0, false, { 0.0, 2.0, 4.0 }, TakeInstance::kLoop },
        { "stopped within the first pass", { 4.0, 8.0 }, 1.25, false, { 0.0 }, TakeInstance::kLoop },
        { "a pass the file never reached", { 4.0, 8.0 }, 4.01, false, { 0.0, 2.0 }, TakeInstance::kLoop },
        { "no loop range: one one-shot", { 0.0, 0.0 }, 3.0, false, { 0.0 }, TakeInstance::kOneShot },
        { "an error in the second pass", { 4.0, 8.0 }, 3.0, true, { 0.0, 2.0 }, TakeInstance::kLoop },
        { "a device comes and goes in the second pass", { 4.0, 8.0 }, 5.0, false, { 0.0, 2.0, 4.0 },
            TakeInstance::kLoop, true },
    };
    foundation::ObserverToken hostRoute = recordingtest::routeRecordingErrorsAsTheHost();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        freshWindow();
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            std::filesystem::remove(entry.path());
        setUpWindow(c.loop);
        EXPECT_EQ(presenter.name(), "Groove Recording 1");
        bool listed = false;
        recordFor(c.seconds, [&](int cycle) {
            if (!c.deviceComesAndGoes || (cycle != 200 && cycle != 240))
                return;
            if (cycle == 200)
                devices.add(452, "Visitor", 2, 2, kFrames);
            else
                AudioHardware::Shared().RemoveDevice(452);
            AudioHardware::Shared().DeliverEvents();
            foundation::MainThread::pumped().pump();
            const auto& items = presenter.inputMenu().items();
            listed = std::any_of(items.begin(), items.end(), [](const auto& item) { return item.title == "Visitor"; });
            EXPECT_EQ(listed, cycle == 200) << "the menus follow the devices while the recording goes on";
        });
        EXPECT_TRUE(presenter.isRecording());
        EXPECT_TRUE(window.alerts.empty()) << window.alerts.front();
        EXPECT_EQ(document.playheadBeats, c.loop.start) << "the song plays its loop from the start";
        EXPECT_TRUE(song->loopTransport());
        EXPECT_FALSE(presenter.windowShouldClose());
        if (c.endedByError) {
            foundation::UserInfo info;
            info[kRecordingExceptionKey] = CNSExceptionWrapper::initWithCException(
                loop::CRecordingException(5, "AudioDeviceStart failed", kInput));
            foundation::NotificationCenter::defaultCenter().post(LoopRecordingException, nullptr, info);
            clock.advance(RecordingWindowPresenter::kIncidentSeconds);
            ASSERT_EQ(window.alerts.size(), 1u);
            EXPECT_NE(window.alerts[0].find("The recording was stopped. The "), std::string::npos) << window.alerts[0];
        } else {
            EXPECT_FALSE(presenter.toggleRecordPlay());
        }
        EXPECT_FALSE(presenter.isRecording());
        EXPECT_TRUE(presenter.windowShouldClose());
        EXPECT_FALSE(presenter.hasTakeTimer());
        EXPECT_FALSE(presenter.hasMeasureTimer());

        AudioSource* recorded = presenter.recordingManager()->recordedSource();
        ASSERT_TRUE(recorded);
        const double length = double(recorded->lengthInFrames()) / kRate;
        EXPECT_NEAR(length, c.seconds, 0.1);
        ASSERT_EQ(presenter.numberOfTakes(), c.starts.size());
        for (std::size_t i = 0; i < c.starts.size(); ++i) {
            const TakeInstance* take = presenter.takeAt(i);
            EXPECT_EQ(take->name(), "Take " + std::to_string(i + 1));
            EXPECT_DOUBLE_EQ(take->start(), c.starts[i]);
            EXPECT_DOUBLE_EQ(take->end(), i + 1 < c.starts.size() ? c.starts[i + 1] : length);
            EXPECT_EQ(take->type(), c.type);
        }
        // A marker stands at each listed take, and for no other.
        ASSERT_EQ(window.markers.size(), c.starts.size());
        for (std::size_t i = 0; i < c.starts.size(); ++i)
            EXPECT_EQ(window.markers[i], std::make_pair(c.starts[i], "Take " + std::to_string(i + 1)));

        // The first take is chosen and loaded as the preview: the song loops one take length.
        EXPECT_EQ(window.row, std::optional<std::size_t>(0));
        EXPECT_EQ(presenter.currentTake(), presenter.takeAt(0));
        EXPECT_TRUE(presenter.saveEnabled());
        EXPECT_TRUE(engine().recordPreview);
        EXPECT_DOUBLE_EQ(engine().recordPreviewValues[0], 0.0);
        EXPECT_NEAR(engine().recordPreviewValues[1], presenter.takeAt(0)->duration() * kRate, 1e-6);
        EXPECT_DOUBLE_EQ(engine().recordPreviewValues[2], c.loop.start / 2.0 * kRate);
        EXPECT_DOUBLE_EQ(song->loopRange().end - song->loopRange().start, presenter.takeAt(0)->duration() * 2.0);
        EXPECT_EQ(configuration->previewTransportOffset(), c.loop.start / 2.0);
        EXPECT_FALSE(presenter.nameEditable());
        EXPECT_TRUE(presenter.recordPlayShowsPlay()) << "a window records once";

        presenter.tearDown();
        EXPECT_EQ(song->loopRange(), c.loop) << "the song's loop is set back";
        EXPECT_FALSE(song->loopTransport()) << "and its loop transport";
        EXPECT_FALSE(engine().recordPreview);
    }
}

// A recording that ends before its first frame arrives (its folder removed before it, or stopped
// within the input's latency) leaves no file, lists no take and no marker, and says so in one
// alert; the window then records again.
TEST_F(MultiTakePresenterTest, ARecordingThatKeptNoFrameListsNoTakeAndTheWindowRecordsAgain)
{
    struct Case {
        const char* what;
        bool folderRemoved;
        std::vector<std::string> says;
    };
    const Case cases[] = {
        { "the folder removed before the first frame", true,
            { "was removed while recording", "nothing had been recorded yet" } },
        { "stopped before the first frame", false, { "Nothing was recorded" } },
    };
    foundation::ObserverToken hostRoute = recordingtest::routeRecordingErrorsAsTheHost();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        freshWindow();
        setUpWindow({ 4.0, 8.0 });
        // Two cycles are within the latency the input drops; a removed folder stops it at its first frame.
        recordFor(c.folderRemoved ? 1.0 : 2.0 * kFrames / kRate, [&](int cycle) {
            if (cycle == 0 && c.folderRemoved)
                std::filesystem::remove_all(folder.path());
            AudioHardware::Shared().DeliverEvents();
            foundation::MainThread::pumped().pump();
        });
        EXPECT_EQ(presenter.isRecording(), !c.folderRemoved) << "a removed folder stops it by itself";
        if (presenter.isRecording()) {
            EXPECT_FALSE(presenter.toggleRecordPlay());
        }
        foundation::MainThread::pumped().pump();
        clock.advance(RecordingWindowPresenter::kIncidentSeconds);

        EXPECT_FALSE(std::filesystem::exists(folder / "Groove Recording 1.aiff"));
        EXPECT_EQ(presenter.numberOfTakes(), 0u);
        EXPECT_TRUE(window.markers.empty());
        EXPECT_FALSE(presenter.saveEnabled());
        EXPECT_TRUE(presenter.nameEditable());
        EXPECT_FALSE(presenter.hasTakeTimer());
        ASSERT_EQ(window.alerts.size(), 1u);
        for (const std::string& part : c.says)
            EXPECT_NE(window.alerts[0].find(part), std::string::npos) << window.alerts[0];

        // The window records again, into the same name.
        std::filesystem::create_directories(folder.path());
        fed = 0;
        recordFor(3.0);
        EXPECT_FALSE(presenter.toggleRecordPlay());
        EXPECT_EQ(presenter.numberOfTakes(), 2u);
        EXPECT_GT(recordingtest::readRecordedFile(folder / "Groove Recording 1.aiff").frames(), 44100u);
        EXPECT_EQ(window.alerts.size(), 1u);
        presenter.tearDown();
        std::filesystem::remove(folder / "Groove Recording 1.aiff");
    }
}

TEST_F(MultiTakePresenterTest, ATakeIsChosenByTheListThePlayheadOrAFreeSelection)
{
    setUpWindow({ 4.0, 8.0 });
    recordFor(5.0);
    presenter.toggleRecordPlay();
    ASSERT_EQ(presenter.numberOfTakes(), 3u);
    TakeInstance* take1 = presenter.takeAt(0);
    TakeInstance* take2 = presenter.takeAt(1);

    // The playhead placed on the timeline: the take under it.
    presenter.setPlayhead(4.0);
    EXPECT_EQ(presenter.currentTake(), take2);
    EXPECT_EQ(song->loopRange(), (BeatRange { 4.0, 8.0 })) << "the song loops take 2's 4 beats";
    EXPECT_DOUBLE_EQ(window.playheadOffset, -4.0);
    EXPECT_DOUBLE_EQ(engine().recordPreviewValues[0], 2.0 * kRate);
    EXPECT_EQ(window.selectedRange.start, 2.0);
    presenter.setPlayhead(3.99);
    EXPECT_EQ(presenter.currentTake(), take1);
    presenter.setPlayhead(400.0);
    EXPECT_EQ(presenter.currentTake(), take1) << "beyond every take: nothing changes";

    // A free selection equal to a take chooses it; any other lists the selection take first.
    presenter.timesliceSelectionChanged({ 4.0, 8.0 });
    EXPECT_EQ(presenter.currentTake(), take2);
    EXPECT_EQ(window.takeNames(), (std::vector<std::string> { "Take 1", "Take 2", "Take 3" }));
    presenter.timesliceSelectionChanged({ 5.0, 7.0 });
    EXPECT_EQ(window.takeNames(), (std::vector<std::string> { "Selection", "Take 1", "Take 2", "Take 3" }));
    EXPECT_EQ(window.row, std::optional<std::size_t>(0));
    EXPECT_EQ(presenter.currentTake(), presenter.selectionTake());
    EXPECT_DOUBLE_EQ(presenter.selectionTake()->start(), 2.5);
    EXPECT_DOUBLE_EQ(engine().recordPreviewValues[0], 2.5 * kRate);
    presenter.timesliceSelectionChanged({ 5.0, 7.0 });
    EXPECT_EQ(presenter.numberOfTakes(), 4u) << "the same selection again keeps its take listed";

    // Longer than the loop in whole milliseconds mutes the song and locks the mute button, which
    // gets its state back once the selection take goes.
    struct Case {
        double endSeconds;
        bool muted;
    };
    for (const Case& c : { Case { 2.0004, false }, Case { 2.001, true }, Case { 1.5, false }, Case { 3.0, true } }) {
        presenter.timesliceSelectionChanged({ 0.0, c.endSeconds * 2.0 });
        EXPECT_EQ(presenter.isMuted(), c.muted) << c.endSeconds;
        EXPECT_EQ(presenter.muteProjectEnabled(), !c.muted) << c.endSeconds;
        EXPECT_EQ(engine().soloed, c.muted) << c.endSeconds;
    }
    window.selectTakeRow(1);
    EXPECT_EQ(presenter.currentTake(), take1);
    EXPECT_EQ(window.row, std::optional<std::size_t>(0)) << "the rows moved up";
    EXPECT_EQ(presenter.numberOfTakes(), 3u);
    EXPECT_FALSE(presenter.isMuted());
    EXPECT_TRUE(presenter.muteProjectEnabled());

    // Rows outside the list are ignored.
    window.row = 7;
    presenter.takeSelectionChanged();
    EXPECT_EQ(presenter.currentTake(), take1);

    // Playing loops the chosen take; the space bar stops it, and a key that is not space is not ours.
    EXPECT_TRUE(presenter.toggleRecordPlay());
    EXPECT_TRUE(presenter.isPreviewing());
    EXPECT_TRUE(window.timelinePlaying);
    EXPECT_FALSE(presenter.processShortcutKey(U'a'));
    EXPECT_TRUE(presenter.processShortcutKey(U' '));
    EXPECT_FALSE(presenter.isPreviewing());
    EXPECT_FALSE(window.timelinePlaying);
    presenter.applicationWillResignActive();
    EXPECT_TRUE(presenter.processShortcutKey(U' '));
    EXPECT_TRUE(presenter.isPreviewing());
    presenter.applicationWillResignActive();
    EXPECT_FALSE(presenter.isPreviewing()) << "the preview stops when the application is left";
}

TEST_F(MultiTakePresenterTest, AChosenTakeIsSavedAsATaggedFileAndOfferedWhenTheWindowCloses)
{
    setUpWindow({ 4.0, 8.0 });
    recordFor(5.0);
    presenter.toggleRecordPlay();
    presenter.setPlayhead(5.0);
    TakeInstance* take2 = presenter.currentTake();
    ASSERT_EQ(take2, presenter.takeAt(1));

    // The first save ever opens the panel in the recording folder; a cancelled panel does nothing.
    presenter.saveCurrentTake(MultiTakePresenter::kSaveOneShot);
    ASSERT_EQ(window.savePanels.size(), 1u);
    EXPECT_EQ(window.savePanels[0].first, "Groove Recording 1 Take 2.aiff");
    EXPECT_EQ(window.savePanels[0].second, folder.path().string());
    presenter.savePanelDidEnd(false, (folder / "never.aiff").string(), true);
    EXPECT_FALSE(presenter.isWritingTake());

    // Saved as a one-shot while previewing: the preview stops, the buttons wait for the file.
    EXPECT_TRUE(presenter.toggleRecordPlay());
    const auto oneShot = folder / "Take 2 one-shot.aiff";
    presenter.savePanelDidEnd(true, oneShot.string(), true);
    EXPECT_FALSE(presenter.isPreviewing());
    EXPECT_TRUE(presenter.isWritingTake());
    EXPECT_FALSE(presenter.saveEnabled());
    EXPECT_FALSE(presenter.recordPlayEnabled());
    EXPECT_FALSE(presenter.windowShouldClose()) << "a take is being written";
    EXPECT_EQ(take2->type(), TakeInstance::kLoop) << "the listed take keeps its type";
    ASSERT_TRUE(foundation::MainThread::pumped().runUntil(
        [&] {
            clock.advance(0.1);
            return !presenter.isWritingTake();
        },
        testsupport::kPatience));
    EXPECT_TRUE(presenter.saveEnabled());

    // Later saves leave the panel its own folder; this one as a loop, not offered.
    presenter.saveCurrentTake(MultiTakePresenter::kSaveLoop);
    ASSERT_EQ(window.savePanels.size(), 2u);
    EXPECT_EQ(window.savePanels[1].second, std::nullopt);
    const auto loopFile = folder / "Take 2 loop.aiff";
    presenter.savePanelDidEnd(true, loopFile.string(), false);
    ASSERT_TRUE(foundation::MainThread::pumped().runUntil(
        [&] {
            clock.advance(0.1);
            return !presenter.isWritingTake();
        },
        testsupport::kPatience));

    // A take file that fails (here: written over the recording itself) ends the writing state too.
    presenter.savePanelDidEnd(true, (folder / "Groove Recording 1.aiff").string(), true);
    ASSERT_TRUE(foundation::MainThread::pumped().runUntil(
        [&] {
            clock.advance(0.1);
            return !presenter.isWritingTake();
        },
        testsupport::kPatience));
    EXPECT_TRUE(presenter.saveEnabled());

    // Both files hold take 2 (2 s of the second pass's level) and their kind.
    struct Written {
        std::filesystem::path path;
        std::int16_t fileType;
    };
    for (const Written& w : { Written { oneShot, 2 }, Written { loopFile, 1 } }) {
        SCOPED_TRACE(w.path.string());
        const recordingtest::RecordedFile file = recordingtest::readRecordedFile(w.path);
        ASSERT_EQ(file.channels, 2);
        EXPECT_EQ(file.frames(), std::size_t(2.0 * kRate));
        // Past the fade-in, the second pass's level (0.2), give or take the latency's edge.
        const std::size_t middle = file.frames() / 2;
        EXPECT_NEAR(double(file.samples[2 * middle]) / 2147483648.0, 0.2, 1e-3);
        loop::CAIFFileParser parser(w.path);
        parser.parse(loop::IFileParser::kParseAll);
        tagging::BasicTaggingChunk chunk {};
        ASSERT_TRUE(parser.getBasicTaggingChunk(chunk));
        EXPECT_EQ(chunk.mFileType, w.fileType);
        EXPECT_EQ(chunk.mNumberOfBeats, 4);
    }

    // Closing offers the files asked for that exist, when the run loop is idle, at the loop's start.
    std::vector<std::string> offered;
    std::vector<double> starts;
    auto offer = foundation::NotificationCenter::defaultCenter().addObserver(
        LoopRecordingAddAudioSourceNotification, {}, [&](const foundation::Notification& note) {
            offered.push_back(note.objectAs<LoopFileURL>()->url());
            starts.push_back(std::any_cast<double>(note.userInfo().at(kRecordingSectionStartKey)));
        });
    presenter.tearDown();
    EXPECT_TRUE(offered.empty());
    foundation::MainThread::pumped().pump();
    // As file URLs, which the host loads like the single-take window's recording.
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_TRUE(offered[0].starts_with("file://")) << offered[0];
    EXPECT_EQ(loop::fileURLToPath(offered[0]), oneShot.string());
    EXPECT_EQ(starts, std::vector<double> { 4.0 });
    offer.remove();
}

TEST_F(MultiTakePresenterTest, AnExistingFileRefusesTheRecordingAndTheWindowStaysReady)
{
    setUpWindow({ 4.0, 8.0 });
    std::ofstream(folder / "Bass.aiff") << "x";
    presenter.setName("Bass");
    EXPECT_FALSE(presenter.toggleRecordPlay());
    ASSERT_EQ(window.alerts.size(), 1u);
    EXPECT_NE(window.alerts[0].find((folder / "Bass.aiff").string()), std::string::npos);
    EXPECT_EQ(presenter.numberOfTakes(), 0u);
    EXPECT_FALSE(presenter.hasTakeTimer());
    EXPECT_TRUE(presenter.recordPlayEnabled()) << "another name may be tried";
    presenter.setName("Keys");
    EXPECT_TRUE(presenter.toggleRecordPlay());
    EXPECT_EQ(presenter.numberOfTakes(), 1u);
}

TEST(MultiTakeRules, ZoomControlAndSnapTags)
{
    EXPECT_EQ(multitake::pixelsPerBeatForZoomValue(0.0), 11025.0);
    EXPECT_NEAR(multitake::pixelsPerBeatForZoomValue(1.0), 1.0, 1e-9);
    EXPECT_NEAR(multitake::pixelsPerBeatForZoomValue(0.25), 256.0, 1e-6) << "the two halves meet at 256";
    EXPECT_NEAR(multitake::pixelsPerBeatForZoomValue(1e-12), 5040.0, 0.1) << "the control's value is a float";
    EXPECT_EQ(multitake::zoomValueForPixelsPerBeat(6000.0), 0.0);
    EXPECT_EQ(multitake::zoomValueForPixelsPerBeat(11025.0), 0.0);
    EXPECT_EQ(multitake::zoomValueForPixelsPerBeat(5040.0), 0.0) << "the top of the range is the control's end";
    for (const double pixels : { 1.0, 2.0, 40.0, 255.0, 256.0, 300.0, 1000.0, 5000.0 })
        EXPECT_NEAR(
            multitake::pixelsPerBeatForZoomValue(multitake::zoomValueForPixelsPerBeat(pixels)), pixels, pixels * 1e-5)
            << pixels;
    struct SnapCase {
        int tag;
        double quantization;
        int tagBack;
    };
    for (const SnapCase& c : { SnapCase { 16, 1.0 / 16, 16 }, SnapCase { 1, 1.0, 1 }, SnapCase { -1, 0.0, -1 },
             SnapCase { 3, 1.0 / 3, 3 } }) {
        EXPECT_DOUBLE_EQ(multitake::quantizationForSnapTag(c.tag), c.quantization) << c.tag;
        EXPECT_EQ(multitake::snapTagForQuantization(c.quantization), c.tagBack) << c.tag;
    }
    EXPECT_EQ(multitake::suggestedTakeFileName("Groove 1", "Take 2"), "Groove 1 Take 2.aiff");
    EXPECT_EQ(multitake::suggestedTakeFileName("../x", "Take 2"), "-x Take 2.aiff");
}
