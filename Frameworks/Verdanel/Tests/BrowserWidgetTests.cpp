// The browser's window offscreen, driven by synthetic input: a folder is opened and a loop chosen
// in the Computer tab and plays, the pane opens to the loop's facts and waveform while the tab's
// table gives way, a favourite is added through the menu and shown in the Favorites tab, a failed
// action is an alert that changes nothing, a movie shows in the pane, and the information panel
// shows a file and closes on Escape.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include "Audio/AudioHardware.h"
#include "Audio/NullAudioDevice.h"
#include "Foundation/Exception.h"
#include "Movie/MovieCodecs.h"
#include "Movie/Tests/MovieFixtures.h"
#include "Plinthe/Sources/AudioSource.h"
#include "Plinthe/Sources/CFileAudioSource.h"
#include "Plinthe/Support/FileNode.h"
#include "Plinthe/Support/GainUtilities.h"
#include "Plinthe/Support/LoopConstants.h"
#include "TestSupport/WaitUntil.h"
#include "UI/Application/ActionBoundary.h"
#include "UI/Controls/TableView.h"
#include "UI/Dialogs/ScriptedDialogService.h"
#include "UI/Documents/WindowController.h"
#include "UI/Tests/ApplicationEnvironment.h"
#include "UI/Tests/ShortcutAudit.h"
#include "Verdanel/DoubleClickableDrvSlider.h"
#include "Verdanel/Files/BrowserText.h"
#include "Verdanel/Files/DirectoryController.h"
#include "Verdanel/Files/DirectoryTableView.h"
#include "Verdanel/Files/DirectoryTables.h"
#include "Verdanel/Files/DraggableImageView.h"
#include "Verdanel/Files/DraggableMovieView.h"
#include "Verdanel/Files/FileBrowserWindow.h"
#include "Verdanel/Files/FileInfoWindow.h"
#include "Verdanel/Files/MovieHolder.h"
#include "Verdanel/Files/MoviePlayback.h"
#include "Verdanel/Files/SearchTableView.h"
#include "Verdanel/Files/SearchView.h"
#include "Verdanel/Tests/BrowserFixture.h"

namespace {

using namespace browsertest;
using InfoView = FileBrowserView::InfoView;

// A document whose song refuses to take the loop.
struct RefusingDocument : recordingtest::TestHostDocument {
    int replaced = 0;
    RefusingDocument() { selectedSections = true; }
    void performReplaceSelectedAudioSectionsWithSource(AudioSource*) override
    {
        // Counted before the exception is raised, so the test can tell an attempt that failed from
        // one that did not reach the document.
        ++replaced;
        foundation::Exception::raise("NSGenericException", "The selected loops are locked.");
    }
};

// Runs the browser with its real window. The helpers find rows by name, send mouse events to a
// table's viewport, and keep the event loop running while a test waits for something that arrives
// later.
class BrowserWindowTest : public BrowserFixture {
protected:
    void SetUp() override
    {
        // The base set-up comes first and the recorded views are dropped after it. That brings the
        // real window factory back, which has to happen before a test first asks for the shared
        // browser.
        BrowserFixture::SetUp();
        views.reset(); // the real window
    }

    // The cast to a reference throws if the browser still has a recorded view, so a wrong set-up
    // shows at once.
    FileBrowserWindow& windowOf(FileBrowser& browser) { return dynamic_cast<FileBrowserWindow&>(*browser.view()); }

    // The centre of a row of a table, in its viewport.
    static QPointF rowCentre(ui::TableView& table, int row)
    {
        // The frame of column 0 stands for the row. A cell at (0, 40) of 200 by 20 gives the point
        // (100, 50).
        const ui::Rect frame = table.frameOfCellAtColumn(0, row);
        return { frame.x + frame.width / 2.0, frame.y + frame.height / 2.0 };
    }
    static int rowNamed(DirectoryController& controller, DirectoryControllerView::Tab tab, const std::string& name)
    {
        // Rows are looked up by the name displayed, because their order depends on the folder's
        // contents. The first match wins, and -1 means that no row has the name.
        for (int row = 0; row < controller.numberOfRows(tab); ++row)
            if (controller.itemAtRowInTable(row, tab)->displayName() == name)
                return row;
        return -1;
    }
    static void click(ui::TableView& table, int row)
    {
        uitest::press(*table.viewport(), rowCentre(table, row));
        uitest::release(*table.viewport(), rowCentre(table, row));
    }
    // Whether a picture shows something besides its ground colour (a drawn waveform).
    static bool showsWaveform(const QImage& image)
    {
        // Until a waveform has been made the image may be null, and a null image has no pixel to
        // take as the ground.
        if (image.isNull())
            return false;
        // The top left pixel is taken as the ground colour, and one pixel that differs from it is
        // enough. The check tells drawn from blank, not whether the shape is right.
        const QRgb ground = image.pixel(0, 0);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) != ground)
                    return true;
        return false;
    }
    static bool waitFor(const std::function<bool()>& condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + testsupport::kPatience;
        while (!condition() && std::chrono::steady_clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        // Asked once more after the loop, so a change made by the last round of events still
        // counts. On a timeout the answer is false and the test goes on to report it.
        return condition();
    }
    static void shoot(QWidget& window, const char* name)
    {
        window.grab().save(uitest::screenshotFolder() + "/" + name);
    }
};

TEST_F(BrowserWindowTest, AFolderIsOpenedALoopChosenAndPlayedAndTheFavouriteAddedThroughTheMenu)
{
    host->openDocument();
    // The song's tempo differs from the loop's 120 BPM, so the tempo read in the pane below has to
    // be the file's own.
    setSongTempo(100.0f);
    ClickLoop tagged;
    tagged.genre = "Funk";
    tagged.category = "Drums";
    tagged.instrument = "Kick";
    // One mark per beat: at 44100 frames a second, 22050 frames are half a second, which is a beat
    // at 120 BPM.
    tagged.transients = { 0, 22050, 44100, 66150 };
    writeLoop("Drum Loops/Funky Kick.aif", tagged);
    writeLoop("Drum Loops/Other.aif");

    FileBrowser& browser = sharedBrowser();
    FileBrowserWindow& window = windowOf(browser);
    window.window()->resize(520, 720);
    window.showWindow();
    uitest::processEvents(); // the window becomes active, and the browser refreshes
    // Every key does one thing, in each tab.
    if (auto* tabs = window.window()->findChild<QTabWidget*>()) {
        // The shortcuts are checked with each tab in front, and the tab shown before is put back
        // because the steps that follow work in it.
        const int shown = tabs->currentIndex();
        for (int tab = 0; tab < tabs->count(); ++tab) {
            tabs->setCurrentIndex(tab);
            uitest::processEvents();
            EXPECT_EQ(uitest::duplicateShortcuts(*window.window()), std::vector<std::string> {}) << tab;
        }
        tabs->setCurrentIndex(shown);
        uitest::processEvents();
    }
    DirectoryController& directory = *browser.directoryController();
    directory.changePath(DirectoryControllerView::kComputer, folder.path().string());
    DirectoryTableView& computer = *window.directoryTables().table(DirectoryControllerView::kComputer);
    const int drums = rowNamed(directory, DirectoryControllerView::kComputer, "Drum Loops");
    ASSERT_GE(drums, 0);
    uitest::doubleClick(*computer.viewport(), rowCentre(computer, drums));
    ASSERT_EQ(directory.computerRoot()->displayName(), "Drum Loops");
    // Back goes up again, Return opens the folder again.
    window.directoryTables().backButton(DirectoryControllerView::kComputer)->click();
    ASSERT_EQ(directory.computerRoot()->fullPath(), folder.path().string());
    // Going back filled the table with the parent's rows again, so the row is looked up and
    // selected anew before Return is sent.
    computer.selectRow(rowNamed(directory, DirectoryControllerView::kComputer, "Drum Loops"), false);
    EXPECT_TRUE(uitest::key(computer, Qt::Key_Return));
    ASSERT_EQ(directory.computerRoot()->displayName(), "Drum Loops");
    const int kick = rowNamed(directory, DirectoryControllerView::kComputer, "Funky Kick.aif");
    click(computer, kick);
    EXPECT_EQ(window.paneText("smallTempo")->text(), QStringLiteral("120 BPM"));
    EXPECT_EQ(window.paneText("smallKey")->text(), QStringLiteral("C"));
    EXPECT_FALSE(window.startButton().isEnabled());
    EXPECT_TRUE(window.stopButton().isEnabled()) << "a chosen loop plays at once";
    EXPECT_TRUE(configuration->isPreviewing());
    EXPECT_EQ(window.locationField().text().toStdString(),
        BrowserText::displayLocation((folder / "Drum Loops/Funky Kick.aif").string()));
    // Runs what the click has queued. The preview has to outlast it, so the stop button is checked
    // a second time.
    uitest::processEvents();
    EXPECT_TRUE(window.stopButton().isEnabled());
    shoot(*window.window(), "browser-collapsed.png");

    // The pane opens: the tab's table gives up what the pane takes.
    QWidget& top = window.tabTopView(FileBrowser::kComputerTab);
    uitest::processEvents();
    // Measured after the events have run, when the layout has settled; the comparison below
    // depends on this height.
    const int topHeight = top.height();
    window.disclosureButton().click();
    uitest::processEvents();
    EXPECT_EQ(browser.view()->infoViewInPlaceholder(), InfoView::kBigLoop);
    // The window keeps its size, so the table loses exactly what the pane gains. With pane heights
    // of 60 and 200, for example, it would be 140 lower.
    EXPECT_EQ(top.height(), topHeight - (FileBrowserWindow::kBigLoopViewHeight - FileBrowserWindow::kSmallViewHeight));
    EXPECT_EQ(window.paneText("genre")->text(), QStringLiteral("Funk"));
    EXPECT_EQ(window.paneText("instrument")->text(), QStringLiteral("Kick"));
    EXPECT_EQ(window.paneText("keyType")->text(), QStringLiteral("Major"));
    EXPECT_TRUE(waitFor([&] { return showsWaveform(window.waveformView().image()); }))
        << "the waveform is drawn once its peaks are made";
    EXPECT_EQ(window.waveformView().filePath().toStdString(), (folder / "Drum Loops/Funky Kick.aif").string());
    shoot(*window.window(), "browser-expanded.png");

    // Stop and play again with the buttons.
    window.stopButton().click();
    EXPECT_TRUE(window.startButton().isEnabled());
    EXPECT_FALSE(configuration->isPreviewing());
    window.startButton().click();
    EXPECT_TRUE(configuration->isPreviewing());

    // The folder becomes a favourite through the menu, and the Favorites tab lists it.
    directory.computerBackButtonClicked();
    // The folder has to be a selected row for the menu action to take it, which is why the test
    // first goes back up to its parent.
    computer.selectRow(rowNamed(directory, DirectoryControllerView::kComputer, "Drum Loops"), false);
    ui::WindowController* controller = ui::WindowController::controllerOfWindow(window.window());
    ASSERT_NE(controller, nullptr);
    ASSERT_TRUE(controller->respondsToAction("addFavorite:"));
    controller->performAction("addFavorite:", nullptr);
    EXPECT_EQ(browser.favoritePaths(), (std::vector<std::string> { (folder / "Drum Loops").string() }));
    // Changing the real tab widget makes the browser follow: its selected identifier changes and
    // the one pane moves into the new tab's holder.
    window.tabView().setCurrentIndex(1);
    EXPECT_EQ(browser.selectedTabIdentifier(), FileBrowser::kFavoritesTab);
    EXPECT_EQ(window.pane().parentWidget()->objectName(), QStringLiteral("FavoritesHolder"));
    DirectoryTableView& favorites = *window.directoryTables().table(DirectoryControllerView::kFavorites);
    ASSERT_EQ(favorites.numberOfRows(), 1);
    shoot(*window.window(), "browser-favorites.png");
}

// Writes a state into the browser and reads it back, first with the pane's disclosure unchanged
// and then with it flipped, checking the window's controls as well as the returned state.
TEST_F(BrowserWindowTest, TheStoredStateComesBackAsItWasIntoTheWindowsControls)
{
    FileBrowser& browser = sharedBrowser();
    FileBrowserWindow& window = windowOf(browser);
    SearchView& search = window.searchView();
    FBState state;
    state.gainPosition = 0.25f;
    state.selectedTab = FileBrowser::kSearchTab;
    state.disclosureState = 0;
    state.showsColumns = false;
    // The three indices differ from each other, so a value that ended up in the wrong pop-up would
    // be noticed.
    state.keywordTypeIndex = 2;
    state.signatureIndex = 3;
    state.keyTypeIndex = 4;
    // Kept from before the state is set, to show that restoring the slider's position leaves the
    // text beside it alone.
    const QString gainText = window.gainText().text();
    browser.setFBState(state);
    EXPECT_EQ(browser.view()->infoViewInPlaceholder(), InfoView::kSmallLoop)
        << "a disclosure equal to the pane's is not toggled";
    EXPECT_EQ(window.gainText().text(), gainText) << "the gain position alone, nothing sent or shown";
    EXPECT_EQ(window.tabView().currentWidget()->objectName(), QStringLiteral("Search"));
    EXPECT_EQ(window.pane().parentWidget()->objectName(), QStringLiteral("SearchHolder"));
    EXPECT_EQ(search.selectedKeywordView(), SearchControllerView::kButtonView);
    EXPECT_EQ(search.selectedColumnsOrButtonsTag(), SearchControllerView::kButtonView);
    EXPECT_EQ(search.popUp(SearchControllerView::kKeywordTypesPopUp).currentIndex(), 2);
    EXPECT_EQ(search.popUp(SearchControllerView::kSignaturePopUp).currentIndex(), 3);
    EXPECT_EQ(search.popUp(SearchControllerView::kKeyTypePopUp).currentIndex(), 4);
    const FBState back = browser.getFBState();
    EXPECT_FLOAT_EQ(back.gainPosition, 0.25f);
    EXPECT_EQ(back.selectedTab, FileBrowser::kSearchTab);
    EXPECT_FALSE(back.showsColumns);
    EXPECT_EQ(back.keywordTypeIndex, 2);
    EXPECT_EQ(back.signatureIndex, 3);
    EXPECT_EQ(back.keyTypeIndex, 4);
    window.window()->resize(560, 760);
    uitest::processEvents();
    shoot(*window.window(), "browser-search.png");

    // Only the disclosure and the columns change now. The pane is closed, so a stored 1 differs
    // from it and opens it to the big loop view.
    state.disclosureState = 1;
    state.showsColumns = true;
    browser.setFBState(state);
    EXPECT_EQ(browser.view()->infoViewInPlaceholder(), InfoView::kBigLoop);
    EXPECT_TRUE(window.disclosureButton().isChecked());
    EXPECT_EQ(search.selectedColumnsOrButtonsTag(), SearchControllerView::kColumnView);
    EXPECT_TRUE(browser.getFBState().showsColumns);

    // Multiple selection reaches the three tables.
    browser.setAllowsMultipleSelection(true);
    EXPECT_TRUE(window.directoryTables().table(DirectoryControllerView::kComputer)->allowsMultipleSelection());
    EXPECT_TRUE(window.directoryTables().table(DirectoryControllerView::kFavorites)->allowsMultipleSelection());
    EXPECT_TRUE(search.searchTable().allowsMultipleSelection());
}

// The document raises an exception in the middle of a menu action. The action must end in one
// alert, with the exception's text as its message, and the running preview must not be touched.
TEST_F(BrowserWindowTest, AFailedActionIsAnAlertNamingTheFileAndLeavesThePreviewAsItWas)
{
    // Made before anything can fail, so that the alert is recorded here and can be inspected and
    // answered by the test.
    ui::ScriptedDialogService dialogs;
    auto refusing = std::make_unique<RefusingDocument>();
    // Taken before the pointer is moved into the host. It stays valid because the host then owns
    // the same object.
    RefusingDocument& document = *refusing;
    host->adoptDocument(std::move(refusing));
    writeLoop("loop.aif");
    FileBrowser& browser = sharedBrowser();
    FileBrowserWindow& window = windowOf(browser);
    window.showWindow();
    uitest::processEvents(); // the window becomes active, and the browser refreshes
    // Selecting by path shows the file without playing it; the button plays it.
    browser.selectFileWithPath((folder / "loop.aif").string());
    ASSERT_TRUE(window.startButton().isEnabled());
    window.startButton().click();
    ASSERT_TRUE(window.stopButton().isEnabled());
    // The count is shared and may already be above zero, so the test compares it with its value
    // before the action.
    const int failures = ui::ActionBoundary::failureCount();
    ui::WindowController::controllerOfWindow(window.window())->performAction("replaceSelectedLoops:", nullptr);
    EXPECT_EQ(document.replaced, 1);
    EXPECT_EQ(ui::ActionBoundary::failureCount(), failures + 1);
    ASSERT_EQ(dialogs.alerts().size(), 1u);
    EXPECT_NE(dialogs.alerts()[0].title.find("loop.aif"), std::string::npos) << dialogs.alerts()[0].title;
    EXPECT_NE(dialogs.alerts()[0].message.find("The selected loops are locked."), std::string::npos);
    EXPECT_TRUE(window.stopButton().isEnabled()) << "the preview plays on";
    EXPECT_TRUE(configuration->isPreviewing());
    // The alert is still waiting as a sheet, so it is answered before the window and the dialog
    // service go away.
    dialogs.answerPendingSheet(ui::kAlertDefaultReturn);
}

TEST_F(BrowserWindowTest, AMovieShowsInThePaneAndPlaysWithTheTransport)
{
    testsupport::TemporaryDirectory movieFolder;
    moviefixtures::Movies movies;
    std::string failure;
    ASSERT_TRUE(moviefixtures::makeMovies(movieFolder.path(), movies, failure)) << failure;
    host->openDocument();
    FileBrowser& browser = sharedBrowser();
    FileBrowserWindow& window = windowOf(browser);
    window.window()->resize(520, 720);
    window.showWindow();
    uitest::processEvents(); // the window becomes active, and the browser refreshes
    browser.selectFileWithPath(movies.mov.string());
    // The pane was closed before. Choosing a movie opens it to the movie view, and the disclosure
    // button follows.
    EXPECT_EQ(browser.view()->infoViewInPlaceholder(), InfoView::kBigMovie);
    EXPECT_TRUE(window.disclosureButton().isChecked());
    DraggableMovieView& movie = *window.movieHolder().movieView();
    EXPECT_TRUE(movie.hasMovie());
    EXPECT_FALSE(movie.isPlaying()) << "choosing a movie shows it without playing it";
    EXPECT_TRUE(window.startButton().isEnabled());
    EXPECT_EQ(window.paneText("movieWidth")->text(), QStringLiteral("64"));
    window.startButton().click();
    EXPECT_TRUE(movie.isPlaying());
    EXPECT_FALSE(configuration->isPreviewing()) << "no audio preview beside a movie";
    window.muteButton().click();
    EXPECT_TRUE(movie.isMuted());
    window.muteButton().click();
    EXPECT_FALSE(movie.isMuted());
    // The position has to pass one second while events run, which shows that the movie really
    // advances and is not merely marked as playing.
    EXPECT_TRUE(waitFor([&] { return movie.playback()->currentTime() > 1.0; }));
    EXPECT_NE(QColor(movie.currentPicture().pixel(32, 24)), QColor(Qt::black)) << "a later, brighter picture";
    shoot(*window.window(), "browser-movie.png");
    window.stopButton().click();
    EXPECT_FALSE(movie.isPlaying());
}

// Measures the loudness of the movie's sound twice, in the file and in what the device plays, and
// compares the two in decibels. The movie is played to its end two times, first by a double click
// and then with the start button.
TEST_F(BrowserWindowTest, ADoubleClickedMovieIsHeardAtThePreviewGainAndTheTransportStopsAtItsEnd)
{
    testsupport::TemporaryDirectory movieFolder;
    moviefixtures::Movies movies;
    std::string failure;
    ASSERT_TRUE(moviefixtures::makeMovies(movieFolder.path(), movies, failure)) << failure;
    // The mono sine as the movie has it, its middle second, the level everything is measured against.
    float source = 0.0f;
    // Counts frames across the decoder's callbacks, as the sound arrives in blocks. At 48000
    // frames a second, the bounds 24000 and 72000 select the time from 0.5 to 1.5 seconds.
    std::size_t decoded = 0;
    movie::MovieCodecs::shared()
        .openSound(movies.mov)
        ->decode(48000.0, 1, [&](const float* samples, std::size_t frames) {
            for (std::size_t i = 0; i < frames; ++i, ++decoded)
                if (decoded > 24000 && decoded < 72000)
                    source = std::max(source, std::abs(samples[i]));
            return true;
        });
    // The level heard is divided by this one further down, so a silent source has to stop the test
    // here.
    ASSERT_GT(source, 0.05f);

    host->openDocument();
    FileBrowser& browser = sharedBrowser();
    FileBrowserWindow& window = windowOf(browser);
    window.window()->resize(520, 720);
    window.showWindow();
    uitest::processEvents();
    DirectoryController& directory = *browser.directoryController();
    directory.changePath(DirectoryControllerView::kComputer, movieFolder.path().string());
    DirectoryTableView& computer = *window.directoryTables().table(DirectoryControllerView::kComputer);
    const int row = rowNamed(directory, DirectoryControllerView::kComputer, movies.mov.filename().string());
    ASSERT_GE(row, 0);

    // The device's cycles run here, so that what it plays can be read; the movie's clock is its sound.
    NullAudioDevice& device = AudioHardware::Shared().NullDevice();
    // From here on the device plays when the test calls RunCycle, and each cycle's samples can be
    // read afterwards.
    device.SetManual(true);
    // The destructor hands the device back to its automatic mode even when a failed assertion
    // leaves the test early; the tests that follow share the device.
    struct Automatic {
        NullAudioDevice& device;
        ~Automatic() { device.SetManual(false); }
    } automatic { device };
    // Once, and again after it ended by itself.
    const float decibels = 1.0f;
    // One decibel up is a factor of about 1.12. It differs from unchanged sound by more than the
    // tolerance used below, so a gain that was not applied would fail.
    window.gainSlider().setDoubleValue(untaperGain(decibels));
    // The second round shows that a movie which ended by itself can be started again from the
    // transport.
    for (int play = 0; play < 2; ++play) {
        SCOPED_TRACE(play);
        if (play == 0)
            uitest::doubleClick(*computer.viewport(), rowCentre(computer, row));
        else
            window.startButton().click();
        DraggableMovieView& movie = *window.movieHolder().movieView();
        ASSERT_TRUE(movie.isPlaying()) << "a double click, then Play, plays the movie";
        EXPECT_TRUE(window.stopButton().isEnabled());
        EXPECT_FALSE(window.startButton().isEnabled());

        // Its sound, the middle of it, at the level the slider shows.
        float heard = 0.0f;
        std::uint64_t hostTime = 0;
        // Normally the movie's end leaves the loop. The limit of 2000 cycles keeps a movie that
        // does not end from holding up the test.
        for (int cycle = 0; cycle < 2000 && movie.isPlaying(); ++cycle) {
            // The sound is decoded ahead of each cycle, as the device's own thread would find it.
            const MoviePlayback& playback = *movie.playback();
            // A cycle run too early would find too little sound. Near the end a full buffer no
            // longer comes, so a finished decoding is accepted too.
            ASSERT_TRUE(testsupport::waitUntil(
                [&] { return playback.soundFramesAhead() >= device.BufferFrameSize() || playback.soundDecoded(); }));
            device.RunCycle(hostTime += 1000000);
            const double seconds = movie.playback()->currentTime();
            // The same middle second as in the file, so that both peaks come from the same part of
            // the sine, away from its start and end.
            if (seconds > 0.5 && seconds < 1.5)
                for (std::size_t i = 0; i + 1 < device.LastCycle().size(); i += 2) {
                    // The samples are interleaved in pairs, left then right. The left one gives
                    // the level, and the right one must equal it because the source is mono.
                    heard = std::max(heard, std::abs(device.LastCycle()[i]));
                    EXPECT_EQ(device.LastCycle()[i], device.LastCycle()[i + 1]) << "on both sides alike";
                }
            // The window and the browser learn of the movie's progress and end through events,
            // which have to run between the cycles.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        }
        // A source peak of 0.100 heard at 0.112 gives 20 log10(1.12), about 1 dB. Results from 0.5
        // to 1.5 dB pass; silence gives minus infinity and fails.
        EXPECT_NEAR(20.0f * std::log10(heard / source), decibels, 0.5f);
        // Played to its end, the transport stops by itself and can play it again.
        EXPECT_TRUE(waitFor([&] { return !window.stopButton().isEnabled(); })) << "Stop follows the movie's end";
        EXPECT_TRUE(window.startButton().isEnabled());
    }
    // The movie's temporary folder is removed when the test ends, so the browser is first moved
    // back to the fixture's folder.
    directory.changePath(DirectoryControllerView::kComputer, folder.path().string());
}

TEST_F(BrowserWindowTest, ThePanelShowsAFilesFactsAndEscapeClosesIt)
{
    ClickLoop tagged;
    tagged.genre = "Funk";
    tagged.author = "A Player With A Rather Long Name Who Wrote This Loop";
    // This value is what the panel shows as "Both Keys" below.
    tagged.keyType = 4;
    const std::filesystem::path path = writeLoop("panel.aif", tagged);
    foundation::Ref<AudioSource> source = AudioSource::wrap(loop::IAudioSourceRef(new loop::CFileAudioSource(path)));
    FileInfoController& controller = FileInfoController::sharedController();
    auto* panel = dynamic_cast<FileInfoWindow*>(controller.view());
    ASSERT_NE(panel, nullptr);
    controller.showInfoForAudioSource(nullptr);
    EXPECT_FALSE(panel->isVisible()) << "no source, no panel";
    bool closedByEscape = false;
    QTimer check;
    // The checks run from a timer, because showing the panel does not return until it is closed.
    // Each tick looks again until the waveform is there.
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (!panel->isVisible() || !showsWaveform(panel->waveform().pixmap().toImage()))
            return; // the waveform is drawn once its peaks are made
        // Stopped before the checks, so that they run once and no further tick comes while the
        // panel closes.
        check.stop();
        EXPECT_EQ(panel->field("tempo")->text(), QStringLiteral("120 BPM"));
        EXPECT_EQ(panel->field("keyType")->text(), QStringLiteral("Both Keys"));
        EXPECT_EQ(panel->field("sampleRate")->text(), QStringLiteral("44.1 kHz"));
        EXPECT_EQ(panel->field("author")->toolTip().toStdString(), tagged.author);
        // The long author must be shortened to fit its field, while the tool tip above keeps the
        // whole name.
        EXPECT_LE(panel->field("author")->fontMetrics().horizontalAdvance(panel->field("author")->text()),
            std::max(panel->field("author")->width(), panel->field("author")->minimumWidth()));
        EXPECT_EQ(panel->location().toPlainText().toStdString(), BrowserText::displayLocation(path.string()));
        panel->grab().save(uitest::screenshotFolder() + "/file-information.png");
        closedByEscape = uitest::key(*panel, Qt::Key_Escape);
    });
    check.start(20);
    QTimer::singleShot(testsupport::kPatience, panel, [&] { panel->reject(); }); // never left waiting
    // Returns after the panel has closed. The flag then tells whether Escape closed it.
    controller.showInfoForAudioSource(source.get());
    EXPECT_TRUE(closedByEscape);
    EXPECT_FALSE(panel->isVisible());
}

TEST_F(BrowserWindowTest, TheDirectoryTablesAnswerKeysAndClicksAndCarryFilesOutAndIn)
{
    host->openDocument();
    // The names mix upper and lower case to show that sorting and typing ignore it: the order is
    // Bass, kick, Kick 2, Snare.
    for (const char* name : { "Bass", "kick", "Kick 2", "Snare" })
        std::filesystem::create_directories(folder / name);
    writeLoop("Snare/Rim.aif");
    FileBrowser& browser = sharedBrowser();
    FileBrowserWindow& window = windowOf(browser);
    window.window()->resize(520, 720);
    window.showWindow();
    uitest::processEvents();
    DirectoryController& directory = *browser.directoryController();
    DirectoryTables& tables = window.directoryTables();
    directory.changePath(DirectoryControllerView::kComputer, folder.path().string());
    DirectoryTableView& computer = *tables.table(DirectoryControllerView::kComputer);
    computer.setFocus();
    // With nothing selected the answer is a text that no folder here has, so a failed comparison
    // stays readable.
    auto selectedName = [&] {
        const FileNode* node = directory.selectedItem();
        return node ? node->name() : std::string("(none)");
    };
    // Keys at chosen times: within half a second they make one text.
    auto type = [&](int key, const QString& text, unsigned long milliseconds,
                    Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
        // The event carries a chosen time, so pauses between keys are tested without waiting for
        // them.
        press.setTimestamp(milliseconds);
        QCoreApplication::sendEvent(&computer, &press);
    };
    // The two keys are 400 ms apart and make "KI", which finds "kick" ahead of "Kick 2" although
    // the case differs.
    type(Qt::Key_K, "K", 1000);
    type(Qt::Key_I, "I", 1400);
    EXPECT_EQ(selectedName(), "kick");
    // 1600 ms after the last key a new text starts. Nothing begins with it, and the selection
    // stays where it was.
    type(Qt::Key_Z, "Z", 3000);
    EXPECT_EQ(selectedName(), "kick") << "every name sorts before z";
    // Only 300 ms later, so the letter joins the text as "Zs" and does not start a search for "s".
    type(Qt::Key_S, "s", 3300);
    EXPECT_EQ(computer.typeAheadBuffer(), QStringLiteral("Zs"));
    type(Qt::Key_S, "s", 5000);
    EXPECT_EQ(selectedName(), "Snare") << "a pause starts the text afresh";
    // Shift letters and Escape are typed too; Ctrl+A is the table's.
    type(Qt::Key_Escape, {}, 5100);
    // Escape came 100 ms after the "s" and counts as a second character, even though its event
    // carries no text.
    EXPECT_EQ(computer.typeAheadBuffer().size(), 2);
    type(Qt::Key_A, "a", 5200, Qt::ControlModifier);
    EXPECT_EQ(computer.typeAheadBuffer().size(), 2);

    // The arrows stop at the ends; Home and End only scroll.
    type(Qt::Key_Down, {}, 9000);
    // Snare is the last row, so the down arrow has nowhere to go and the selection does not wrap
    // to the top.
    EXPECT_EQ(selectedName(), "Snare");
    type(Qt::Key_Home, {}, 9100);
    type(Qt::Key_End, {}, 9200);
    EXPECT_EQ(selectedName(), "Snare");
    // With no row selected, the up arrow is expected to select the first one, and a second press
    // to stay there.
    computer.deselectAll();
    type(Qt::Key_Up, {}, 9300);
    EXPECT_EQ(selectedName(), "Bass");
    type(Qt::Key_Up, {}, 9400);
    EXPECT_EQ(selectedName(), "Bass");

    // Return opens the folder; back; a double click opens another.
    type(Qt::Key_Return, {}, 9500);
    EXPECT_EQ(directory.computerRoot()->name(), "Bass");
    EXPECT_TRUE(tables.backButton(DirectoryControllerView::kComputer)->isEnabled());
    tables.backButton(DirectoryControllerView::kComputer)->click();
    uitest::doubleClick(
        *computer.viewport(), rowCentre(computer, rowNamed(directory, DirectoryControllerView::kComputer, "Snare")));
    EXPECT_EQ(directory.computerRoot()->name(), "Snare");
    EXPECT_EQ(tables.pathPopUp(DirectoryControllerView::kComputer)->itemText(0), QStringLiteral("Snare"));
    // Row 0 is the loop in the folder just opened. A document is open, so the click also starts
    // its preview.
    click(computer, 0);
    EXPECT_EQ(tables.favoriteButton(DirectoryControllerView::kComputer)->text(), QStringLiteral("Add Favorite"));
    EXPECT_TRUE(configuration->isPreviewing());

    // The contextual menu over the loop, and its drag: our type and a file URL, copied.
    QMenu* menu = computer.menuForEvent(rowCentre(computer, 0).toPoint());
    ASSERT_NE(menu, nullptr);
    for (QAction* action : menu->actions())
        if (action->objectName() == QLatin1String("replaceSelectedLoops:")) {
            EXPECT_EQ(action->text(), QStringLiteral("Replace Selected Loops with Rim"));
        }
    const std::string rim = (folder / "Snare" / "Rim.aif").string();
    // The caller owns the returned data. It carries the path twice, under the browser's own type
    // and as a file URL that other programs understand.
    std::unique_ptr<QMimeData> dragged(DirectoryTables::mimeDataOfFiles({ FilePathPboardType, { rim } }));
    EXPECT_EQ(dragged->data(QString::fromLatin1(FilePathPboardType)).toStdString(), rim);
    ASSERT_EQ(dragged->urls().size(), 1);
    EXPECT_EQ(dragged->urls()[0].toLocalFile().toStdString(), rim);
    shoot(*window.window(), "browser-directory.png");

    // Another program's folder dropped on the favourites becomes one.
    window.tabView().setCurrentIndex(1);
    DirectoryTableView& favorites = *tables.table(DirectoryControllerView::kFavorites);
    // Holds a URL and not the browser's own type, as a drag from another program would.
    QMimeData offered;
    offered.setUrls({ QUrl::fromLocalFile(QString::fromStdString((folder / "Bass").string())) });
    const QPoint centre = favorites.viewport()->rect().center();
    // Drag events go to the viewport, the part of a scrolling table that receives them. Entering
    // is accepted and highlights the table before anything is dropped.
    QDragEnterEvent enter(centre, Qt::CopyAction, &offered, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(favorites.viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(favorites.dropHighlighted());
    shoot(*window.window(), "browser-favorites-drop.png");
    QDropEvent drop(QPointF(centre), Qt::CopyAction, &offered, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(favorites.viewport(), &drop);
    EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
    EXPECT_EQ(browser.favoritePaths(), (std::vector<std::string> { (folder / "Bass").string() }));
    EXPECT_EQ(favorites.numberOfRows(), 1);
    // The same drop again would change nothing: refused.
    QDragEnterEvent again(centre, Qt::CopyAction, &offered, Qt::LeftButton, Qt::NoModifier);
    // The folder is already a favourite, so the drag is turned down on entering and no drop needs
    // to be tried.
    QCoreApplication::sendEvent(favorites.viewport(), &again);
    EXPECT_FALSE(again.isAccepted());
}

} // namespace
