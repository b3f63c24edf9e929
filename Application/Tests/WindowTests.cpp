// The tagging window on Qt's offscreen platform, with a scripted file dialog: files and folders
// come in through the open panel (a progress sheet for many), each file once; an unreadable
// file is reported and leaves the list; one file shows its information and tags, and every
// tag control edits the file with one undo step; several files show what they share, and the
// batch check boxes (Alt-click included) decide what an edit reaches.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDragEnterEvent>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>

#include "Application/Tests/NotificationLog.h"
#include "Application/Tests/TaggingFixtures.h"
#include "Application/ZTDocument.h"
#include "Application/ZTFileList.h"
#include "Application/ZTFileListTable.h"
#include "Application/ZTInstrumentTableView.h"
#include "Application/ZTMainController.h"
#include "Application/ZTProgressSheet.h"
#include "Application/ZTTaggerSettings.h"
#include "Application/ZTTaggingPresenter.h"
#include "Application/ZTUIController.h"
#include "Application/ZTWindow.h"
#include "Dravune/NSDrvTextField.h"
#include "Foundation/UndoManager.h"
#include "Foundation/UserDefaults.h"
#include "Plinthe/Sources/AudioSource.h"
#include "Plinthe/Sources/MediaManager.h"
#include "Plinthe/Support/FileURLUtilities.h"
#include "Plinthe/Support/GainUtilities.h"
#include "TestSupport/TemporaryDirectory.h"
#include "TestSupport/WaitUntil.h"
#include "UI/Desktop/SystemBeep.h"
#include "UI/Dialogs/ScriptedDialogService.h"
#include "UI/Documents/WindowController.h"
#include "UI/Events/Event.h"
#include "UI/Events/KeyboardState.h"
#include "UI/Events/MenuItem.h"
#include "UI/Events/MenuItemSender.h"
#include "UI/Formatters/DateFormatter.h"
#include "UI/Tests/ApplicationEnvironment.h"
#include "Verdanel/DoubleClickableDrvSlider.h"

namespace {

namespace fs = std::filesystem;
using foundation::Ref;

// Fixture that gives each test a new document with its own window. The helpers reach the program
// as a user would, through named controls, action names and a scripted open panel, and they run
// the event loop before they return, so a test can check the result on the next line.
class WindowTest : public ::testing::Test {
protected:
    // The factory for ZTUIController has to be in place before makeWindowControllers, because the
    // cast below needs a controller of that type. Two tests also call this by hand, after
    // TearDown, to build the window again under changed user defaults.
    void SetUp() override
    {
        ZTMainController::initialize();
        ZTUIController::install();
        document = foundation::make<ZTDocument>();
        document->makeWindowControllers();
        controller = dynamic_cast<ZTUIController*>(document->controller());
        ASSERT_NE(controller, nullptr);
        // Both pointers belong to the controller and are only borrowed here, so they are good for
        // as long as this document is open.
        window = controller->window();
        list = controller->fileList();
        ASSERT_NE(list, nullptr);
    }
    // Needs a live document. A test that calls this itself must call SetUp afterwards, since the
    // framework runs TearDown once more at the end and would then find a null document.
    void TearDown() override
    {
        ZTDocument::setWindowControllerFactory({});
        document->close();
        document = nullptr;
        // Runs what closing has left in the event queue now, so that it does not spill over into
        // the next test's window.
        uitest::processEvents();
    }

    // Matches on both the object name and the type, so a control that has the right name but
    // another class counts as missing. A miss is recorded as a failure under its name and null is
    // returned; callers that use the result directly rely on the control being there.
    template <class T> T* find(const char* name) const
    {
        T* found = window->findChild<T*>(QString::fromUtf8(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QString label(const char* name) const { return find<QLabel>(name)->text(); }

    // Runs the event loop until every folder walk asked for has been taken in.
    void waitForFiles()
    {
        // A folder walk ends through the event loop, so the loop must turn while we wait. The
        // limit in kPatience keeps a walk that does not end from hanging the whole run.
        QElapsedTimer waited;
        waited.start();
        while (list->isLoadingFiles() && waited.elapsed() < testsupport::kPatience.count())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        // A fatal assertion leaves only this helper, not the test that called it; the calling test
        // goes on with whatever the list holds.
        ASSERT_FALSE(list->isLoadingFiles());
        uitest::processEvents();
    }
    // Opens paths through the real "openFiles:" action. On return the panel has been answered, the
    // walk is over and the selection that follows it has been handled.
    void open(const std::vector<fs::path>& paths)
    {
        std::vector<std::string> chosen;
        for (const auto& path : paths)
            chosen.push_back(path.string());
        // The answer has to be waiting before the action is performed, because the panel comes up
        // while the events are processed just after.
        dialogs.answerOpenPanel(chosen);
        controller->performAction("openFiles:", nullptr);
        uitest::processEvents();
        waitForFiles();
    }
    // Gives the names in the list's own order, so comparing the result checks the sorting as well
    // as the contents.
    std::vector<std::string> names() const
    {
        std::vector<std::string> result;
        for (const auto& entry : list->files())
            result.push_back(entry.name);
        return result;
    }
    // Replaces the selection with these rows and then reports the change explicitly. An empty
    // vector selects nothing. Row numbers refer to the sorted list, not to the order in which
    // files were opened.
    void selectRows(const std::vector<int>& rows)
    {
        list->updateRowSelection(rows);
        list->selectionDidChange();
        uitest::processEvents();
    }
    // Performs a menu action with a sender that carries the tag, which is how the action learns
    // the choice: "changeKey:" with 57 sets key 57. The sender is held until the events have run.
    void perform(const char* action, int tag)
    {
        const auto sender = foundation::make<ui::MenuItemSender>(ui::MenuItem(action, tag));
        controller->performAction(action, sender.get());
        uitest::processEvents();
    }
    bool validates(const char* action, int tag = 0) { return controller->validateMenuItem(ui::MenuItem(action, tag)); }
    // Replaces a field's whole text and commits it. Selecting everything first makes insert
    // overwrite the old text instead of adding to it, and Return ends the edit.
    void type(const char* field, const QString& text)
    {
        auto* edit = find<NSDrvTextField>(field);
        edit->setFocus();
        edit->selectAll();
        edit->insert(text);
        uitest::key(*edit, Qt::Key_Return);
        uitest::processEvents();
    }
    // Picks a pop-up item by its tag, which is stored as item data and differs from its position
    // in the list.
    void choose(const char* popUp, int tag)
    {
        auto* button = find<QComboBox>(popUp);
        const int index = button->findData(tag);
        ASSERT_GE(index, 0) << popUp << " has no item " << tag;
        button->setCurrentIndex(index);
        // Qt sends activated only when a user picks an item, not for setCurrentIndex, so it is
        // sent by hand here.
        emit button->activated(index);
        uitest::processEvents();
    }
    foundation::UndoManager& undo() { return *document->undoManager(); }

    // Writes a tagged AIFF file and returns its path. Apart from author, comment and key, every
    // loop gets the same tags, so two of them differ only where a test wants them to. The name may
    // include a subfolder, which must exist already.
    fs::path writeLoop(
        const std::string& name, const std::string& author, const std::string& comment, std::int16_t key = 50)
    {
        tagtest::Tags tags;
        tags.information = { "Loop", author, "(c) Ann", comment };
        tags.key = key;
        tags.scale = 2;
        tags.genre = "Funk";
        tags.category = "Drums";
        tags.instrument = "Kick";
        tags.descriptors = { "Dry" };
        const fs::path path = folder / name;
        tagtest::writeAIFF(path, tags);
        return path;
    }

    // The folder and the dialog service are declared before the document, so they are destroyed
    // after it and still exist while the document goes away.
    testsupport::TemporaryDirectory folder;
    ui::ScriptedDialogService dialogs;
    Ref<ZTDocument> document;
    // Not owned. SetUp sets these three again each time; between TearDown and the next SetUp they
    // must not be used.
    ZTUIController* controller = nullptr;
    QMainWindow* window = nullptr;
    ZTFileList* list = nullptr;
};

TEST_F(WindowTest, IsBuiltWithTheNamedControls)
{
    // The results are thrown away on purpose: find reports a missing name by itself, and going on
    // after a miss lists all the missing controls in one run.
    for (const char* name : { "fileTypeField", "fileLengthField", "fileDateModField", "fileBitDepthField",
             "fileSampleRateField", "fileChannelsField", "fileTempoField", "fileLocationField" })
        find<QLabel>(name);
    for (const char* name :
        { "fileNameField", "authorField", "copyrightField", "commentField", "tempoField", "gainField" })
        find<NSDrvTextField>(name);
    for (const char* name : { "keyButton", "scaleButton", "timeSignatureButton", "genreButton",
             "transientDivisionButton", "playbackKeyButton" })
        find<QComboBox>(name);
    for (const char* name :
        { "authorCheckbox", "copyrightCheckbox", "commentCheckbox", "keyCheckbox", "scaleCheckbox",
            "timeSignatureCheckbox", "fileTypeCheckbox", "instrumentCheckbox", "genreCheckbox", "numberBeatsCheckbox" })
        find<QCheckBox>(name);
    // Button groups are objects but not widgets, so they have to be looked up under their own
    // class.
    for (const char* name : { "fileTypeRadio", "styleCheckbox", "style1Radio", "style9Radio" })
        find<QButtonGroup>(name);
    // Looked up as plain widgets, since only their presence under these names matters here and not
    // their exact class.
    for (const char* name : { "playButton", "stopButton", "playheadToBeginningButton", "m_saveButton",
             "m_saveAllButton", "m_removeFilesButton", "tempoSlider", "gainSlider", "transientDetectionSlider",
             "categoryTable", "instrumentTable", "fileListTable", "drawer", "numberBeatsField" })
        find<QWidget>(name);
    auto* tabs = find<QTabWidget>("tabs");
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(0), "Tags");
    EXPECT_EQ(tabs->tabText(1), "Transients");
    // Qt keeps "[*]" in the title as the place for its modified mark, so it is taken out before
    // comparing.
    EXPECT_EQ(window->windowTitle().remove("[*]"), "Tessaryn Loop Utility");
    // Nothing to edit yet.
    EXPECT_FALSE(find<QWidget>("authorField")->isEnabled());
    EXPECT_FALSE(find<QWidget>("authorCheckbox")->isEnabled());
    EXPECT_FALSE(validates("removeSelectedFiles:"));
    // The window's own key equivalents.
    auto* main = dynamic_cast<ZTWindow*>(window);
    ASSERT_NE(main, nullptr);
    QStringList keys;
    // toString gives the portable form of a shortcut by default, so the expected texts do not
    // depend on the platform or language.
    for (QAction* item : main->extraMenuItems())
        keys << item->shortcut().toString();
    EXPECT_EQ(keys, (QStringList { "Ctrl+T", "[", "]" }));
}

TEST_F(WindowTest, OpensFilesOnceEachSortedAndShowsTheSelectedFile)
{
    const fs::path b = writeLoop("b.aif", "Bob", "second");
    const fs::path a = writeLoop("A.aiff", "Ann", "first");
    // A second path to the same file. Together with b.aif given twice, four paths are opened below
    // but only two files exist.
    fs::create_symlink(a, folder / "alias.aif");
    tagtest::NotificationLog log({ "Files Added To List", "One File Selected", "Multiple Files Selected" });
    open({ b, a, b, folder / "alias.aif" });
    ASSERT_EQ(dialogs.openPanels().size(), 1u);
    EXPECT_TRUE(dialogs.openPanels()[0].allowsMultipleSelection);
    EXPECT_FALSE(dialogs.openPanels()[0].canChooseDirectories);
    EXPECT_EQ(
        dialogs.openPanels()[0].fileTypes, (std::vector<std::string> { "wav", "WAV", "aiff", "AIFF", "aif", "AIF" }));
    EXPECT_EQ(names(), (std::vector<std::string> { "A.aiff", "b.aif" })) << "duplicates by canonical path go";
    // Ctrl+O typed twice before the panel shows opens one panel; once it is answered, another.
    controller->performAction("openFiles:", nullptr);
    // The panel count goes from 1 to 2 for the two requests made before the event loop runs, then
    // to 3 for the one made after that panel is done.
    controller->performAction("openFiles:", nullptr);
    uitest::processEvents();
    EXPECT_EQ(dialogs.openPanels().size(), 2u);
    controller->performAction("openFiles:", nullptr);
    uitest::processEvents();
    EXPECT_EQ(dialogs.openPanels().size(), 3u);
    // Still one, although two more panels have been shown since: those openings added no files to
    // the list.
    EXPECT_EQ(log.count("Files Added To List"), 1u);
    EXPECT_EQ(log.count("Multiple Files Selected"), 1u) << "the new files are selected";
    EXPECT_EQ(list->openFilePathField(), nullptr) << "four paths need no progress sheet";

    selectRows({ 0 });
    EXPECT_EQ(document->taggingState(), ZTDocument::kOneFileSelected);
    EXPECT_EQ(label("fileLengthField"), "2:000");
    EXPECT_EQ(label("fileSampleRateField"), "44.1 kHz");
    EXPECT_EQ(label("fileBitDepthField"), "16");
    // The loop has 4 beats in its 2 seconds, and 4 × 60 / 2 is 120 BPM.
    EXPECT_EQ(label("fileTempoField"), "120.000");
    EXPECT_FALSE(label("fileTypeField").isEmpty());
    EXPECT_TRUE(label("fileLocationField").endsWith("/A.aiff"));
    EXPECT_EQ(find<NSDrvTextField>("authorField")->text(), "Ann");
    EXPECT_EQ(find<NSDrvTextField>("commentField")->text(), "first");
    // The item data is compared instead of the text, so the check holds the stored key number and
    // not its display name.
    EXPECT_EQ(find<QComboBox>("keyButton")->currentData().toInt(), 50);
    EXPECT_EQ(find<QComboBox>("scaleButton")->currentData().toInt(), 2);
    EXPECT_EQ(find<QComboBox>("genreButton")->currentText(), "Funk");
    EXPECT_EQ(find<QButtonGroup>("fileTypeRadio")->checkedId(), 1);
    auto* categories = find<ZTInstrumentTableView>("categoryTable");
    auto* instruments = find<ZTInstrumentTableView>("instrumentTable");
    // Has to be fatal: without a selection the row is -1, which would turn into a huge index into
    // sortedCategoryKeys on the next line.
    ASSERT_GE(categories->selectedRow(), 0);
    EXPECT_EQ(controller->sortedCategoryKeys()[static_cast<std::size_t>(categories->selectedRow())], "Drums");
    EXPECT_GE(instruments->selectedRow(), 0);
    EXPECT_TRUE(find<QWidget>("authorField")->isEnabled());
    EXPECT_FALSE(find<QWidget>("authorCheckbox")->isEnabled()) << "no batch tagging with one file";
    EXPECT_TRUE(validates("nextFile:"));
    EXPECT_FALSE(validates("changeBatchAll:", 1));

    perform("nextFile:", 0);
    EXPECT_EQ(find<NSDrvTextField>("authorField")->text(), "Bob");
    perform("nextFile:", 0);
    EXPECT_EQ(find<NSDrvTextField>("authorField")->text(), "Ann") << "next on the last file wraps to the first";
}

// Runs one table of edits through the same check: the value changes, the undo name fits, one undo
// takes it back and one redo restores it. Afterwards all but the first edit are undone to see the
// controls follow.
TEST_F(WindowTest, EveryTagControlEditsTheFileWithOneUndoStep)
{
    open({ writeLoop("a.aif", "Ann", "first") });
    selectRows({ 0 });
    ZTTaggerSettings* tagger = document->currentTaggerAtIndex(0);
    ASSERT_NE(tagger, nullptr);
    // The group named style2Radio is read back as valueForStyle(1), because the control names
    // count from one and the tagger's styles from zero.
    auto* styles = find<QButtonGroup>("style2Radio");
    // Each row pairs an edit made through the window with a reader that asks the tagger directly,
    // so a control that changes only its own display does not pass. The order of the rows matters,
    // as the undo calls at the end of the test take them back from last to first.
    const struct {
        const char* name;
        std::function<void()> edit;
        std::function<std::string()> value;
        const char* undoName;
    } edits[] = {
        { "file name", [&] { type("fileNameField", "Groove"); }, [&] { return tagger->fileName(); },
            "Change File Name" },
        { "author", [&] { type("authorField", "Zed"); }, [&] { return tagger->author(); }, "Change Author" },
        { "copyright", [&] { type("copyrightField", "(c) Zed"); }, [&] { return tagger->copyright(); },
            "Change Copyright" },
        { "comment", [&] { type("commentField", "tight"); }, [&] { return tagger->comment(); }, "Change Comment" },
        { "key", [&] { choose("keyButton", 55); }, [&] { return std::to_string(tagger->keyType()); }, "Change Key" },
        { "scale", [&] { choose("scaleButton", 1); }, [&] { return std::to_string(tagger->scale()); }, "Change Scale" },
        { "time signature", [&] { choose("timeSignatureButton", 3); },
            [&] { return std::to_string(tagger->timeSignatureTag()); }, "Change Time Signature" },
        { "genre", [&] { choose("genreButton", 1); }, [&] { return tagger->genre(); }, "Change Genre" },
        { "file type", [&] { find<QButtonGroup>("fileTypeRadio")->button(2)->click(); },
            [&] { return std::to_string(tagger->taggableFileType()); }, "Change File Type" },
        { "descriptor", [&] { styles->button(-1)->click(); }, [&] { return std::to_string(tagger->valueForStyle(1)); },
            "Change Descriptor" },
        { "instrument",
            [&] {
                // Picks a row that is not selected now, 1 if row 0 is selected and otherwise 0,
                // since choosing the same instrument again would change nothing.
                auto* table = find<ZTInstrumentTableView>("instrumentTable");
                table->scrollToRow(table->selectedRow() == 0 ? 1 : 0, true);
            },
            [&] { return tagger->instrument(); }, "Change Instrument" },
        { "category", [&] { find<ZTInstrumentTableView>("categoryTable")->scrollToRow(0, true); },
            [&] { return tagger->instrumentCategory() + "/" + tagger->instrument(); }, "Change Instrument" },
        { "number of beats", [&] { find<QSpinBox>("numberBeatsField")->setValue(8); },
            [&] { return std::to_string(tagger->numberOfBeats()); }, "Change Number of Beats" },
    };
    // Every edit is left redone, so the rows build on each other. By the number of beats the file
    // type has already been switched, and setValue still works then because Qt lets code set a
    // control that is disabled for the user.
    for (const auto& entry : edits) {
        const std::string before = entry.value();
        entry.edit();
        uitest::processEvents();
        const std::string after = entry.value();
        EXPECT_NE(after, before) << entry.name;
        EXPECT_EQ(undo().undoActionName(), entry.undoName) << entry.name;
        EXPECT_TRUE(tagger->isEdited());
        // A single undo must bring back the exact old value. An edit that registered two steps
        // would stop halfway and fail the next check.
        undo().undo();
        uitest::processEvents();
        EXPECT_EQ(entry.value(), before) << entry.name << " is undone";
        undo().redo();
        uitest::processEvents();
        EXPECT_EQ(entry.value(), after) << entry.name << " is redone";
    }
    // Undo brings the controls back with the values.
    EXPECT_EQ(find<NSDrvTextField>("authorField")->text(), "Zed");
    // Twelve undos for thirteen edits: the file name, being the first edit, is the one left
    // standing. Adding a row to the table above means adding an undo here.
    undo().undo(); // number of beats
    undo().undo(); // category
    undo().undo(); // instrument
    undo().undo(); // descriptor
    undo().undo(); // file type
    undo().undo(); // genre
    undo().undo(); // time signature
    undo().undo(); // scale
    undo().undo(); // key
    undo().undo(); // comment
    undo().undo(); // copyright
    undo().undo(); // author
    uitest::processEvents();
    EXPECT_EQ(find<NSDrvTextField>("authorField")->text(), "Ann");
    EXPECT_EQ(find<QComboBox>("keyButton")->currentData().toInt(), 50);
    // Id 0 is the choice the group showed before the descriptor row clicked the button with id -1.
    EXPECT_EQ(find<QButtonGroup>("style2Radio")->checkedId(), 0);
    EXPECT_EQ(find<QButtonGroup>("fileTypeRadio")->checkedId(), 1);
    EXPECT_TRUE(tagger->isEdited()) << "the file name is still edited";
    EXPECT_TRUE(window->isWindowModified());
}

TEST_F(WindowTest, KeyNoneIsStoredAsMinusOneAndOneShotsHideTheirBeats)
{
    open({ writeLoop("a.aif", "Ann", "first") });
    selectRows({ 0 });
    ZTTaggerSettings* tagger = document->currentTaggerAtIndex(0);
    // The menu's entry for no key has tag 0, while the tagger stores -1. The pop-up has to turn
    // the stored -1 back into 0 to show the right item.
    choose("keyButton", 0);
    EXPECT_EQ(tagger->keyType(), -1);
    EXPECT_EQ(find<QComboBox>("keyButton")->currentData().toInt(), 0);
    // The menu bar's way to the same tag: the pop-up must follow a change that it did not make
    // itself.
    perform("changeKey:", 57); // the Key menu's A
    EXPECT_EQ(tagger->keyType(), 57);
    EXPECT_EQ(find<QComboBox>("keyButton")->currentData().toInt(), 57);

    // 11 beats over two seconds would be 330 BPM: refused with a beep, the field goes back.
    find<QSpinBox>("numberBeatsField")->setValue(11);
    uitest::processEvents();
    EXPECT_EQ(dialogs.beeps(), 1);
    // Refused means that the tagger keeps its 4 beats and the field is set back to match, so the
    // two do not drift apart.
    EXPECT_EQ(tagger->numberOfBeats(), 4);
    EXPECT_EQ(find<QSpinBox>("numberBeatsField")->value(), 4);
    // 10 × 60 / 2 is exactly 300 BPM, the highest tempo tried here that is accepted; one beat more
    // was refused above.
    find<QSpinBox>("numberBeatsField")->setValue(10);
    EXPECT_EQ(tagger->numberOfBeats(), 10) << "300 BPM is allowed";

    // Button 2 makes the file a one-shot. It then has no tempo to show, and the controls that
    // depend on beats are switched off.
    find<QButtonGroup>("fileTypeRadio")->button(2)->click();
    uitest::processEvents();
    EXPECT_EQ(label("fileTempoField"), "0.000");
    EXPECT_FALSE(find<QWidget>("numberBeatsField")->isEnabled());
    EXPECT_FALSE(find<QWidget>("transientDivisionButton")->isEnabled());
    EXPECT_FALSE(find<QWidget>("transientDetectionSlider")->isEnabled());
}

// Covers three stages in order: what two selected files show at first, how the check boxes limit
// an edit, and how Alt-click and Check All change the batch. Each stage starts from the state the
// one before has left.
TEST_F(WindowTest, SeveralFilesShowWhatTheyShareAndBatchFlagsDecideWhatAnEditReaches)
{
    open({ writeLoop("a.aif", "Ann", "first"), writeLoop("b.aif", "Ann", "second") });
    ASSERT_EQ(document->taggingState(), ZTDocument::kSeveralFilesSelected);
    // Opening has selected both files. The taggers are fetched once, in list order, so index 0 is
    // a.aif and index 1 is b.aif for the rest of the test.
    const auto taggers = document->currentTaggers();
    ASSERT_EQ(taggers.size(), 2u);
    EXPECT_TRUE(find<QWidget>("authorField")->isEnabled());
    EXPECT_EQ(find<NSDrvTextField>("authorField")->text(), "Ann");
    // A tag on which the files agree starts in the batch with its value shown. One on which they
    // differ starts outside it, empty and disabled, but its check box stays usable so that it can
    // be added.
    EXPECT_TRUE(find<QCheckBox>("authorCheckbox")->isChecked());
    EXPECT_FALSE(find<QWidget>("commentField")->isEnabled());
    EXPECT_EQ(find<NSDrvTextField>("commentField")->text(), "");
    EXPECT_FALSE(find<QCheckBox>("commentCheckbox")->isChecked());
    EXPECT_TRUE(find<QWidget>("commentCheckbox")->isEnabled());
    // A file name belongs to one file, so it cannot be edited for several at once.
    EXPECT_FALSE(find<QWidget>("fileNameField")->isEnabled());
    EXPECT_TRUE(label("fileLengthField").isEmpty());
    EXPECT_TRUE(validates("changeBatchAll:", 1));

    type("authorField", "Zed");
    EXPECT_EQ(taggers[0]->author(), "Zed");
    EXPECT_EQ(taggers[1]->author(), "Zed");
    EXPECT_EQ(undo().undoActionName(), "Change Author");
    undo().undo();
    uitest::processEvents();
    EXPECT_EQ(taggers[1]->author(), "Ann") << "one undo step covers both files";

    // Calls the controller directly because the disabled field could not be typed into. The check
    // box must hold back the edit itself, not only the field.
    controller->changeComment("same");
    EXPECT_EQ(taggers[1]->comment(), "second") << "no edit without the comment's check box";

    // Alt-click on the comment's check box: every other tag leaves the batch, the comment joins
    // it and the first file's comment goes to both.
    ui::KeyboardState::setCurrentEventModifierFlags(ui::Event::kAlternateKeyMask);
    find<QCheckBox>("commentCheckbox")->click();
    // The modifier state is global. Left set, it would make later clicks, in other tests too,
    // count as Alt-clicks.
    ui::KeyboardState::setCurrentEventModifierFlags(0);
    uitest::processEvents();
    EXPECT_TRUE(document->shouldBatchModifyTag(ZTDocument::kBatchComment));
    EXPECT_FALSE(document->shouldBatchModifyTag(ZTDocument::kBatchAuthor));
    EXPECT_FALSE(find<QWidget>("authorField")->isEnabled());
    EXPECT_FALSE(find<QCheckBox>("authorCheckbox")->isChecked());
    EXPECT_TRUE(find<QWidget>("commentField")->isEnabled());
    EXPECT_EQ(find<NSDrvTextField>("commentField")->text(), "first");
    // Joining the batch is an edit in its own right: b.aif had "second" and now takes the comment
    // of the first file.
    EXPECT_EQ(taggers[1]->comment(), "first");

    // The Batch menu's Check All puts every tag back in.
    perform("changeBatchAll:", 1);
    for (int tag : { 2, 3, 4, 5, 6, 7, 8, 9, 10, 18, 19, 21 })
        EXPECT_TRUE(document->shouldBatchModifyTag(tag)) << tag;
    EXPECT_TRUE(find<QWidget>("authorField")->isEnabled());
    // Putting the author back into the batch leaves it as it was, since both files already had the
    // same one.
    EXPECT_EQ(taggers[1]->author(), "Ann");
}

// Checks both sides of the limit for the progress sheet. The folder itself counts as a path, so
// nine files make ten, which shows no sheet, and ten files make eleven, which does.
TEST_F(WindowTest, AFolderOfMoreThanTenPathsShowsTheProgressSheet)
{
    fs::create_directory(folder / "nine");
    fs::create_directory(folder / "ten");
    for (int i = 0; i < 10; ++i) {
        tagtest::writeWAV(folder / "ten" / ("loop" + std::to_string(i) + ".wav"));
        if (i < 9)
            tagtest::writeWAV(folder / "nine" / ("loop" + std::to_string(i) + ".wav"));
    }
    open({ folder / "nine" });
    EXPECT_EQ(list->files().size(), 9u);
    EXPECT_EQ(list->openFilePathField(), nullptr) << "the folder and nine files are ten paths";
    open({ folder / "ten" });
    // Nine and ten files add up to nineteen although loop0.wav to loop8.wav exist in both folders:
    // duplicates are judged by the full path and not by the name.
    EXPECT_EQ(list->files().size(), 19u);
    // The field was null after the first opening and stays in place once a sheet has been made, so
    // it tells that the sheet was shown even though it is closed by now. The check is fatal
    // because the next line uses the sheet.
    ASSERT_NE(list->openFilePathField(), nullptr) << "the folder and ten files are eleven";
    EXPECT_FALSE(list->openPanel()->isVisible()) << "the sheet closes when the files are in";
    EXPECT_EQ(document->currentTaggers().size(), 10u) << "the new files are selected";
}

// In the broken file the sound description announces 18 bytes (0x12) and only 2 follow. The text
// is built with an explicit length of 22 because it contains zero bytes, at which it would
// otherwise end.
TEST_F(WindowTest, AnUnreadableFileIsReportedAndLeavesTheList)
{
    const fs::path good = writeLoop("a.aif", "Ann", "first");
    // An AIFF container whose sound description is cut short.
    std::ofstream(folder / "broken.aif") << std::string("FORM\0\0\0\x12"
                                                        "AIFFCOMM\0\0\0\x12"
                                                        "\0\1",
        22);
    open({ good });
    open({ folder / "broken.aif" });
    // The file opened before must survive: only the unreadable entry is taken out of the list.
    EXPECT_EQ(names(), (std::vector<std::string> { "a.aif" })) << "the broken file alone was refused at once";
    ASSERT_EQ(dialogs.alerts().size(), 1u);
    EXPECT_EQ(dialogs.alerts()[0].title, "The file cannot be opened");
    EXPECT_NE(dialogs.alerts()[0].message.find("broken.aif"), std::string::npos);

    EXPECT_NE(dialogs.alerts()[0].message.find("cannot be read: "), std::string::npos)
        << "the alert says why: " << dialogs.alerts()[0].message;

    // A text file under a loop file's name, picked in the open panel: it is listed, so that
    // selecting it says what it is not, and then it goes.
    std::ofstream(folder / "notes.aif") << "These are my notes about the session, not a loop.\n";
    open({ folder / "notes.aif" });
    EXPECT_EQ(names(), (std::vector<std::string> { "a.aif" }));
    ASSERT_EQ(dialogs.alerts().size(), 2u);
    EXPECT_NE(dialogs.alerts()[1].message.find("notes.aif"), std::string::npos);
    EXPECT_NE(dialogs.alerts()[1].message.find("cannot be read: It is not an AIFF or WAV file."), std::string::npos)
        << dialogs.alerts()[1].message;

    // A copy under another name is a new path, so it is tried again from the start and gives an
    // alert of its own.
    fs::copy_file(folder / "broken.aif", folder / "worse.aif");
    open({ folder / "worse.aif", writeLoop("c.aif", "Cy", "third") });
    EXPECT_EQ(names(), (std::vector<std::string> { "a.aif", "c.aif" })) << "selected with another, it goes as well";
    EXPECT_EQ(dialogs.alerts().size(), 3u);
    // Two files were opened together and one was dropped, so the selection shrinks to c.aif and
    // the window shows it as a single file.
    EXPECT_EQ(document->taggingState(), ZTDocument::kOneFileSelected);
}

TEST_F(WindowTest, AFileReadOnlyAsFarAsItGoesIsReportedOnce)
{
    // A WAV file cut short in its sound data: it opens with what is there, and the user is told.
    const fs::path cut = folder / "cut.wav";
    tagtest::writeWAV(cut);
    // Half the length keeps the header whole and cuts into the sound data, so the header promises
    // more than the file holds.
    fs::resize_file(cut, fs::file_size(cut) / 2);
    open({ cut, writeLoop("whole.aif", "Ann", "fine") });
    ASSERT_EQ(names(), (std::vector<std::string> { "cut.wav", "whole.aif" }));
    ASSERT_EQ(dialogs.alerts().size(), 1u);
    EXPECT_EQ(dialogs.alerts()[0].title, "\u201ccut.wav\u201d is damaged");
    EXPECT_NE(dialogs.alerts()[0].message.find("runs past the end of the file"), std::string::npos)
        << dialogs.alerts()[0].message;
    // Selecting the damaged file again must not repeat the warning, so the alert count is checked
    // once more below.
    selectRows({ 0 });
    EXPECT_EQ(document->taggingState(), ZTDocument::kOneFileSelected);
    EXPECT_EQ(dialogs.alerts().size(), 1u) << "told once, when the file is first read";
}

// Files given one by one, as a launch's command line gives them: what none of them could open
// and what was damaged is told once, in one alert that names every file, and the list has the
// keyboard to choose among those that opened.
TEST_F(WindowTest, ManyFilesGivenOneByOneAreOneOpeningWithOneAlert)
{
    controller->showWindow();
    std::vector<fs::path> paths;
    for (int i = 0; i < 41; ++i) {
        // The number is padded to two digits so that sorting by name gives the order of i; without
        // that, "loop 10" would come before "loop 2". The longest name has 11 characters and fits
        // the buffer easily.
        char name[32];
        std::snprintf(name, sizeof name, "loop %02d.%s", i, i % 3 == 2 ? "wav" : "aif");
        paths.push_back(folder / name);
        // Three kinds take turns over 41 files: 14 text files named as loops, 14 AIFF files cut in
        // half, which still open, and 13 WAV files cut so short that they do not open.
        if (i % 3 == 0) {
            std::ofstream(paths.back()) << "notes, not a loop";
        } else if (i % 3 == 1) {
            tagtest::writeAIFF(paths.back(), {});
            fs::resize_file(paths.back(), fs::file_size(paths.back()) / 2);
        } else {
            tagtest::writeWAV(paths.back());
            // A plain PCM WAV file needs at least 44 bytes before its first sample, so at 40 there
            // is no sound left to read. This is a refusal, not mere damage.
            fs::resize_file(paths.back(), 40);
        }
    }
    const fs::path good = writeLoop("whole.aif", "Ann", "fine");
    paths.push_back(good);
    // No events are processed between the calls, so all 42 files are asked for before the event
    // loop gets to deal with any result.
    for (const fs::path& path : paths)
        document->readFromFile(path.string(), "");
    waitForFiles();
    // The alert may come some time after the files are in the list, so it is waited for separately
    // and with the same limit. The extra round of events afterwards gives a second alert the
    // chance to show up and fail the count.
    QElapsedTimer waited;
    waited.start();
    while (dialogs.alerts().empty() && waited.elapsed() < testsupport::kPatience.count())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    uitest::processEvents();
    ASSERT_EQ(dialogs.alerts().size(), 1u) << "one alert for the opening";
    const ui::AlertRequest& alert = dialogs.alerts().front();
    EXPECT_EQ(alert.title, "41 files cannot be opened or are damaged");
    // Checks both directions in one comparison: each of the 41 bad files must be named in the
    // details, and the good one must not be.
    for (const fs::path& path : paths)
        EXPECT_EQ(
            alert.details.find("\u201c" + path.filename().string() + "\u201d: ") != std::string::npos, path != good)
            << path.filename() << " in " << alert.details;
    EXPECT_NE(alert.message.find("\u201cloop 00.aif\u201d: It is not an AIFF or WAV file."), std::string::npos)
        << "the first named in the list's order: " << alert.message;
    // The damaged loops and the whole one are listed and selected; the list has the keyboard.
    EXPECT_EQ(names().size(), 15u);
    EXPECT_EQ(document->currentTaggers().size(), 15u);
    EXPECT_EQ(window->focusWidget(), find<ZTFileListTable>("fileListTable"));
}

// Several damaged files read together make one warning that names each with what is wrong.
TEST_F(WindowTest, SeveralFilesReadOnlyAsFarAsTheyGoMakeOneWarning)
{
    std::vector<fs::path> cut;
    for (const char* name : { "one.wav", "two.wav" }) {
        cut.push_back(folder / name);
        tagtest::writeWAV(cut.back());
        fs::resize_file(cut.back(), fs::file_size(cut.back()) / 2);
    }
    // Both files go through one panel and are read as one selection, which is why a single alert
    // has to cover them.
    open(cut);
    ASSERT_EQ(dialogs.alerts().size(), 1u);
    const ui::AlertRequest& alert = dialogs.alerts()[0];
    EXPECT_EQ(alert.title, "2 files are damaged");
    EXPECT_EQ(alert.style, ui::AlertRequest::Style::Warning);
    for (const char* name : { "\u201cone.wav\u201d: ", "\u201ctwo.wav\u201d: " })
        EXPECT_NE(alert.message.find(name), std::string::npos) << alert.message;
    EXPECT_NE(alert.message.find("runs past the end of the file"), std::string::npos) << alert.message;
    // Looks at the very end of the message, so the closing sentence must come after the part that
    // names the files.
    EXPECT_TRUE(alert.message.ends_with("The rest of the file on disk cannot be read.")) << alert.message;
}

// Reading many files is long work: the sheet counts them and its Cancel stops the reading, which
// leaves the files listed and none selected.
TEST_F(WindowTest, ReadingManyFilesCountsAndCanBeCancelled)
{
    fs::create_directory(folder / "many");
    for (int i = 0; i < 12; ++i)
        tagtest::writeWAV(folder / "many" / ("loop" + std::to_string(i) + ".wav"));
    // With both times at zero, any reading counts as long work, so the sheet comes up even for
    // twelve small files. The setting is static and is put back after the opening, because it
    // would otherwise reach the tests that follow.
    ZTTaggingPresenter::setLongWorkTimes(0.0, 0.0);
    QString count;
    bool cancelShown = false;
    // Cancel as soon as the sheet counts the files being read ("1 of 12"; while the folder is
    // walked it counts the files found so far, and a Cancel then lists only those).
    QTimer poll;
    // The timer runs inside the event loop that open is turning, so the click arrives in the
    // middle of the reading. The window as context ends the connection with it.
    QObject::connect(&poll, &QTimer::timeout, window, [&] {
        // The panel can be missing or hidden, or still be counting the folder walk; each of these
        // means trying again at the next tick.
        auto* sheet = dynamic_cast<ZTProgressSheet*>(list->openPanel());
        if (!sheet || !sheet->isVisible() || !sheet->cancelButton()->isEnabled()
            || !sheet->countField()->text().contains(QStringLiteral(" of 12")))
            return;
        count = sheet->countField()->text();
        cancelShown = sheet->cancelButton()->isVisible();
        // Stopped before the click, so that events run by the cancelling cannot bring the timer
        // back here for a second click.
        poll.stop();
        sheet->cancelButton()->click();
    });
    // An interval of zero fires on every turn of the event loop, which gives the best chance to
    // catch a short reading.
    poll.start(0);
    open({ folder / "many" });
    // Does nothing if the timer has stopped itself; if the sheet was not caught, it keeps the
    // timer from clicking later on.
    poll.stop();
    ZTTaggingPresenter::setLongWorkTimes(-1.0, -1.0);
    EXPECT_TRUE(cancelShown);
    EXPECT_FALSE(count.isEmpty()) << "the sheet counts the files";
    // Cancel stops the reading but not the listing: all twelve files stay, while selection and
    // taggers are emptied together so that the window does not show half a batch.
    EXPECT_EQ(list->files().size(), 12u);
    EXPECT_TRUE(document->currentTaggers().empty());
    EXPECT_TRUE(list->selectedRows().empty());
    EXPECT_EQ(document->taggingState(), ZTDocument::kNoFileSelected);
    EXPECT_FALSE(list->openPanel()->isVisible());
    // Cancelled once, the next files are read in full again.
    selectRows({ 0, 1, 2 });
    EXPECT_EQ(document->currentTaggers().size(), 3u);
}

// Follows the list from empty to one dropped file and back to empty, and checks that the buttons
// keep up at both ends.
TEST_F(WindowTest, WithoutFilesTheListSaysWhatToDoAndItsButtonsAreOff)
{
    window->resize(1280, 760);
    uitest::processEvents();
    EXPECT_TRUE(window->grab().save(uitest::screenshotFolder() + "/tagging-empty-list.png"));
    auto* table = find<ZTFileListTable>("fileListTable");
    EXPECT_EQ(table->emptyHint().toStdString(), "Drop loop files or folders here, or choose File \u203a Open\u2026");
    for (const char* name : { "m_saveButton", "m_saveAllButton", "m_removeFilesButton" })
        EXPECT_FALSE(find<QPushButton>(name)->isEnabled()) << name;

    // A file manager offers Move first: the list takes a copy, so the files stay where they are.
    const fs::path dropped = writeLoop("a.aif", "Ann", "1");
    // The drag events only point to this data, so it has to live until the last of them has been
    // sent.
    QMimeData data;
    data.setUrls({ QUrl::fromLocalFile(QString::fromStdString(dropped.string())) });
    const Qt::DropActions offered = Qt::MoveAction | Qt::CopyAction;
    QDragEnterEvent enter(QPoint(5, 20), offered, &data, Qt::LeftButton, Qt::NoModifier);
    // Sent to the viewport, because that is where a Qt item view receives its drag and drop
    // events.
    QCoreApplication::sendEvent(table->viewport(), &enter);
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
    QDragMoveEvent move(QPoint(5, 20), offered, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(table->viewport(), &move);
    EXPECT_TRUE(move.isAccepted());
    // The action is checked at each stage. A file manager that is told Move at the drop may delete
    // the original, so Copy has to hold to the end.
    EXPECT_EQ(move.dropAction(), Qt::CopyAction);
    QDropEvent drop(QPointF(5, 20), offered, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(table->viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
    // A drop loads through the same folder walk as the open panel, so the list has to be waited
    // for here too.
    waitForFiles();
    EXPECT_EQ(names(), (std::vector<std::string> { "a.aif" }));
    EXPECT_TRUE(fs::exists(dropped));
    // Only a move offered: nothing to take.
    QDragEnterEvent moveOnly(QPoint(5, 20), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(table->viewport(), &moveOnly);
    EXPECT_FALSE(moveOnly.isAccepted());

    // The dropped file is selected on arrival, which is what turns the button on and gives the
    // next action something to remove.
    EXPECT_TRUE(find<QPushButton>("m_removeFilesButton")->isEnabled());
    perform("removeSelectedFiles:", 0);
    EXPECT_TRUE(names().empty());
    for (const char* name : { "m_saveButton", "m_saveAllButton", "m_removeFilesButton" })
        EXPECT_FALSE(find<QPushButton>(name)->isEnabled()) << name;
}

// The tags and the right-hand side stay where they are whatever the file information holds: a
// long date, a long path, one file or several; what does not fit is in the field's tool tip.
TEST_F(WindowTest, TheTagsAndTheInstrumentsStayPutWhateverTheInformationHolds)
{
    foundation::UserDefaults::standardUserDefaults().setString(
        ui::DateFormatter::kStoredFormatKey, "%A, %B %d, %Y at %H:%M:%S");
    // The window is built again so that its date field takes up the format just stored. The
    // fixture's folder and dialogs stay the same.
    TearDown();
    SetUp();
    window->resize(1280, 760);
    window->show();
    // Long enough that the whole path cannot fit the field, which is what would push the
    // neighbouring controls aside.
    const std::string deep = "Studio Sessions Archive 2026/Drum and Percussion Loops Collection/Funk Kits Volume Three";
    fs::create_directories(folder / deep);
    open({ writeLoop("a.aif", "Ann", "1"), writeLoop(deep + "/b.aif", "Bo", "2") });
    // Positions are taken relative to the window, so a shift of any container in between shows up
    // as well. One control stands for the instruments and one for the tags.
    auto place = [&] {
        return std::make_pair(find<QWidget>("categoryTable")->mapTo(window, QPoint()),
            find<QWidget>("authorField")->mapTo(window, QPoint()));
    };
    // With nothing selected the information is empty; this layout is the measure for all the later
    // ones.
    selectRows({});
    const auto none = place();
    selectRows({ 0 });
    EXPECT_EQ(place(), none) << "one file";
    auto* date = find<QLabel>("fileDateModField");
    EXPECT_LE(date->fontMetrics().horizontalAdvance(date->text()), date->contentsRect().width())
        << "a long date is shown whole";
    selectRows({ 1 });
    EXPECT_EQ(place(), none) << "a long path";
    auto* location = find<QLabel>("fileLocationField");
    EXPECT_TRUE(location->text().endsWith("/Funk Kits Volume Three/b.aif")) << location->text().toStdString();
    EXPECT_EQ(location->toolTip(), location->text());
    EXPECT_TRUE(window->grab().save(uitest::screenshotFolder() + "/tagging-tags-long-path.png"));
    selectRows({ 0, 1 });
    EXPECT_EQ(place(), none) << "several files";
    // Several files have no single location, so the tool tip of the file shown before must not
    // linger.
    EXPECT_TRUE(location->toolTip().isEmpty());
    // User defaults are shared beyond this test, and a stored format would change the dates that
    // other tests see.
    foundation::UserDefaults::standardUserDefaults().removeObjectForKey(ui::DateFormatter::kStoredFormatKey);
}

TEST_F(WindowTest, RemovingTheLastRowSelectsTheNewLastRow)
{
    open({ writeLoop("a.aif", "Ann", "1"), writeLoop("b.aif", "Bob", "2"), writeLoop("c.aif", "Cy", "3") });
    selectRows({ 2 });
    perform("removeSelectedFiles:", 0);
    EXPECT_EQ(names(), (std::vector<std::string> { "a.aif", "b.aif" }));
    // Row 2 no longer exists after the removal, so the selection moves to row 1, the new last row,
    // instead of being lost.
    EXPECT_EQ(list->selectedRows(), (std::vector<int> { 1 }));
    EXPECT_EQ(find<NSDrvTextField>("authorField")->text(), "Bob");
    // Taggers are looked up by canonical path. fs::canonical fails for a missing file, so this
    // line also shows that removing an entry leaves the file on disk.
    EXPECT_EQ(document->taggerForFileAtPath(fs::canonical(folder / "c.aif").string()), nullptr);
}

TEST_F(WindowTest, TheWindowFrameIsKeptUnderMainWindowAndComesBackOnTheScreen)
{
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    const std::string key = "NSWindow Frame MainWindow";
    window->show();
    window->move(40, 50);
    window->resize(1000, 700);
    uitest::processEvents();
    // The frame's place (title bar included) and the contents' size.
    EXPECT_EQ(defaults.stringForKey(key), "40 50 1000 700") << "a resize is stored at once";

    // Put back wholly on the screen as far as the window's least size allows: its place where it
    // fits, its size at least its least and no larger than the screen beyond that.
    for (const char* stored : { "40 50 1000 700", "5000 5000 1000 700", "-3000 -40 900 600", "10 20 100 100" }) {
        // Stored before the document is made, since a window takes up its frame while it is being
        // built.
        defaults.setString(key, stored);
        auto other = foundation::make<ZTDocument>();
        other->makeWindowControllers();
        QMainWindow* shown = other->controller()->window();
        const QRect screen = shown->screen()->availableGeometry();
        const QSize wanted = ui::WindowController::frameFromString(stored)->size();
        const QSize least = shown->minimumSize();
        // The order of the two calls matters: the size is first cut to the screen and then raised
        // to the least size, so on a very small screen the least size wins. 100 by 100 therefore
        // becomes the least size.
        EXPECT_EQ(shown->size(), wanted.boundedTo(screen.size()).expandedTo(least)) << stored;
        const QRect frame(shown->pos(), shown->size());
        EXPECT_GE(frame.left(), screen.left()) << stored;
        EXPECT_GE(frame.top(), screen.top()) << stored;
        // The right and bottom edges can be held to the screen only if the least size fits on it.
        // On a smaller one the window has to stick out, and the left and top edges checked above
        // take precedence.
        if (least.width() <= screen.width()) {
            EXPECT_LE(frame.right(), screen.right()) << stored;
        }
        if (least.height() <= screen.height()) {
            EXPECT_LE(frame.bottom(), screen.bottom()) << stored;
        }
        // The exact place can be expected only where the test screen is large enough to hold that
        // frame.
        if (std::string(stored) == "40 50 1000 700" && screen.contains(QRect(40, 50, 1000, 700))) {
            EXPECT_EQ(frame, QRect(40, 50, 1000, 700));
        }
        // Closed and its events run before the next frame is stored, so that this window cannot
        // write over the value meant for the next one.
        other->close();
        uitest::processEvents();
    }
    defaults.setString(key, "damaged");
    auto damaged = foundation::make<ZTDocument>();
    damaged->makeWindowControllers();
    EXPECT_GE(damaged->controller()->window()->width(), 980) << "a damaged frame is ignored";
    damaged->close();
    defaults.removeObjectForKey(key);
}

TEST_F(WindowTest, TransportAndBeatsFieldsShowTheirFormatsAndRefuseWhatTheyCannotTake)
{
    int beeps = 0;
    // The handler counts into a local variable, so the previous one must be put back before the
    // test ends; a later beep would otherwise write to a variable that is gone.
    const auto previous = ui::SystemBeep::setHandler([&] { ++beeps; });
    auto* tempo = find<NSDrvTextField>("tempoField");
    auto* gain = find<NSDrvTextField>("gainField");
    EXPECT_EQ(tempo->text(), "120.000");
    EXPECT_EQ(gain->text(), "0.00") << "zero has a format of its own";
    // The transport takes values once there is a loop to play.
    open({ writeLoop("a.aif", "Ann", "first") });
    selectRows({ 0 });

    type("gainField", "-6");
    EXPECT_EQ(gain->text(), "-6.00");
    // The gain slider moves along the fader's taper.
    EXPECT_FLOAT_EQ(float(find<DoubleClickableDrvSlider>("gainSlider")->doubleValue()), untaperGain(-6.0f));
    auto* gainSlider = find<DoubleClickableDrvSlider>("gainSlider");
    gainSlider->setDoubleValue(untaperGain(3.0f));
    // The signal is sent by hand, as a user's drag would send it, after the value has been set
    // from code.
    emit gainSlider->triggered(gainSlider);
    EXPECT_EQ(gain->text(), "+3.00") << "positive gains show their sign";
    type("tempoField", "97.5");
    EXPECT_EQ(tempo->text(), "97.500");
    EXPECT_DOUBLE_EQ(find<DoubleClickableDrvSlider>("tempoSlider")->doubleValue(), 97.5);

    // Keys the formats cannot take are refused with a beep, one by one.
    auto press = [](QWidget* field, const QString& text) {
        // The event carries text but no key code, and it goes straight to the field, so the checks
        // do not depend on a keyboard layout or on which window is active.
        QKeyEvent event(QEvent::KeyPress, 0, Qt::NoModifier, text);
        QCoreApplication::sendEvent(field, &event);
    };
    const struct {
        QWidget* field;
        const char* typed;
        const char* shown;
    } cases[] = {
        { gain, "x", "+3.00" },
        { tempo, "5", "97.500" }, // a fourth decimal
        { tempo, "-", "97.500" },
    };
    for (const auto& c : cases) {
        auto* field = static_cast<NSDrvTextField*>(c.field);
        field->setFocus();
        // Moves the caret to the end and drops any selection. That makes the "5" a fourth decimal
        // after 97.500; with the text selected it would replace the whole value and be accepted.
        field->end(false);
        const int before = beeps;
        press(field, QString::fromLatin1(c.typed));
        EXPECT_EQ(field->text(), QString::fromLatin1(c.shown)) << c.typed;
        // Exactly one beep more than before, so a key that is refused twice over would fail too.
        EXPECT_EQ(beeps, before + 1) << c.typed;
    }

    auto* beatsField = find<QSpinBox>("numberBeatsField");
    EXPECT_EQ(beatsField->text(), "4");
    beatsField->setFocus();
    // Everything is selected, so an accepted key would replace the 4. The unchanged text shows
    // that the key was refused before it touched the selection.
    beatsField->selectAll();
    for (const char* typed : { "x", "." }) {
        const int before = beeps;
        press(beatsField, QString::fromLatin1(typed));
        EXPECT_EQ(beatsField->text(), "4") << typed;
        EXPECT_EQ(beeps, before + 1) << typed;
    }
    ui::SystemBeep::setHandler(previous);
}

TEST_F(WindowTest, TheDateFieldShowsTheStoredDateFormat)
{
    const fs::path file = writeLoop("a.aif", "Ann", "first");
    // The date is read through the canonical path before the file is opened, so the expected value
    // comes from the disk and not from the program.
    const QDateTime modified = QFileInfo(QString::fromStdString(fs::canonical(file).string())).lastModified();
    open({ file });
    selectRows({ 0 });
    EXPECT_EQ(label("fileDateModField"), ui::DateFormatter().stringForObjectValue(modified));

    foundation::UserDefaults::standardUserDefaults().setString(ui::DateFormatter::kStoredFormatKey, "%Y/%m/%d %H:%M");
    // A new window is needed for the stored format to take effect; the file is then opened again,
    // because the new document starts with an empty list.
    TearDown();
    SetUp();
    open({ file });
    selectRows({ 0 });
    // The expected text is made by Qt's own formatting instead of DateFormatter, so the % codes
    // are checked against something independent.
    EXPECT_EQ(label("fileDateModField"), modified.toString("yyyy/MM/dd HH:mm"));
    foundation::UserDefaults::standardUserDefaults().removeObjectForKey(ui::DateFormatter::kStoredFormatKey);
}

TEST_F(WindowTest, ChoosingTheTransientsTabFocusesItsView)
{
    auto* tabs = find<QTabWidget>("tabs");
    auto* view = new QWidget(tabs->widget(1));
    view->setFocusPolicy(Qt::StrongFocus);
    // The page passes focus on to its proxy, and the strong focus policy lets the view take it.
    // This is how the window finds what to focus without knowing the view itself.
    tabs->widget(1)->setFocusProxy(view);
    tabs->setCurrentIndex(1);
    EXPECT_EQ(window->focusWidget(), view);
    // The tag is the index of the tab to choose: 0 for Tags and 1 for Transients. Going there and
    // back chooses the second tab twice in quick succession.
    perform("changeFocus:", 0);
    EXPECT_EQ(tabs->currentIndex(), 0);
    perform("changeFocus:", 1);
    EXPECT_EQ(tabs->currentIndex(), 1);
    EXPECT_EQ(window->focusWidget(), view);
    // The first choice clears the focus a moment later; chosen again at once, the view keeps it (the
    // events of a tenth of a second run, at least once however late a loaded machine comes to them).
    QElapsedTimer waited;
    waited.start();
    do
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    while (waited.elapsed() < 100);
    EXPECT_EQ(window->focusWidget(), view);
}

TEST_F(WindowTest, BecomingKeyReadsChangedFilesAgainAndResigningStopsThePreview)
{
    const fs::path file = folder / "changing.wav";
    // Starts with one channel and is rewritten with two further down, so the channel text tells
    // which version of the file was read.
    tagtest::writeWAV(file, 1);
    open({ file });
    selectRows({ 0 });
    const QString mono = label("fileChannelsField");
    ASSERT_FALSE(mono.isEmpty());
    ZTTaggerSettings* tagger = document->currentTaggerAtIndex(0);
    ASSERT_NE(tagger, nullptr);
    EXPECT_EQ(MediaManager::sharedMediaManager()->loadWithURLCreateIfEmpty(
                  loop::fileURLOfPath(tagger->fileLocation()), false),
        nullptr)
        << "the shown file's source is its tagger's, out of the media manager's cache";

    // Another program makes it stereo while the window is in the background.
    tagtest::writeWAV(file, 2);
    // Moves the date five seconds on, because a rewrite within the same tick of the file system's
    // clock could leave the date unchanged and hide the change.
    fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(5));
    tagtest::NotificationLog log({ "Stop Transport Notification" });
    QEvent resign(QEvent::WindowDeactivate);
    // The deactivation is sent as an event, so the test does not need a second window or a window
    // manager to take the focus away.
    QCoreApplication::sendEvent(window, &resign);
    EXPECT_EQ(log.count("Stop Transport Notification"), 1u);
    // Moved on again after the window has resigned, so the file is also newer than anything noted
    // at that moment.
    fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(5));
    QEvent become(QEvent::WindowActivate);
    QCoreApplication::sendEvent(window, &become);
    // No events are run in between, so the file must have been read again by the time the
    // activation event returns.
    EXPECT_NE(label("fileChannelsField"), mono);
    // The tagger is asked for anew instead of using the earlier pointer, as reading the file again
    // may have put another one in its place.
    EXPECT_EQ(label("fileChannelsField").toStdString(), document->currentTaggerAtIndex(0)->fileChannels());
    EXPECT_EQ(log.count("Stop Transport Notification"), 1u) << "becoming key plays nothing and stops nothing";
}

} // namespace
