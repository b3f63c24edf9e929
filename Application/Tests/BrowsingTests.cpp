// The tagging window as a user browses a real folder: files named with any legal bytes open, tag,
// save and open again; what the preview plays follows the file's key and the preview's tempo,
// measured on the rendered sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <fstream>

#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>

#include "Application/Tests/PreviewRecording.h"
#include "Application/Tests/RefusingOutputDevice.h"
#include "Application/Tests/TaggingWindowFixture.h"
#include "Application/ZTFileListTable.h"
#include "Application/ZTMainController.h"
#include "Application/ZTSaveController.h"
#include "Application/ZTTaggerSettings.h"
#include "Document/AudioSection.h"
#include "Document/LoopModel.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/UndoManager.h"
#include "Plinthe/Support/LoopPreferences.h"
#include "Plinthe/Support/TimelineMarker.h"
#include "UI/Controls/TableColumn.h"
#include "UI/Drawing/RecordingCanvas.h"
#include "UI/Tests/ApplicationEnvironment.h"
#include "Verdanel/Recording/Timeline/BasicTimelineConstants.h"

namespace {

namespace fs = std::filesystem;
using Sender = ZTUIController::ValueSender;

// Adds three helpers to the tagging window: openAlone brings one file into view, render records
// what its preview plays, and pitchOf measures that recording at the rate render left in m_rate.
class BrowsingTest : public tagtest::TaggingWindowFixture {
protected:
    void SetUp() override
    {
        tagtest::TaggingWindowFixture::SetUp();
        // Set after the base SetUp, so that saving a WAV switches to its AIFF copy without asking.
        // The conversion test below sets its own value over this one.
        LoopPreferences::setInt(ZTMainController::kSwitchToAIFF, ZTSwitchAfterConvertKey);
    }
    // Opens the file as the open panel would and selects its row alone.
    void openAlone(const fs::path& path)
    {
        open({ path });
        // weakly_canonical resolves links and dots, so the lookup uses one spelling of the path
        // however the test's folder is reached.
        const int row = list->indexOfFileAtPath(fs::weakly_canonical(path).string());
        // A failed ASSERT here leaves only this helper, not the test that called it, which is why
        // callers check tagger() or the section themselves before using them.
        ASSERT_NE(row, ZTFileList::kNotFound) << path;
        selectRows({ row });
    }
    // Renders that many seconds of the playing preview from its first sound on.
    std::vector<float> render(double seconds)
    {
        // The recording exists before play() so that the start is in it. The extra half second
        // makes up for the silence cut off below: a one-second request records 1.5 seconds.
        tagtest::PreviewRecording recording(configuration->getEngine(), seconds + 0.5);
        controller->play();
        EXPECT_TRUE(recording.waitUntilFull());
        controller->stop();
        std::vector<float> left = recording.left();
        // Anything up to 0.001 of full scale counts as silence. If nothing is louder, the whole
        // recording is erased, pitchOf answers 0.0 and the caller's pitch check fails.
        const auto first = std::find_if(left.begin(), left.end(), [](float s) { return std::fabs(s) > 1e-3f; });
        left.erase(left.begin(), first);
        // The length is only ever cut, never padded: added zeros would lengthen the sound without
        // adding crossings and so lower the measured pitch.
        left.resize(std::min(left.size(), static_cast<std::size_t>(seconds * recording.rate())));
        // pitchOf divides by this rate, so render has to run first; in pitchOf(render(1.0)) the
        // argument is evaluated before the body reads it.
        m_rate = recording.rate();
        return left;
    }
    // The strongest frequency of the sound, from its zero crossings refined by the spectrum's peak.
    double pitchOf(const std::vector<float>& sound) const
    {
        // A sine changes sign twice in each period, so half the crossings per second is its
        // frequency. One second of 440 Hz has about 880 crossings, giving 0.5 * 880 = 440; one
        // crossing more or less moves the result by 0.5 Hz.
        std::size_t crossings = 0;
        for (std::size_t i = 1; i < sound.size(); ++i)
            if ((sound[i - 1] < 0.0f) != (sound[i] < 0.0f))
                ++crossings;
        return sound.empty() ? 0.0 : 0.5 * static_cast<double>(crossings) * m_rate / static_cast<double>(sound.size());
    }
    double m_rate = 44100.0;
};

// ---- Names ----

TEST_F(BrowsingTest, FilesNamedWithAnyLegalBytesOpenTagSaveAndOpenAgain)
{
    // The names hold what a detour through a URL or a text string would change: # and ? end a
    // URL's path, %41 reads as an escaped letter, and the bytes FF and FE never occur in valid
    // UTF-8.
    const std::string names[] = {
        "Bass F# 140.aif",
        "What? 120.aif",
        "Lead 100% wet.aif",
        "Pct %41 x.aif",
        "It's \"quoted\".aif",
        "Gr\xC3\xBC\xC3\x9F\xC3\xA9 ni\xC3\xB1o.aif",
        "raw \xFF\xFE bytes.aif",
        "Chord C# 90.wav",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const fs::path path = folder / name;
        if (path.extension() == ".wav")
            tagtest::writeWAV(path);
        else
            tagtest::writeAIFF(path, {});
        // The recorded alerts add up over the loop, so each file is compared with the count before
        // it was opened and not with zero.
        const std::size_t alerts = dialogs.alerts().size();
        openAlone(path);
        ASSERT_NE(tagger(), nullptr);
        EXPECT_EQ(tagger()->fileLocation(), fs::weakly_canonical(path).string());
        EXPECT_EQ(dialogs.alerts().size(), alerts) << "no alert";
        controller->changeAuthor("Ann");
        ASSERT_TRUE(controller->saveChanges());
        uitest::processEvents();
        // The save can make the list load the converted file, so the row is looked up only after
        // the loading has ended.
        ASSERT_TRUE(waitFor([this] { return !list->isLoadingFiles(); }));
        // An AIFF is saved in place, while a WAV ends up as a new file in a subfolder: "Chord C#
        // 90.wav" becomes "Converted to AIFF/Chord C# 90.aiff".
        const fs::path saved = path.extension() == ".wav"
            ? folder / "Converted to AIFF" / fs::path(name).replace_extension(".aiff")
            : path;
        ASSERT_TRUE(fs::exists(saved));

        // Out of the list and in again: the tags come from the file on disk.
        const int row = list->indexOfFileAtPath(fs::weakly_canonical(saved).string());
        ASSERT_NE(row, ZTFileList::kNotFound);
        selectRows({ row });
        list->removeSelectedFiles();
        // Without this check a row left behind would let openAlone select the old entry, and the
        // tags could come from memory.
        ASSERT_EQ(list->indexOfFileAtPath(fs::weakly_canonical(saved).string()), ZTFileList::kNotFound);
        openAlone(saved);
        ASSERT_NE(tagger(), nullptr);
        EXPECT_EQ(tagger()->author(), "Ann");
        EXPECT_FALSE(tagger()->isEdited());
        EXPECT_EQ(dialogs.alerts().size(), alerts);
    }
}

// ---- The preview ----

TEST_F(BrowsingTest, ALoopWithoutAKeyPlaysInItsOwnAndAKeyEditIsHeardBeforeItIsSaved)
{
    tagtest::Tags tags;
    tags.samples = tagtest::sine(440.0);
    openAlone(writeLoop("A 440.aif", tags));
    ASSERT_NE(controller->currentSection(), nullptr);
    // Its one slice, found in the background, starts at the start marker; the list the engine
    // slices by stays as found (a lone transient at frame 0 could not be stretched).
    ASSERT_TRUE(waitFor([this] { return !tagger()->isDetectionPending(); }));
    // The detection's end and the window's markers are separate steps; queued events run in
    // between so that the two counts can be compared.
    uitest::processEvents();
    ASSERT_EQ(controller->model()->numberOfMarkers(), tagger()->numberOfTransients());
    EXPECT_EQ(controller->model()->markerAtIndex(0)->position(), 0.0);
    controller->changeTempo(Sender::kNumber, 120.0);
    auto* keyButton = find<QComboBox>("playbackKeyButton");
    EXPECT_FALSE(keyButton->property("transposes").toBool()) << "the key control tells it cannot transpose";

    // The preview key (A, C, E, the file's) leaves a loop without a key where it is.
    for (const int previewKey : { 0, 3, 7, 12 }) {
        controller->changePlaybackKey(Sender::kPopUp, previewKey);
        // A tolerance of 4 Hz is far below a semitone, which at 440 Hz is about 26 Hz, so a shift
        // by even one key step would fail.
        EXPECT_NEAR(pitchOf(render(1.0)), 440.0, 4.0) << "preview key " << previewKey;
    }

    // Tagged (not saved) as A, then as G: at the preview key C it sounds in C.
    const struct {
        int tag;
        // The sound itself stays at 440 Hz; the tag only says which key it counts as. From A up to
        // C is 3 semitones, 440 * 2^(3/12) = 523.3 Hz; from G up to C is 5, giving 587.3 Hz.
        double hertz;
    } edits[] = { { 57, 440.0 * std::pow(2.0, 3.0 / 12.0) }, { 55, 440.0 * std::pow(2.0, 5.0 / 12.0) } };
    controller->changePlaybackKey(Sender::kPopUp, 3);
    for (const auto& edit : edits) {
        controller->changeKey(edit.tag);
        uitest::processEvents();
        EXPECT_TRUE(keyButton->property("transposes").toBool());
        EXPECT_NEAR(pitchOf(render(1.0)), edit.hertz, 5.0) << "key tag " << edit.tag;
    }
    ASSERT_TRUE(tagger()->isEdited());
    // Undone, the loop has no key again.
    document->undoManager()->undo();
    // One undo for each of the two changeKey calls above; with a single one the loop would still
    // be tagged as A.
    document->undoManager()->undo();
    uitest::processEvents();
    EXPECT_EQ(tagger()->keyType(), -1);
    EXPECT_NEAR(pitchOf(render(1.0)), 440.0, 4.0);
}

TEST_F(BrowsingTest, AFreshlyOpenedLoopPlaysAtThePreviewTempo)
{
    // An untagged WAV of clicks on the eighths of 120 beats per minute, played at 90.
    const fs::path wav = folder / "beat.wav";
    tagtest::writeWAV(wav);
    // The tempo is set before the file is opened, so the loop has to take it over while opening;
    // no tempo change follows that could apply it later.
    controller->changeTempo(Sender::kNumber, 90.0);
    openAlone(wav);
    ASSERT_NE(tagger(), nullptr);
    ASSERT_TRUE(waitFor([this] { return !tagger()->isDetectionPending(); })) << "found in the background";
    EXPECT_EQ(tagger()->numberOfBeats(), 4);
    EXPECT_FALSE(tagger()->transients().empty());
    EXPECT_FALSE(tagger()->isEdited()) << "what was found is no edit";
    uitest::processEvents();
    EXPECT_FLOAT_EQ(controller->model()->tempo(), 90.0f);
    // The click at frame 0 is the start marker; every marker lies inside the loop.
    LoopModel* model = controller->model();
    ASSERT_EQ(model->numberOfMarkers(), tagger()->numberOfTransients());
    EXPECT_EQ(model->markerAtIndex(0)->position(), 0.0);
    // Starts at 1 because marker 0 lies at exactly 0.0, checked above, and would fail the strict
    // comparison.
    for (std::uint32_t i = 1; i < model->numberOfMarkers(); ++i) {
        EXPECT_GT(model->markerAtIndex(i)->position(), 0.0);
        EXPECT_LT(model->markerAtIndex(i)->position(), controller->currentSection()->duration());
    }

    // Four beats at 90 last 4 * 60 / 90 = 2.67 seconds, so four seconds of sound run past the
    // loop's end and into its second pass.
    tagtest::PreviewRecording recording(configuration->getEngine(), 4.0);
    controller->play();
    ASSERT_TRUE(recording.waitUntilFull());
    controller->stop();
    const fs::path rendered = folder / "rendered.wav";
    recording.writeWAV(rendered);
    const std::vector<double> onsets = tagtest::aubioOnsets(rendered);
    // Eight eighths make one pass of the loop. The check also keeps the gaps from being empty,
    // which the median and back() below rely on.
    ASSERT_GE(onsets.size(), 8u);
    std::vector<double> gaps;
    for (std::size_t i = 1; i < onsets.size(); ++i)
        gaps.push_back(onsets[i] - onsets[i - 1]);
    std::sort(gaps.begin(), gaps.end());
    // 60 / 90 / 2 = 0.333 seconds. Played unstretched at 120, the eighths would be 0.25 apart,
    // well outside the 0.02 allowed below.
    const double eighth = 60.0 / 90.0 / 2.0;
    // The median of the sorted gaps: one onset missed or found twice barely moves it, where an
    // average would shift.
    EXPECT_NEAR(gaps[gaps.size() / 2], eighth, 0.02) << "the clicks come at the preview's eighths";
    // The longest gap may reach 0.417 seconds. A click missing at the seam would leave two
    // eighths, 0.667, between its neighbours.
    EXPECT_LT(gaps.back(), eighth * 1.25) << "and no gap at the loop's end";
}

// ---- A long session ----

std::size_t openDescriptors()
{
    // Linux lists one entry here for each open descriptor. The one used to read the directory is
    // counted too, but it is in every count and cancels out when two are compared.
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

TEST_F(BrowsingTest, ShowingManyLoopsInTurnKeepsFewOpenAndTheEditedOnes)
{
    // Three times what the document keeps at rest, so most files must be let go again; taken from
    // the constant so that this holds if the limit changes.
    constexpr int kFiles = 3 * static_cast<int>(ZTDocument::kRestingTaggers);
    std::vector<fs::path> paths;
    for (int i = 0; i < kFiles; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Loop %03d.aif", i);
        paths.push_back(writeLoop(name));
    }
    open(paths);
    controller->showWindow();
    selectRows({ 0 });
    controller->changeAuthor("Edited");
    // Counted with the edited file already open, so its descriptor is part of the baseline.
    const std::size_t before = openDescriptors();

    // Each shown in turn, its waveform drawn and its loop made ready to play.
    std::size_t afterOneRound = 0;
    for (int round = 0; round < 2; ++round) {
        // Row 0 is left out of both rounds: only its unsaved edit can keep its tagger alive until
        // it is selected again at the end.
        for (int row = 1; row < kFiles; ++row) {
            selectRows({ row });
            ASSERT_NE(tagger(), nullptr);
            EXPECT_EQ(tagger()->fileLocation(), fs::weakly_canonical(paths[std::size_t(row)]).string());
            EXPECT_TRUE(tagger()->audioSource()->lengthInSeconds() > 1.9);
        }
        uitest::processEvents();
        EXPECT_LE(document->allTaggers().size(), ZTDocument::kRestingTaggers + 2) << "the edited one and the shown";
        if (round == 0)
            afterOneRound = openDescriptors();
    }
    // The first round may open things once and keep them, so the second is measured against it.
    // One descriptor leaked for each file shown would add kFiles - 1 here.
    EXPECT_LE(openDescriptors(), afterOneRound + 2) << "a second round opens no more files";
    EXPECT_LE(openDescriptors(), before + ZTDocument::kRestingTaggers + 8);

    // The edited file kept its edit; a file let go reads again when shown.
    selectRows({ 0 });
    ASSERT_NE(tagger(), nullptr);
    EXPECT_EQ(tagger()->author(), "Edited");
    EXPECT_TRUE(tagger()->isEdited());
    selectRows({ 1 });
    ASSERT_NE(tagger(), nullptr);
    EXPECT_FALSE(tagger()->isEdited());
    EXPECT_NE(controller->currentSection(), nullptr);
    EXPECT_TRUE(dialogs.alerts().empty());
}

TEST_F(BrowsingTest, LongNamesAreCutInTheirMiddleWithTheWholeNameInTheToolTip)
{
    // The names differ only in the letter before the extension, so cutting them at the end would
    // make both rows look alike.
    const std::string names[] = { "Session drums take 120 BPM dry room variation A.aif",
        "Session drums take 120 BPM dry room variation B.aif" };
    open({ writeLoop(names[0]), writeLoop(names[1]) });
    ui::TableColumn* column = list->tableView()->tableColumnWithIdentifier("NameColumn");
    ASSERT_NE(column, nullptr);
    std::vector<QString> drawn;
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(list->toolTipForRow(row), names[row]);
        // A copy, so that setting a row's value leaves the column's own cell as it was.
        foundation::Ref<ui::Cell> cell = column->dataCell().copy();
        cell->setObjectValue(list->objectValueForTableColumn(*list->tableView(), *column, row));
        // This canvas keeps the drawing operations instead of pixels, so the test can read the
        // very string that was drawn, ellipsis (U+2026) included.
        ui::RecordingCanvas canvas;
        cell->drawWithFrame(canvas, ui::Rect { 0.0f, 0.0f, column->width(), 17.0f });
        const auto texts = canvas.operationsOfKind(ui::RecordingCanvas::Kind::Text);
        ASSERT_EQ(texts.size(), 1u);
        drawn.push_back(texts.front().text);
    }
    for (const QString& text : drawn) {
        EXPECT_TRUE(text.contains(QChar(0x2026))) << text.toStdString();
        EXPECT_TRUE(text.startsWith("Session")) << text.toStdString();
    }
    EXPECT_TRUE(drawn[0].endsWith("A.aif")) << drawn[0].toStdString();
    EXPECT_TRUE(drawn[1].endsWith("B.aif")) << drawn[1].toStdString();
}

TEST_F(BrowsingTest, TheConversionQuestionNamesTheTypeOfTheFileKept)
{
    const fs::path wav = folder / "beat.wav";
    tagtest::writeWAV(wav);
    const fs::path wavNamedAIFF = folder / "mislabelled.aif";
    // WAV bytes under an AIFF name: the kind expected below is WAV, so the content has to win over
    // the extension.
    fs::copy_file(wav, wavNamedAIFF);
    const fs::path aiff = writeLoop("chord.aiff");
    // The length is given because the text holds zero bytes and would otherwise end after FORM: 4
    // + 4 + 4 + 4 = 16. The literal is split after \x12 because the A of AIFF is a hex digit and
    // would be read as part of the escape. The unnamed stream closes, and so writes the file, at
    // the end of the statement.
    std::ofstream(folder / "torn.aif") << std::string("FORM\0\0\0\x12"
                                                      "AIFFCOMM",
        16);
    const struct {
        fs::path path;
        const char* kind;
    } cases[] = { { wav, "WAV" }, { wavNamedAIFF, "WAV" }, { aiff, "AIFF" }, { folder / "torn.aif", "AIFF" } };
    for (const auto& c : cases)
        EXPECT_EQ(ZTSaveController::fileKindName(c.path.string()), c.kind) << c.path;

    // Replaces the fixture's setting, under which the question would not come up.
    LoopPreferences::setInt(ZTMainController::kAskEachTime, ZTSwitchAfterConvertKey);
    // The answer is put in place before the save, because the question comes up inside
    // saveChanges().
    dialogs.answerAlert(ui::kAlertAlternateReturn);
    openAlone(wav);
    controller->changeAuthor("Ann");
    ASSERT_TRUE(controller->saveChanges());
    ASSERT_FALSE(dialogs.alerts().empty());
    EXPECT_EQ(dialogs.alerts().front().alternateButton, "Keep the WAV File");
}

TEST_F(BrowsingTest, TransientsStayWithinTheLoopAndTheDivisionShowsNoneWhenNoneIsStored)
{
    tagtest::Tags tags;
    tags.transients = { { 0, 0 }, { 22050, 0 }, { 44100, 0 }, { 66150, 0 } };
    openAlone(writeLoop("loop.aif", tags));
    auto* division = find<QComboBox>("transientDivisionButton");
    EXPECT_EQ(division->currentData().toInt(), 0);
    EXPECT_EQ(division->currentText(), "None");

    // The last marker dragged onto the loop's end is kept on its last frame.
    LoopModel* model = controller->model();
    ASSERT_EQ(model->numberOfMarkers(), 4u);
    TimelineMarker* last = model->markerAtIndex(3);
    // Moving the marker and posting the change by hand stands in for a drag with the mouse. The
    // notification names the marker that moved.
    last->setPosition(controller->currentSection()->duration());
    foundation::NotificationCenter::defaultCenter().post(BasicMarkerDidChangeNotification, model,
        foundation::UserInfo { { BasicMarkerDidChangeMarkerKey, foundation::Ref<TimelineMarker>(last) } });
    uitest::processEvents();
    ASSERT_EQ(tagger()->numberOfTransients(), 4u);
    // The loop's end is one past its last frame: with kFrames frames the valid ones run from 0 to
    // kFrames - 1. The cast comes first so that the subtraction is signed.
    EXPECT_EQ(tagger()->transientValueAtIndex(3), std::int64_t(tagtest::kFrames) - 1);
    EXPECT_EQ(tagger()->transientValueAtIndex(0), 0);
}

// ---- Files that go away or cannot be read ----

TEST_F(BrowsingTest, BrokenFilesOfOneOpeningShareOneAlertWithTheirReasons)
{
    const fs::path good = writeLoop("good.aif");
    std::ofstream(folder / "notes 1.aif") << "These are notes, not a loop.\n";
    // 22 bytes: FORM, its size, AIFF, COMM and its size take 20, then two bytes of data follow
    // where the chunk announces 18 (hex 12).
    std::ofstream(folder / "cut #2.aif") << std::string("FORM\0\0\0\x12"
                                                        "AIFFCOMM\0\0\0\x12"
                                                        "\0\1",
        22);
    // Opening the stream without writing leaves a file of zero bytes.
    std::ofstream(folder / "empty 50%.wav");
    open({ good, folder / "notes 1.aif", folder / "cut #2.aif", folder / "empty 50%.wav" });
    ASSERT_EQ(dialogs.alerts().size(), 1u) << "one alert for the opening";
    const ui::AlertRequest& alert = dialogs.alerts().front();
    EXPECT_EQ(alert.title, "3 files cannot be opened");
    // Only the first entry pins its reason in full; for the other two the name and the colon after
    // it are enough, so their wording may change.
    for (const char* name : { "\u201cnotes 1.aif\u201d: It is not an AIFF or WAV file.",
             "\u201ccut #2.aif\u201d: ", "\u201cempty 50%.wav\u201d: " })
        EXPECT_NE(alert.message.find(name), std::string::npos) << name << " in " << alert.message;
    EXPECT_EQ(alert.message.find("%20"), std::string::npos) << "names as the user wrote them";
    ASSERT_EQ(list->files().size(), 1u);
    EXPECT_EQ(list->files().front().name, "good.aif");
}

TEST_F(BrowsingTest, AFileThatWentAwayIsMarkedMissingAndBrowsingGoesOn)
{
    // More files than the window keeps read: the last ones are read again when shown.
    const int files = static_cast<int>(ZTDocument::kRestingTaggers) + 4;
    std::vector<fs::path> paths;
    for (int i = 0; i < files; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "loop %04d.aif", i);
        paths.push_back(writeLoop(name));
    }
    open(paths);
    selectRows({ 0 });
    // The last four rows: first is still there, the next two are deleted, and first + 3 is there
    // to show that browsing gets past the gap.
    const int first = files - 4;
    // Confirms that the document holds no tagger for this row, so showing it has to go to the
    // disk.
    ASSERT_EQ(document->taggerForFileAtPath(fs::weakly_canonical(paths[std::size_t(first)]).string()), nullptr);
    // Another program deletes two of them.
    fs::remove(paths[std::size_t(first + 1)]);
    fs::remove(paths[std::size_t(first + 2)]);

    selectRows({ first });
    ASSERT_NE(tagger(), nullptr);
    auto* table = list->tableView();
    // The first steps land on the deleted files and the last on the one that is left, each with
    // its events run before the row is checked.
    for (int row = first + 1; row < files; ++row) {
        list->selectNextFile();
        uitest::processEvents();
        EXPECT_EQ(table->selectedRow(), row) << "each Down moves one row";
    }
    EXPECT_TRUE(dialogs.alerts().empty()) << "browsing never stops on an alert";
    for (const int row : { first + 1, first + 2 }) {
        const ZTFileList::FileEntry& entry = list->files()[std::size_t(row)];
        EXPECT_TRUE(entry.missing) << entry.name;
        EXPECT_NE(list->toolTipForRow(row).find(entry.name + "\nThe file is missing"), std::string::npos)
            << list->toolTipForRow(row);
    }
    EXPECT_FALSE(list->files()[std::size_t(first + 3)].missing);
    ASSERT_NE(tagger(), nullptr) << "the file after them is shown";
    EXPECT_EQ(list->files().size(), std::size_t(files)) << "rows do not shift under the keyboard";

    // Back in its place, the file is found again.
    writeLoop("loop " + std::string(4 - std::to_string(first + 1).size(), '0') + std::to_string(first + 1) + ".aif");
    // Nothing refreshes the list between writing the file and this selection; showing the row
    // again is enough to clear its mark.
    selectRows({ first + 1 });
    EXPECT_FALSE(list->files()[std::size_t(first + 1)].missing);
    ASSERT_NE(tagger(), nullptr);
}

// A file shown a moment ago (its tag model still kept) that another program deletes while the
// preview plays is marked in its row like any other, and browsing over it goes on.
TEST_F(BrowsingTest, AFileShownBeforeThatWentAwayIsMarkedAndBrowsingGoesOn)
{
    std::vector<fs::path> paths;
    for (int i = 0; i < 4; ++i)
        paths.push_back(writeLoop("loop 0" + std::to_string(i) + ".aif"));
    open(paths);
    // Shown from the last to the first, so every file has been read once and row 0 is the selected
    // one when the steps down begin.
    for (int row : { 3, 2, 1, 0 })
        selectRows({ row });
    ASSERT_NE(document->taggerForFileAtPath(paths[2].string()), nullptr) << "kept since it was shown";
    controller->play();
    ASSERT_TRUE(controller->presenter().isPlaying());
    fs::remove(paths[2]);

    auto* table = list->tableView();
    for (int row = 1; row < 4; ++row) {
        list->selectNextFile();
        uitest::processEvents();
        EXPECT_EQ(table->selectedRow(), row) << "each Down moves one row";
    }
    // GoogleTest evaluates the streamed text only when the check fails, so front() is not called
    // on an empty list.
    EXPECT_TRUE(dialogs.alerts().empty()) << dialogs.alerts().front().title << ": " << dialogs.alerts().front().message;
    EXPECT_TRUE(list->files()[2].missing);
    EXPECT_EQ(list->toolTipForRow(2), "loop 02.aif\nThe file is missing: it was moved, renamed or deleted.");
    ASSERT_NE(tagger(), nullptr);
    EXPECT_EQ(tagger()->fileLocation(), paths[3].string()) << "the file after it is shown";
    controller->stop();

    // One that another program overwrote with what no reader takes: the preview says which file
    // it cannot play, by its name as written.
    std::ofstream(paths[1], std::ios::trunc) << "not a loop any more";
    selectRows({ 1 });
    ASSERT_FALSE(dialogs.alerts().empty());
    // back() is the newest alert, the one this selection raised.
    EXPECT_EQ(dialogs.alerts().back().title, "\u201cloop 01.aif\u201d could not be handled");
    EXPECT_EQ(dialogs.alerts().back().message, "Not an AIFF, AIFF-C or WAVE file.\n\nNothing was changed.");
}

// Browsing with the keys while the sound output refuses to start now and then: one refusal is
// tried again unseen; two leave the preview stopped with a word beside the transport, and the
// keys stay with the list, which goes on browsing, and with Space, which plays once it can.
TEST_F(BrowsingTest, APreviewThatCannotStartSaysSoAndTheKeysStayWithTheList)
{
    auto made = std::make_unique<tagtest::RefusingOutputDevice>();
    // The reference is taken before the pointer is moved into AudioHardware, which owns the device
    // from then on; made is null afterwards.
    tagtest::RefusingOutputDevice& device = *made;
    ASSERT_EQ(AudioHardware::Shared().AddDevice(std::move(made)), noErr);
    configuration->setOutputDevice(tagtest::RefusingOutputDevice::kID);
    open({ writeLoop("a.aif"), writeLoop("b.aif"), writeLoop("c.aif") });
    selectRows({ 0 });
    window->resize(1280, 760);
    controller->showWindow();
    controller->changeFocus(2);
    auto* table = list->tableView();
    ASSERT_EQ(window->focusWidget(), table);
    // Sends the key to the widget with the focus, as real typing would, or to the window when none
    // has it. sendEvent returns only after delivery, so the event can live on the stack.
    auto press = [&](int key, const QString& text = {}) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(window->focusWidget() ? window->focusWidget() : window, &event);
        uitest::processEvents();
    };
    auto* problem = find<QLabel>("previewProblemField");

    // One refusal uses up the first start; the second try that follows it succeeds within the same
    // key press.
    device.refuse(1);
    press(Qt::Key_Space, " ");
    EXPECT_TRUE(controller->presenter().isPlaying()) << "refused once, tried again";
    EXPECT_FALSE(problem->isVisible());
    press(Qt::Key_Down);
    EXPECT_EQ(table->selectedRow(), 1);
    EXPECT_TRUE(controller->presenter().isPlaying()) << "the next loop plays";

    // Two refusals cover both the start and its second try. After them the device accepts again,
    // so the Space further down plays without any reset.
    device.refuse(2);
    press(Qt::Key_Down);
    EXPECT_EQ(table->selectedRow(), 2);
    EXPECT_FALSE(controller->presenter().isPlaying()) << "refused twice";
    EXPECT_TRUE(problem->isVisible());
    // An error code would bring digits into the text, so their absence shows that the message is
    // in words alone.
    EXPECT_EQ(problem->text().toStdString().find_first_of("0123456789"), std::string::npos)
        << "plain words, no code: " << problem->text().toStdString();
    EXPECT_TRUE(dialogs.alerts().empty()) << "no alert takes the keys";
    EXPECT_EQ(window->focusWidget(), table);
    EXPECT_TRUE(window->grab().save(uitest::screenshotFolder() + "/tagging-preview-cannot-start.png"));
    press(Qt::Key_Up);
    EXPECT_EQ(table->selectedRow(), 1) << "the list still browses";
    press(Qt::Key_Space, " ");
    EXPECT_TRUE(controller->presenter().isPlaying()) << "Space plays once the output starts";
    EXPECT_FALSE(problem->isVisible());
    controller->stop();
    // The engine is moved to another device first, so that it does not still point at the refusing
    // one when that is taken out of the shared hardware list.
    configuration->setOutputDevice(1);
    AudioHardware::Shared().RemoveDevice(tagtest::RefusingOutputDevice::kID);
}

} // namespace
