// The single-take recording window on Qt's offscreen platform, driven by synthetic keys and
// clicks over scripted devices: the menus as the presenter fills them and a device chosen by
// keyboard, the gain typed and restored by a double click, the song muted, a device appearing,
// the folder removed and made again, a take recorded and stopped with Escape and closing refused
// while it runs, and the take offered with OK and read back. A picture of the window while it records is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

#include "Foundation/ApplicationEventQueue.h"
#include "Foundation/NotificationCenter.h"
#include "Plinthe/Support/GainUtilities.h"
#include "TestSupport/TemporaryDirectory.h"
#include "TestSupport/WaitUntil.h"
#include "UI/Controls/TextField.h"
#include "UI/Dialogs/ScriptedDialogService.h"
#include "UI/Tests/ApplicationEnvironment.h"
#include "UI/Tests/ShortcutAudit.h"
#include "UI/Timers/ManualTimerScheduler.h"
#include "Verdanel/DoubleClickableDrvSlider.h"
#include "Verdanel/Recording/SingleTakeWindow.h"
#include "Verdanel/Recording/VUMeterView.h"
#include "Verdanel/Tests/RecordingFrontEndFixture.h"

using recordingtest::interleaved;

namespace {

std::vector<std::string> itemTitles(const QComboBox& box)
{
    std::vector<std::string> titles;
    for (int i = 0; i < box.count(); ++i)
        titles.push_back(box.itemText(i).toStdString());
    return titles;
}

std::vector<std::string> menuTitles(const RecordingDeviceMenu& menu)
{
    std::vector<std::string> titles;
    for (const RecordingDeviceMenu::Item& item : menu.items())
        titles.push_back(item.title);
    return titles;
}

} // namespace

TEST_F(RecordingFrontEndTest, TheSingleTakeWindowRecordsATakeDrivenByItsControls)
{
    ScriptedAudioDevice& input = devices.add(601, "Interface", 4, 2, 512);
    devices.add(602, "Speakers", 0, 2, 512);
    LoopPreferences::setString("Interface", LoopInputDeviceNameKey);
    LoopPreferences::setString("Speakers", LoopMonitorDeviceNameKey);
    testsupport::TemporaryDirectory folder;
    ui::ManualTimerScheduler clock;
    ui::ScriptedDialogService dialogs;
    recordingtest::TestSongDocument document;
    document.name = "Groove.tsy";
    document.songConfiguration = configuration.get();
    document.playheadBeats = 4.0;
    song->setDocument(&document);
    auto hostRoute = foundation::ApplicationEventQueue::applicationQueue().addHandler(
        [](const foundation::ApplicationEvent& event) { RecordingErrorEvent::postNotificationForEvent(event); });

    SingleTakeWindow window(song.get(), folder.path().string());
    ASSERT_TRUE(window.setUpWindow());
    window.show();
    uitest::processEvents();
    EXPECT_EQ(uitest::duplicateShortcuts(window), std::vector<std::string> {}) << "every key does one thing";
    SingleTakePresenter& presenter = window.singleTake();

    // The menus are the presenter's, with the stored choices.
    EXPECT_EQ(itemTitles(window.inputMenu()), menuTitles(presenter.inputMenu()));
    EXPECT_EQ(itemTitles(window.monitorMenu()), menuTitles(presenter.monitorMenu()));
    EXPECT_EQ(window.inputMenu().currentText(), "Interface") << "the device, whose first pair is recorded";
    EXPECT_EQ(window.monitorMenu().currentText(), "Speakers");
    EXPECT_EQ(window.nameText().text(), "Groove Recording 1");
    // The second pair of the input, then no monitoring, chosen with the keyboard.
    window.inputMenu().setFocus();
    uitest::key(window.inputMenu(), Qt::Key_Down);
    uitest::key(window.inputMenu(), Qt::Key_Down);
    EXPECT_EQ(window.inputMenu().currentText(), "  Interface -- Ch 3 & 4");
    EXPECT_EQ(presenter.recordingManager()->recordManager()->inputChannel(), 3u);
    uitest::key(window.monitorMenu(), Qt::Key_End);
    EXPECT_EQ(window.monitorMenu().currentText(), "None");
    EXPECT_EQ(presenter.recordingManager()->deviceIDForMonitor(), RecordingManager::kNoDevice);

    // The gain typed, then back to the default with a double click on the slider.
    window.gainText().setFocus();
    window.gainText().selectAll();
    // The field's formatter takes a minus sign only before digits.
    uitest::key(window.gainText(), 0, Qt::NoModifier, QStringLiteral("4"));
    uitest::key(window.gainText(), Qt::Key_Home);
    uitest::key(window.gainText(), 0, Qt::NoModifier, QStringLiteral("-"));
    uitest::key(window.gainText(), Qt::Key_Return);
    EXPECT_EQ(window.gainText().text(), "-4.00");
    EXPECT_NEAR(presenter.recordingManager()->gain(), -4.0, 0.01);
    EXPECT_FLOAT_EQ(float(window.gainSlider().doubleValue()), untaperGain(-4.0f));
    uitest::doubleClick(
        window.gainSlider(), QPointF(window.gainSlider().width() / 2.0, window.gainSlider().height() / 2.0));
    EXPECT_EQ(window.gainText().text(), "0.00");
    EXPECT_NEAR(presenter.recordingManager()->gain(), 0.0, 0.01);

    window.muteButton().click();
    EXPECT_TRUE(engine().soloed) << "the song is muted";
    window.muteButton().click();
    EXPECT_FALSE(engine().soloed);

    // A device appearing is listed without a word.
    devices.add(603, "Second Interface", 2, 0, 512);
    AudioHardware::Shared().DeliverEvents();
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            uitest::processEvents();
            return window.inputMenu().findText(QStringLiteral("Second Interface")) >= 0;
        },
        testsupport::kPatience));
    EXPECT_EQ(window.inputMenu().currentText(), "  Interface -- Ch 3 & 4") << "the choice stays";
    EXPECT_TRUE(dialogs.alerts().empty());

    // A name already taken shows the warning with its path.
    std::ofstream(folder / "Taken.aiff") << "x";
    window.nameText().selectAll();
    window.nameText().setFocus();
    for (QChar c : QStringLiteral("Taken"))
        uitest::key(window.nameText(), 0, Qt::NoModifier, QString(c));
    EXPECT_FALSE(window.nameWarning().pixmap().isNull());
    EXPECT_NE(window.nameWarning().toolTip().toStdString().find((folder / "Taken.aiff").string()), std::string::npos);
    uitest::key(window.nameText(), Qt::Key_Backspace);
    EXPECT_TRUE(window.nameWarning().pixmap().isNull());

    // The folder removed, Record goes grey; made again, Record comes back by itself, with no key
    // in the name field.
    ASSERT_TRUE(window.recordStopButton().isEnabled());
    std::filesystem::remove_all(folder.path());
    clock.advance(RecordingWindowPresenter::kFolderCheckSeconds);
    uitest::processEvents();
    EXPECT_FALSE(window.recordStopButton().isEnabled());
    std::filesystem::create_directory(folder.path());
    clock.advance(RecordingWindowPresenter::kFolderCheckSeconds);
    uitest::processEvents();
    EXPECT_TRUE(window.recordStopButton().isEnabled());

    // Recording: the controls that would change it are off, and the window stays.
    window.recordStopButton().click();
    ASSERT_TRUE(presenter.isRecording());
    EXPECT_EQ(document.calls, std::vector<std::string> { "startTransport" });
    EXPECT_FALSE(window.inputMenu().isEnabled());
    EXPECT_FALSE(window.monitorMenu().isEnabled());
    EXPECT_FALSE(window.nameText().isEnabled());
    EXPECT_FALSE(window.settingsButton().isEnabled());
    EXPECT_FALSE(window.cancelButton().isEnabled());
    EXPECT_FALSE(window.okButton().isEnabled());
    EXPECT_FALSE(window.close()) << "no closing while recording";
    uitest::key(window, Qt::Key_Escape);
    EXPECT_TRUE(window.isVisible()) << "Escape cancels nothing while recording";
    const UInt64 start = 10'000'000'000ull;
    engine().transportHostTime = start;
    for (int cycle = 0; cycle < 100; ++cycle) {
        ASSERT_TRUE(
            testsupport::waitUntil([&] { return presenter.recordingManager()->recordManager()->writerHasRoom(); }));
        input.RunCycle(interleaved(512, 4, [](UInt32, UInt32 c) { return c == 2 ? 0.5
                                                                      : c == 3  ? -0.5
                                                                                : 0.0; }),
            cycle * 512.0, start + UInt64(cycle * 512.0 * 1e9 / 44100.0));
    }
    const std::size_t latency = presenter.recordingManager()->recordManager()->latencyFrames();
    clock.advance(1.0 / 30.0);
    EXPECT_GT(window.leftMeter().model().value(), 0.3) << "the meters show the pair recorded";
    uitest::processEvents();
    QImage picture(window.size(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(window.palette().window().color());
    {
        QPainter painter(&picture);
        window.render(&painter);
    }
    EXPECT_TRUE(picture.save(uitest::screenshotFolder() + "/recording-single-take.png"));

    window.recordStopButton().click();
    EXPECT_FALSE(presenter.isRecording());
    EXPECT_FALSE(window.recordStopButton().isEnabled()) << "one take per window";
    ASSERT_TRUE(window.okButton().isEnabled());

    std::string offered;
    foundation::ObserverToken offer = foundation::NotificationCenter::defaultCenter().addObserver(
        LoopRecordingAddAudioSourceNotification, {}, [&](const foundation::Notification& note) {
            if (const auto* url = note.objectAs<LoopFileURL>())
                offered = url->url();
        });
    // Return in a field takes the field's value and ends its editing; it presses no button.
    window.gainText().setFocus();
    window.gainText().selectAll();
    uitest::key(window.gainText(), 0, Qt::NoModifier, QStringLiteral("2"));
    uitest::key(window.gainText(), Qt::Key_Return);
    EXPECT_EQ(window.gainText().text(), "2.00");
    EXPECT_NEAR(presenter.recordingManager()->gain(), 2.0, 0.01);
    EXPECT_FALSE(window.gainText().hasFocus()) << "editing ended";
    EXPECT_TRUE(window.isVisible()) << "Return in the gain field is no OK";
    EXPECT_TRUE(offered.empty());
    uitest::key(window, Qt::Key_Return);
    EXPECT_FALSE(window.isVisible()) << "OK closes the window";
    EXPECT_EQ(window.result(), 1);
    EXPECT_NE(offered.find((folder / "Take.aiff").string()), std::string::npos) << offered;
    const recordingtest::RecordedFile recorded = recordingtest::readRecordedFile(folder / "Take.aiff");
    ASSERT_EQ(recorded.channels, 2);
    // A hundred cycles less the latency dropped at the start.
    EXPECT_EQ(recorded.frames(), 100u * 512 - latency);
    ASSERT_FALSE(recorded.samples.empty());
    EXPECT_GT(recorded.samples[0], 0) << "channel 3 on the left";
    EXPECT_LT(recorded.samples[1], 0);

    offer.remove();
    hostRoute.remove();
    song->setDocument(nullptr);
    LoopPreferences::setString("", LoopInputDeviceNameKey);
    LoopPreferences::setString("", LoopMonitorDeviceNameKey);
}
