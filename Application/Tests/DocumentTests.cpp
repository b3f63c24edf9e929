// The tagging document: its taggers and selection, batch flags with undo, the comparison of
// several files, and the close prompt answered by a scripted dialog.
#include <gtest/gtest.h>

#include <stdexcept>

#include <QMainWindow>

#include "Application/Tests/NotificationLog.h"
#include "Application/Tests/TaggingFixtures.h"
#include "Application/ZTBatchComparison.h"
#include "Application/ZTDocument.h"
#include "Application/ZTMainController.h"
#include "Application/ZTNotifications.h"
#include "Application/ZTTaggerSettings.h"
#include "TestSupport/TemporaryDirectory.h"
#include "UI/Dialogs/ScriptedDialogService.h"
#include "UI/Documents/WindowController.h"
#include "UI/Events/MenuItem.h"
#include "UI/Tests/ApplicationEnvironment.h"

namespace {

using foundation::Ref;
using tagtest::NotificationLog;

// Each test gets a fresh document and its own temporary folder. openFiles writes tagged AIFF files
// there and keeps their taggers, and compare runs the batch comparison over the current selection.
// Calls to processEvents end a turn of the event loop, which is what separates one undo step from
// the next.
class DocumentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZTMainController::initialize();
        document = foundation::make<ZTDocument>();
    }
    void TearDown() override
    {
        // The save handler is static and may hold references to a test's locals, so it has to go
        // even when a test stopped early at a failed assertion.
        ZTDocument::setSaveAllChanges({});
        taggers.clear();
        document = nullptr;
        uitest::processEvents();
    }

    // Taggers of n files that share every tag.
    void openFiles(int n)
    {
        tagtest::Tags tags;
        tags.information = { "Loop", "Ann", "(c) Ann", "same" };
        tags.key = 48;
        tags.genre = "Rock/Blues";
        tags.category = "Drums";
        tags.instrument = "Kick";
        for (int i = 0; i < n; ++i) {
            // Both extensions get used: loop0.aiff, loop1.aif, loop2.aiff.
            const auto path = folder / ("loop" + std::to_string(i) + (i % 2 ? ".aif" : ".aiff"));
            tagtest::writeAIFF(path, tags);
            taggers.push_back(tagtest::tagger(*document, path));
        }
        // Ends the turn here, so that edits a test makes next do not share it with the opening.
        uitest::processEvents();
    }
    std::vector<ZTTaggerSettings*> selected() const { return document->currentTaggers(); }
    void compare() { ZTBatchComparison::setBatchFromSettings(*document, selected()); }

    testsupport::TemporaryDirectory folder;
    Ref<ZTDocument> document;
    // In the order of opening, so taggers[i] belongs to file i until a test erases one.
    std::vector<Ref<ZTTaggerSettings>> taggers;
};

TEST_F(DocumentTest, KeepsTaggersByPathWithTheSelectionInOrder)
{
    openFiles(3);
    ASSERT_EQ(document->allTaggers().size(), 3u);
    ASSERT_EQ(document->currentTaggers().size(), 3u);
    EXPECT_EQ(document->currentTaggerAtIndex(0), taggers[0].get()) << "the first file made is the first";
    // One past the last index gives null, not a failure.
    EXPECT_EQ(document->currentTaggerAtIndex(3), nullptr);
    EXPECT_EQ(document->currentAudioSources().size(), 3u);

    document->clearCurrentTaggers();
    EXPECT_TRUE(document->currentTaggers().empty());
    EXPECT_EQ(document->allTaggers().size(), 3u) << "deselected taggers keep their edits";
    EXPECT_TRUE(document->selectTaggerForFileAtPath(taggers[2]->fileLocation()));
    // A path without a tagger is refused, and the selection stays at the one file chosen above.
    EXPECT_FALSE(document->selectTaggerForFileAtPath((folder / "none.aif").string()));
    EXPECT_EQ(document->currentTaggerForFileAtPath(taggers[2]->fileLocation()), taggers[2].get());
    // This file is still in the document but no longer selected, and the lookup covers the
    // selection alone.
    EXPECT_EQ(document->currentTaggerForFileAtPath(taggers[1]->fileLocation()), nullptr);

    EXPECT_EQ(document->displayName(), "Tessaryn Loop Utility");
    EXPECT_FALSE(document->validateMenuItem(ui::MenuItem("saveDocumentAs:")));
    // Saving is offered even though nothing is edited yet, as the check below shows.
    EXPECT_TRUE(document->validateMenuItem(ui::MenuItem("saveDocument:")));
    EXPECT_FALSE(document->isDocumentEdited());
    document->makeWindowControllers();
    QMainWindow* window = document->controller()->window();
    // Qt keeps the [*] placeholder in the title and shows the modified mark in its place.
    EXPECT_EQ(window->windowTitle().toStdString(), "Tessaryn Loop Utility[*]");
    // Only taggers[2] is selected by now, so this edit shows that deselected files count too.
    taggers[1]->setAuthor("Edited");
    EXPECT_TRUE(document->isDocumentEdited()) << "any tagger, selected or not";
    EXPECT_TRUE(window->isWindowModified());
    uitest::processEvents();
    document->undoManager()->undo();
    EXPECT_FALSE(window->isWindowModified());
    document->controller()->close();
}

// Undo steps follow a file a save moved, also onto a file that had steps of its own, and leave
// with the file when it leaves the document; a tagger released at rest takes none of them.
TEST_F(DocumentTest, UndoStepsFollowAMovedFileAndLeaveWithIt)
{
    openFiles(2);
    // Copied as strings because the first tagger is released further down while its path is still
    // needed.
    const std::string a = taggers[0]->fileLocation();
    const std::string b = taggers[1]->fileLocation();
    taggers[0]->setAuthor("From A");
    uitest::processEvents();
    taggers[1]->setComment("On B");
    uitest::processEvents();
    ASSERT_EQ(document->undoManager()->undoCount(), 2u);

    // A's file was saved over B's, and B's tagger reads what it holds now: both files' steps
    // reach the tagger of B.
    document->fileDidMove(a, b);
    // Stands in for reading the file again: with registration off the new author is no third step,
    // and the count below stays at 2.
    document->undoManager()->disableUndoRegistration();
    taggers[1]->setAuthor("From A");
    document->undoManager()->enableUndoRegistration();
    EXPECT_EQ(document->keyForFile(b)->path(), b);
    document->removeUnreadTagger(a);
    // From here on taggers[0] is the tagger of B.
    taggers.erase(taggers.begin());
    uitest::processEvents();
    EXPECT_EQ(document->undoManager()->undoCount(), 2u) << "a tagger leaving at rest takes no step";
    // Steps come back newest first: the comment "On B" returns to "same", then the author "From A"
    // returns to "Ann", both on B's tagger.
    document->undoManager()->undo();
    EXPECT_EQ(taggers[0]->comment(), "same");
    document->undoManager()->undo();
    EXPECT_EQ(taggers[0]->author(), "Ann") << "A's step, taken back on the file it went to";
    document->undoManager()->redo();
    EXPECT_EQ(taggers[0]->author(), "From A");

    // After two undos and one redo, the author step waits to be undone and the comment step to be
    // redone, so both checks below have something to lose.
    document->removeTaggerForFileAtPath(b);
    EXPECT_FALSE(document->undoManager()->canUndo()) << "the file left the document, and both files' steps";
    EXPECT_FALSE(document->undoManager()->canRedo());
}

TEST_F(DocumentTest, BatchFlagsUndoAndAnnounceAndRefuseTagsOutsideTheirRange)
{
    NotificationLog log({ ZTBatchSettingChangedNotification });
    document->setShouldBatchModify(true, ZTDocument::kBatchAuthor);
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(*log.entries[0].userInfoValue<bool>("State"), true);
    EXPECT_EQ(*log.entries[0].userInfoValue<int>("Tag"), 2);
    EXPECT_TRUE(document->shouldBatchModifyTag(2));
    // Closes the undo step before it is taken back.
    uitest::processEvents();

    document->undoManager()->undo();
    EXPECT_FALSE(document->shouldBatchModifyTag(2));
    ASSERT_EQ(log.entries.size(), 2u) << "undo restores the flag through the notification";
    EXPECT_EQ(*log.entries[1].userInfoValue<bool>("State"), false);
    document->undoManager()->redo();
    EXPECT_TRUE(document->shouldBatchModifyTag(2));

    // Drops the entries of the redo, so that the next check sees only what setting all flags
    // posts.
    log.clear();
    document->setShouldBatchModify(true, ZTDocument::kBatchAll);
    EXPECT_TRUE(log.entries.empty()) << "all flags at once: no notification";
    EXPECT_EQ(document->batchSettings(), std::vector<bool>(21, true));
    uitest::processEvents();
    // Taken after the turn has ended, so the step for setting all flags is already counted.
    const std::size_t steps = document->undoManager()->undoCount();
    // Valid tags run from 2 to 22, one for each of the 21 flags; 1 and 23 lie just outside either
    // end. Every flag is on and the call passes false, so a stray write would show in the
    // comparison below.
    for (const int tag : { 1, -1, 23, 100, 1 << 20 }) {
        document->setShouldBatchModify(false, tag);
        EXPECT_FALSE(document->shouldBatchModifyTag(tag)) << tag;
    }
    uitest::processEvents();
    EXPECT_TRUE(log.entries.empty());
    EXPECT_EQ(document->undoManager()->undoCount(), steps);
    EXPECT_EQ(document->batchSettings(), std::vector<bool>(21, true)) << "refused tags touch no flag";

    // One flag short: the array is refused as a whole, and not applied to the first 20 tags.
    document->setBatchSettingsFromArray(std::vector<bool>(20, false));
    EXPECT_EQ(document->batchSettings(), std::vector<bool>(21, true)) << "20 flags are ignored";
    std::vector<bool> flags(21, false);
    // The last flag belongs to the last tag: index 20 is tag 22, an offset of 2.
    flags[20] = true;
    document->setBatchSettingsFromArray(flags);
    EXPECT_EQ(document->batchSettings(), flags);
    EXPECT_TRUE(document->shouldBatchModifyTag(22));
}

TEST_F(DocumentTest, ComparingFilesClearsTheFlagsOfTagsTheyDoNotShare)
{
    openFiles(3);
    // Comment differs in the second file, beats and instrument in the third, so three tags are not
    // shared and the rest still are.
    taggers[1]->setComment("other");
    taggers[2]->setNumberOfBeats(8);
    taggers[2]->setInstrument("Snare");
    uitest::processEvents();
    const std::size_t steps = document->undoManager()->undoCount();
    // Made after the edits and just before the comparison, so it holds only what the comparison
    // posts.
    NotificationLog log({ ZTBatchSettingChangedNotification });
    compare();
    EXPECT_TRUE(document->shouldBatchModifyTag(ZTDocument::kBatchAuthor));
    EXPECT_FALSE(document->shouldBatchModifyTag(ZTDocument::kBatchComment));
    EXPECT_FALSE(document->shouldBatchModifyTag(ZTDocument::kBatchNumberOfBeats));
    EXPECT_FALSE(document->shouldBatchModifyTag(ZTDocument::kBatchInstrument));
    for (const int tag : { 3, 5, 6, 7, 9, 21 })
        EXPECT_TRUE(document->shouldBatchModifyTag(tag)) << tag;
    // The flags that come on, such as the author's, add no entry; only the three going off do.
    EXPECT_EQ(log.entries.size(), 3u) << "each cleared flag is announced to the window";
    uitest::processEvents();
    EXPECT_EQ(document->undoManager()->undoCount(), steps) << "the comparison registers no undo";
}

TEST_F(DocumentTest, DescriptorPairsAreSharedUnlessSomeFileDiffers)
{
    // These are the numbers of word pairs. setValue takes the side first and the pair second: 1
    // picks one word and -1 its opposite, so for pair 1 they give "Part" and "Fill".
    const int dry = 3, dark = 5, fill = 1, electric = 2;
    openFiles(2);
    taggers[0]->setValue(1, dry); // "Dry" on one, no word of the pair on the other
    taggers[0]->setValue(-1, dark); // "Dark" on both
    taggers[1]->setValue(-1, dark);
    taggers[0]->setValue(1, fill); // "Part" against "Fill"
    taggers[1]->setValue(-1, fill);
    compare();
    // A word on one file and none on the other counts as a difference, just like two opposite
    // words.
    EXPECT_FALSE(document->shouldBatchModifyTag(ZTDocument::kBatchFirstStyle + dry));
    EXPECT_TRUE(document->shouldBatchModifyTag(ZTDocument::kBatchFirstStyle + dark));
    EXPECT_FALSE(document->shouldBatchModifyTag(ZTDocument::kBatchFirstStyle + fill));
    EXPECT_TRUE(document->shouldBatchModifyTag(ZTDocument::kBatchFirstStyle + electric)) << "used by no file";
    // The first file has Dry, Dark and Part, the second Dark and Fill: four words in the union,
    // and only Dark in both.
    const auto all = ZTBatchComparison::descriptorUnion(selected());
    const auto shared = ZTBatchComparison::descriptorIntersection(selected());
    EXPECT_EQ(all, (std::set<std::string> { "Part", "Fill", "Dry", "Dark" }));
    EXPECT_EQ(shared, (std::set<std::string> { "Dark" }));

    taggers[1]->setValue(1, dry);
    // Turns every flag off first, so a flag that is on afterwards can only come from the second
    // comparison.
    document->setShouldBatchModify(false, ZTDocument::kBatchAll);
    compare();
    EXPECT_TRUE(document->shouldBatchModifyTag(ZTDocument::kBatchFirstStyle + dry)) << "both Dry";
}

TEST_F(DocumentTest, ComparingNoFilesChangesNothing)
{
    compare();
    EXPECT_EQ(document->batchSettings(), std::vector<bool>(21, false));
    // Registration left off here would keep later edits out of undo.
    EXPECT_TRUE(document->undoManager()->isUndoRegistrationEnabled());
}

// How a close prompt ended, the saver's answer, and whether the document may close.
struct CloseCase {
    const char* name;
    int answer;
    // kFails returns false and kThrows raises; kLeavesEdits reports success but leaves the taggers
    // edited, which must still keep the document open. kNone installs no handler at all.
    enum { kNone, kSaves, kFails, kThrows, kLeavesEdits } saver;
    bool shouldClose;
};

TEST_F(DocumentTest, TheClosePromptSavesDiscardsOrCancelsAndAFailedSaveKeepsTheDocument)
{
    // In the first two rows the saver contradicts the expected result: were it called, cancel
    // would lose the edits and "don't save" would be refused.
    const CloseCase cases[] = {
        { "cancel", ui::kAlertOtherReturn, CloseCase::kSaves, false },
        { "don't save", ui::kAlertAlternateReturn, CloseCase::kFails, true },
        { "save", ui::kAlertDefaultReturn, CloseCase::kSaves, true },
        { "save fails", ui::kAlertDefaultReturn, CloseCase::kFails, false },
        { "save raises", ui::kAlertDefaultReturn, CloseCase::kThrows, false },
        { "a file stays edited", ui::kAlertDefaultReturn, CloseCase::kLeavesEdits, false },
        { "no save controller", ui::kAlertDefaultReturn, CloseCase::kNone, false },
    };
    openFiles(2);
    for (const CloseCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The text differs in each case, so the author really changes and the document is edited
        // before every prompt.
        taggers[0]->setAuthor(std::string("edit ") + c.name);
        bool savingSeen = false;
        switch (c.saver) {
        case CloseCase::kNone:
            ZTDocument::setSaveAllChanges({});
            break;
        default:
            ZTDocument::setSaveAllChanges([&, kind = c.saver](ZTDocument& saved) {
                // Read inside the handler because the flag is down again once the prompt has
                // ended.
                savingSeen = ZTDocument::isSavingAtClose();
                if (kind == CloseCase::kThrows)
                    throw std::runtime_error("disk full");
                if (kind == CloseCase::kSaves)
                    for (ZTTaggerSettings* tagger : saved.allTaggers())
                        tagger->updateChangeCount(ZTTaggerSettings::kChangeCleared);
                return kind != CloseCase::kFails;
            });
        }
        // A new service for each case, so its alert count starts at zero.
        ui::ScriptedDialogService dialogs;
        dialogs.answerAlert(c.answer);
        std::optional<bool> answer;
        document->canCloseDocument([&](bool shouldClose) { answer = shouldClose; });
        // Tests that no answer has come yet, not that the answer is false; the optional keeps the
        // two apart.
        EXPECT_FALSE(answer) << "the sheet answers later";
        uitest::processEvents();
        ASSERT_TRUE(answer);
        EXPECT_EQ(*answer, c.shouldClose);
        ASSERT_EQ(dialogs.alerts().size(), 1u);
        EXPECT_EQ(dialogs.alerts()[0].defaultButton, "Save All");
        EXPECT_EQ(dialogs.alerts()[0].otherButton, "Cancel");
        if (c.answer == ui::kAlertDefaultReturn && c.saver != CloseCase::kNone) {
            EXPECT_TRUE(savingSeen) << "saving at close is flagged while the save runs";
        }
        EXPECT_FALSE(ZTDocument::isSavingAtClose());
        // Only the "save" row ends unedited. "Don't save" lets the document close with its edits
        // still marked.
        EXPECT_EQ(document->isDocumentEdited(), c.saver != CloseCase::kSaves || c.answer != ui::kAlertDefaultReturn);
    }

    // The last cases left edits behind; with them the next request would prompt again.
    for (ZTTaggerSettings* tagger : document->allTaggers())
        tagger->updateChangeCount(ZTTaggerSettings::kChangeCleared);
    ui::ScriptedDialogService dialogs;
    std::optional<bool> answer;
    document->canCloseDocument([&](bool shouldClose) { answer = shouldClose; });
    // No events are processed in between, so the answer must come within the call itself.
    EXPECT_EQ(answer, true) << "nothing edited: closes at once";
    EXPECT_TRUE(dialogs.alerts().empty());
}

TEST_F(DocumentTest, ReadingAFileHandsItToTheFileList)
{
    std::vector<std::string> read;
    // The reader only notes the path, so no such file has to exist.
    document->setFileReader([&read](const std::string& path) { read.push_back(path); });
    EXPECT_TRUE(document->readFromFile("/loops/a.aif", "AIFF"));
    EXPECT_EQ(read, std::vector<std::string> { "/loops/a.aif" });
}

} // namespace
