// The multi-take window on Qt's offscreen platform over the real front end, scripted devices and
// an engine of the test: a recording started and stopped with the record button, the take list
// filled, a take chosen with the list, the space bar playing and stopping it, a take saved
// through the save panel with the buttons waiting for the file, and a picture of the window with
// its takes written to screenshots/.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>

#include "Document/LoopModel.h"
#include "Engine/IEngineManager.h"
#include "Foundation/UserDefaults.h"
#include "Middleman/Configuration.h"
#include "Plinthe/Support/LoopPreferences.h"
#include "TestSupport/TemporaryDirectory.h"
#include "TestSupport/WaitUntil.h"
#include "UI/Dialogs/ScriptedDialogService.h"
#include "UI/Tests/ApplicationEnvironment.h"
#include "UI/Tests/ShortcutAudit.h"
#include "UI/Timers/ManualTimerScheduler.h"
#include "Verdanel/LoopHostApplication.h"
#include "Verdanel/Recording/MultiTakeWindow.h"
#include "Verdanel/Recording/Timeline/BasicTimeline.h"
#include "Verdanel/Recording/Timeline/BasicTimelineWidget.h"
#include "Verdanel/SpinningProgressView.h"
#include "Verdanel/Tests/RecordingTestEngine.h"
#include "Verdanel/Tests/RecordingTestSupport.h"
#include "Verdanel/Tests/TestLoopHost.h"

namespace {

void pressKey(QWidget& widget, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, key == Qt::Key_Space ? QStringLiteral(" ") : QString());
    QApplication::sendEvent(&widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(&widget, &release);
    uitest::processEvents();
}

class WindowEngineManager : public loop::IEngineManager {
public:
    zeltrix::CSharedObjectRef<recordingtest::RecordingTestEngine> engine = new recordingtest::RecordingTestEngine;
    loop::IEngineRef newEngine() override { return loop::IEngineRef(engine.getPtr()); }
    void deleteEngine(loop::IEngineRef) override { }
    void deleteAllEngines() override { }
};

class MultiTakeWindowTest : public ::testing::Test {
protected:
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
        song->setLoopRange({ 4.0, 8.0 });
        song->setLoopTransport(false);
        input = &devices.add(461, "Interface", 2, 2, 512);
        foundation::UserDefaults::standardUserDefaults().removeObjectForKey(
            MultiTakePresenter::kHaveUsedDestinationFolderKey);
    }
    void TearDown() override
    {
        foundation::UserDefaults::standardUserDefaults().removeObjectForKey(
            MultiTakePresenter::kHaveUsedDestinationFolderKey);
        configuration->releaseCurrentModel();
        devices.removeAll();
        song->setDocument(nullptr);
        LoopHostApplication::setShared(nullptr);
    }

    // The input delivers the seconds of a level per loop pass while the timeline's playhead
    // follows at 120 BPM and the window's timers fire.
    void feed(MultiTakeWindow& window, double seconds)
    {
        engine().transportHostTime = 10'000'000'000ull;
        const auto cycles = int(seconds * 44100.0 / 512.0);
        for (int cycle = 0; cycle < cycles; ++cycle) {
            ASSERT_TRUE(testsupport::waitUntil(
                [&] { return window.multiTakePresenter().recordingManager()->recordManager()->writerHasRoom(); }));
            const double time = double(fed) / 44100.0;
            input->RunCycle(recordingtest::interleaved(
                                512, 2, [&](UInt32, UInt32) { return 0.1 * (1.0 + std::floor(time / 2.0)); }),
                double(fed), 10'000'000'000ull + UInt64(double(fed) * 1e9 / 44100.0));
            fed += 512;
            window.setTimelinePlayhead(double(fed) / 44100.0 * 2.0);
            clock.advance(512.0 / 44100.0);
        }
    }
    recordingtest::RecordingTestEngine& engine() { return *manager->engine; }

    zeltrix::CSharedObjectRef<WindowEngineManager> manager = new WindowEngineManager;
    foundation::Ref<Configuration> configuration = Configuration::create(loop::IEngineManagerRef(manager.getPtr()));
    recordingtest::TestLoopHost host;
    recordingtest::TestSongDocument document;
    foundation::Ref<LoopModel> song = LoopModel::create(nullptr);
    recordingtest::ScriptedDevices devices;
    ScriptedAudioDevice* input = nullptr;
    testsupport::TemporaryDirectory folder;
    ui::ManualTimerScheduler clock;
    std::uint64_t fed = 0;
};

TEST_F(MultiTakeWindowTest, RecordsTakesListsThemPlaysOneAndSavesIt)
{
    ui::ScriptedDialogService dialogs;
    MultiTakeWindow window(song.get(), folder.path().string());
    MultiTakePresenter& presenter = window.multiTakePresenter();
    // As showWindow does, without its modal run.
    presenter.setup();
    presenter.setInput(461, 1);
    window.show();
    uitest::processEvents();
    EXPECT_EQ(uitest::duplicateShortcuts(window), std::vector<std::string> {}) << "every key does one thing";
    EXPECT_EQ(window.recordPlayButton().text(), "&Record");
    EXPECT_TRUE(window.recordPlayButton().isEnabled());
    EXPECT_FALSE(window.stopButton().isEnabled());
    EXPECT_FALSE(window.saveLoopButton().isEnabled());
    EXPECT_EQ(window.nameText().text(), "Groove Recording 1");

    window.recordPlayButton().click();
    ASSERT_TRUE(presenter.isRecording());
    EXPECT_TRUE(window.recordPlayButton().isChecked());
    EXPECT_TRUE(window.stopButton().isEnabled());
    EXPECT_FALSE(window.nameText().isEnabled());
    EXPECT_FALSE(window.settingsButton().isEnabled());
    feed(window, 5.0);
    EXPECT_EQ(window.takeTable().count(), 3);
    EXPECT_FALSE(window.closeWindow()) << "no closing while recording";

    // The space bar stops the recording: the takes are listed, the first chosen.
    pressKey(window, Qt::Key_Space);
    ASSERT_FALSE(presenter.isRecording());
    ASSERT_EQ(window.takeTable().count(), 3);
    EXPECT_EQ(window.takeTable().item(1)->text(), "Take 2");
    EXPECT_EQ(window.takeTable().currentRow(), 0);
    EXPECT_EQ(window.recordPlayButton().text(), "&Play");
    EXPECT_TRUE(window.saveLoopButton().isEnabled());
    EXPECT_TRUE(window.saveOneShotButton().isEnabled());

    // A row clicked in the list chooses its take; the space bar plays and stops it.
    window.takeTable().setCurrentRow(1);
    EXPECT_EQ(presenter.currentTake(), presenter.takeAt(1));
    EXPECT_DOUBLE_EQ(engine().recordPreviewValues[0], 2.0 * 44100.0);
    pressKey(window, Qt::Key_Space);
    EXPECT_TRUE(presenter.isPreviewing());
    EXPECT_TRUE(window.recordPlayButton().isChecked());
    pressKey(window, Qt::Key_Space);
    EXPECT_FALSE(presenter.isPreviewing());

    // A screenshot of the window with its takes.
    const QImage picture = window.grab().toImage();
    EXPECT_TRUE(picture.save(uitest::screenshotFolder() + "/multi-take-window.png"));

    // Saved as a loop through the panel: the buttons wait for the file, then come back.
    const auto path = folder / "Take 2 loop.aiff";
    dialogs.answerSavePanel(path.string());
    window.saveLoopButton().click();
    ASSERT_EQ(dialogs.savePanels().size(), 1u);
    EXPECT_EQ(dialogs.savePanels()[0].fileName, "Groove Recording 1 Take 2.aiff");
    EXPECT_EQ(dialogs.savePanels()[0].directory, folder.path().string());
    EXPECT_FALSE(window.saveLoopButton().isEnabled());
    EXPECT_FALSE(window.recordPlayButton().isEnabled());
    EXPECT_TRUE(window.progressIndicator().isVisible());
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            clock.advance(0.1);
            uitest::processEvents();
            return !presenter.isWritingTake();
        },
        testsupport::kPatience));
    EXPECT_TRUE(window.saveLoopButton().isEnabled());
    EXPECT_FALSE(window.progressIndicator().isVisible());
    EXPECT_EQ(recordingtest::readRecordedFile(path).frames(), 88200u);
    // A cancelled panel writes nothing.
    window.saveOneShotButton().click();
    EXPECT_FALSE(presenter.isWritingTake());

    EXPECT_TRUE(window.closeWindow());
    EXPECT_EQ(song->loopRange(), (BeatRange { 4.0, 8.0 }));
}

} // namespace
