// The tagging window's rules that need no window: reading folders (links that loop, one file
// under two names), which menu items are enabled, the ASCII-only tag texts, the tempo a number
// of beats must give, moving through the list, drops, pop-up items from titles and the
// display path of a file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include <QComboBox>
#include <QLabel>
#include <QLocale>

#include "Application/Tests/TaggingFixtures.h"
#include "Application/ZTASCIIOnlyFormatter.h"
#include "Application/ZTAdditions.h"
#include "Application/ZTFileList.h"
#include "Application/ZTFolderExpansion.h"
#include "Application/ZTMainController.h"
#include "Application/ZTMenuValidation.h"
#include "Application/ZTMetalView.h"
#include "Application/ZTProgressSheet.h"
#include "Application/ZTUIController.h"
#include "TestSupport/TemporaryDirectory.h"
#include "UI/Dialogs/ScriptedDialogService.h"
#include "UI/Tests/ApplicationEnvironment.h"

namespace {

namespace fs = std::filesystem;

// The canonical path resolves links, so the expectations hold even where the temporary folder
// itself lies behind one. The path must exist: this overload throws for a missing file.
std::string canonicalName(const fs::path& path) { return fs::canonical(path).string(); }

// The vectors are compared element by element, so the test fixes the order of the listing as well
// as its content. The files of Drums come before the one in Kicks; a plain byte sort would put
// Kicks first, because "K" sorts below "a".
TEST(FolderExpansion, WalksFoldersOnceEachAndListsEachFileOnceByItsCanonicalPath)
{
    testsupport::TemporaryDirectory root;
    fs::create_directories(root / "Drums" / "Kicks");
    tagtest::writeAIFF(root / "Drums" / "a.aif", {});
    tagtest::writeAIFF(root / "Drums" / "Kicks" / "b.aiff", {});
    tagtest::writeWAV(root / "Drums" / "c.wav");
    std::ofstream(root / "Drums" / "notes.txt") << "not a loop";
    // A link back to a parent folder would walk for ever; a second name of a file is one file.
    fs::create_directory_symlink(root / "Drums", root / "Drums" / "Kicks" / "again");
    fs::create_symlink(root / "Drums" / "a.aif", root / "Drums" / "alias.aif");

    // The file is given a second time beside its folder, so it is reached three ways: by the walk,
    // by the alias and by name. It is one entry in loopFiles but three in workingList: 2 folders +
    // 3 loops + 1 alias + 1 repeat = 7. The looping link adds nothing.
    const auto result = ZTFolderExpansion::expand({ (root / "Drums").string(), (root / "Drums" / "a.aif").string() });
    const std::vector<std::string> expected { canonicalName(root / "Drums" / "a.aif"),
        canonicalName(root / "Drums" / "c.wav"), canonicalName(root / "Drums" / "Kicks" / "b.aiff") };
    EXPECT_EQ(result.loopFiles, expected);
    // Both folders, the files, the alias and the file given again; not the text file.
    EXPECT_EQ(result.workingList.size(), 7u);

    // The flag is set before the call, so a cancelled listing gives back no files even though the
    // folder holds three loops.
    std::atomic<bool> cancel { true };
    EXPECT_TRUE(ZTFolderExpansion::expand({ (root / "Drums").string() }, {}, &cancel).loopFiles.empty());
    // A path that does not exist gives an empty result; an exception here would fail the test.
    EXPECT_TRUE(ZTFolderExpansion::expand({ (root / "missing").string() }).loopFiles.empty());
}

// What saves killed part-way left beside the loops listed goes with the listing, once per folder
// for all of its loops; what is not theirs stays.
TEST(FolderExpansion, ListingRemovesWhatKilledSavesOfItsLoopsLeftAndNothingElse)
{
    testsupport::TemporaryDirectory root;
    fs::create_directories(root / "Sub");
    for (const char* loop : { "a.aif", "b.aif", "Sub/c.aif" })
        tagtest::writeAIFF(root / loop, {});
    // A save killed on a file system without unnamed files leaves its hidden file beside the loop.
    const std::vector<fs::path> killed { root / ".a.aif.saving-Killed", root / ".b.aif.saving-Killd2",
        root / "Sub" / ".c.aif.saving-Killd3" };
    // Each name misses the pattern in one way: the first has a six-character ending but belongs to
    // no listed loop, the second ends in seven characters, and the third has another word before
    // the dash. Loosening any part of the match would delete one of them.
    const std::vector<fs::path> others { root / ".notes.txt.saving-Others", root / ".a.aif.saving-toolong",
        root / ".a.aif.recording-Killed" };
    for (const fs::path& file : killed)
        std::ofstream(file) << "half a loop";
    for (const fs::path& file : others)
        std::ofstream(file) << "not a killed save of a loop listed";

    const auto result = ZTFolderExpansion::expand({ root.path().string() });
    // Three and no more: the hidden files beside the loops are not listed as loops themselves.
    EXPECT_EQ(result.loopFiles.size(), 3u);
    // Only the top folder was given, so the leftover in Sub goes because the walk cleans each
    // folder in which it lists loops.
    for (const fs::path& file : killed)
        EXPECT_FALSE(fs::exists(file)) << file;
    for (const fs::path& file : others)
        EXPECT_TRUE(fs::exists(file)) << file;
}

// Listing a folder of 5,000 loops counts the loop files found, never the folder itself: 5,000
// found in the end, and at no point more files than there are.
TEST(FolderExpansion, TheListingCountsTheLoopFilesFoundExactly)
{
    ZTMainController::initialize();
    testsupport::TemporaryDirectory root;
    const fs::path folder = root / "Loops";
    fs::create_directories(folder / "Empty");
    constexpr std::size_t kLoops = 5000;
    // The header says AIFF: that is all a listing reads.
    const std::string header("FORM\0\0\0\4AIFF", 12);
    // Each stream is a temporary that closes at the end of its statement, so 5,000 files never
    // need more than one open handle here.
    for (std::size_t i = 0; i < kLoops; ++i)
        std::ofstream(folder / ("loop " + std::to_string(i) + ".aif"), std::ios::binary) << header;
    std::ofstream(folder / "notes.txt") << "not a loop";
    // The greatest count is kept beside the last one, since a count that ran too high and was
    // corrected at the end would pass a check of the last alone.
    std::size_t most = 0, last = 0, calls = 0;
    const auto result
        = ZTFolderExpansion::expand({ folder.string() }, [&](const std::string&, std::size_t, std::size_t found) {
              most = std::max(most, found);
              last = found;
              ++calls;
          });
    EXPECT_EQ(result.loopFiles.size(), kLoops);
    EXPECT_EQ(most, kLoops);
    EXPECT_EQ(last, kLoops);
    // The listing reports paths that are no loops too: Loops, Empty and notes.txt make 5,000 + 3 =
    // 5,003 calls, while the count found stays at 5,000.
    EXPECT_EQ(calls, kLoops + 3) << "each path once: the two folders, the loops and the notes";

    // A total of 0 stands for a total not yet known, so the sheet shows a running count. The
    // expected number goes through QLocale because its digit grouping depends on the locale.
    ZTProgressSheet sheet(nullptr, QStringLiteral("openPanel"));
    sheet.setProgress(last, 0);
    EXPECT_EQ(sheet.countField()->text(), QLocale().toString(5000) + QStringLiteral(" found so far"));
}

// The states are filled by position, so a change in the order of State's members changes the
// meaning of every row below without an error wherever the types still convert.
TEST(MenuValidation, FollowsTheWindowsState)
{
    using State = ZTMenuValidation::State;
    State none;
    State one { 1, false, false, 1, 2, 5, 50 };
    State oneEdited { 1, true, true, 3, 0, 5, 1 };
    State several { 2, false, true, 3, 4, 5, 99 };
    // A selected file missing in the list is shown as none; its edits are still saved.
    State missingEdited { 0, true, true, 3, 0, 5, 50 };
    // Rows come in pairs that differ in what decides. Save All is off for "one" and on with no
    // file selected, as long as the third value is true. Selecting a division is on where the
    // fifth value is 2 and off where it is 0. Changing the sensitivity is off for tag -1 where the
    // last value is 1, and on for tag 5 where it is 50.
    const struct {
        const char* action;
        int tag;
        State state;
        bool enabled;
    } cases[] = {
        { "saveChanges:", 0, none, false },
        { "saveChanges:", 0, one, false },
        { "saveChanges:", 0, oneEdited, true },
        { "revertDocumentToSaved:", 0, oneEdited, true },
        { "saveChanges:", 0, missingEdited, true },
        { "saveDocumentAs:", 0, missingEdited, true },
        { "revertDocumentToSaved:", 0, missingEdited, false },
        { "saveAllChanges:", 0, several, true },
        { "saveAllChanges:", 0, one, false },
        { "saveAllChanges:", 0, State { 0, false, true, 3, 0, 5, 50 }, true },
        { "previousFile:", 0, one, false },
        { "nextFile:", 0, oneEdited, true },
        { "removeSelectedFiles:", 0, none, false },
        { "removeSelectedFiles:", 0, one, true },
        { "selectNextTransientDivision:", 0, one, true },
        { "selectNextTransientDivision:", 0, several, false },
        { "selectPreviousTransientDivision:", 0, oneEdited, false },
        { "selectPreviousTransientDivision:", 0, one, true },
        { "changeTransientSensitivity:", -1, oneEdited, false },
        { "changeTransientSensitivity:", 5, one, true },
        { "changeTransientSensitivity:", 1, several, false },
        { "changeBatchAll:", 1, several, true },
        { "changeBatchAll:", 1, one, false },
        { "changeKey:", 48, none, true },
    };
    for (const auto& entry : cases)
        EXPECT_EQ(ZTMenuValidation::isEnabled(entry.action, entry.tag, entry.state), entry.enabled)
            << entry.action << " " << entry.tag << " state " << entry.state.taggingState;
}

TEST(ASCIIOnlyFormatter, RefusesWhatIsNotPrintableASCIIWithAnAlert)
{
    ZTMainController::initialize();
    // The formatter is never handed this service, so it has to exist before the first refusal for
    // the alerts to be collected in it.
    ui::ScriptedDialogService dialogs;
    const auto formatter = foundation::make<ZTASCIIOnlyFormatter>();
    // The edges are what matter: "~" is the last printable character, and the one after it, 0x7F,
    // is still ASCII but a control character, so a test for codes below 128 would let it in. The
    // zero is appended as a QChar because a literal would end there.
    const struct {
        QString text;
        bool valid;
    } cases[] = { { "Beat 120 ~ (c) 2026", true }, { "", true }, { QString::fromUtf8("Caf\u00e9"), false },
        { "tab\there", false }, { QString("bell") + QChar(7), false }, { QString("nul") + QChar(0), false },
        { QString("del") + QChar(0x7F), false } };
    std::size_t alerts = 0;
    // Each text is asked about twice, on commit and while typing, and each refusal raises its own
    // alert. Five refused texts therefore give 5 × 2 = 10. The second call also shows that both
    // output pointers may be null.
    for (const auto& entry : cases) {
        QVariant value;
        QString error;
        EXPECT_EQ(formatter->getObjectValue(&value, entry.text, &error), entry.valid) << entry.text.toStdString();
        EXPECT_EQ(formatter->isPartialStringValid(entry.text, nullptr, nullptr), entry.valid);
        if (entry.valid) {
            EXPECT_EQ(value.toString(), entry.text);
        } else {
            EXPECT_FALSE(error.isEmpty());
            alerts += 2;
        }
    }
    uitest::processEvents();
    // This has to stop the test when it fails, because front() on an empty list is undefined.
    ASSERT_EQ(dialogs.alerts().size(), alerts) << "each refusal explains itself";
    EXPECT_EQ(dialogs.alerts().front().title, "Only plain ASCII text can be used here");
    EXPECT_EQ(dialogs.alerts().front().style, ui::AlertRequest::Style::Warning);
    EXPECT_EQ(dialogs.alerts().front().message,
        "Tags take letters, digits and punctuation without accents (ASCII, no control characters).");
    // Filtering drops the characters refused and keeps the rest in order: the accented letter and
    // the tab go, the "!" after them stays.
    EXPECT_EQ(ZTASCIIOnlyFormatter::acceptedCharacters(QString::fromUtf8("Caf\u00e9\t!")), "Caf!");
    // A value that is no string gives an empty text, not "3".
    EXPECT_EQ(formatter->stringForObjectValue(QVariant(3)), QString());
}

// The tempo is beats × 60 / seconds, with both limits included: over 2 s, 1 beat gives 30 and 10
// beats give 300, while 0.99666 gives about 29.9 and 10.01 gives 300.3. Comparisons with NaN are
// false, so a check that only rejects values below 30 or above 300 would accept it.
TEST(NumberOfBeats, MustGiveATempoFrom30To300OverAFiniteLength)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double beats;
        double seconds;
        bool accepted;
    } cases[] = { { 1.0, 2.0, true }, { 10.0, 2.0, true }, { 0.99666, 2.0, false }, { 10.01, 2.0, false },
        { 4.0, 2.0, true }, { nan, 2.0, false }, { inf, 2.0, false }, { 4.0, 0.0, false }, { 4.0, nan, false },
        { 4.0, -2.0, false } };
    for (const auto& entry : cases)
        EXPECT_EQ(ZTUIController::isAcceptableNumberOfBeats(entry.beats, entry.seconds), entry.accepted)
            << entry.beats << " beats over " << entry.seconds << " s";
}

TEST(FileListRules, MovesWrapAndDropsLandBetweenRows)
{
    EXPECT_EQ(ZTFileList::previousRow(0, 3), 2);
    // Row -1 means no selection: going back starts at the last row and going forward at the first.
    // Plain wrapping, (-1 - 1 + 3) % 3, would give 1 here, so this case needs its own rule.
    EXPECT_EQ(ZTFileList::previousRow(-1, 3), 2);
    EXPECT_EQ(ZTFileList::previousRow(2, 3), 1);
    EXPECT_EQ(ZTFileList::nextRow(2, 3), 0);
    EXPECT_EQ(ZTFileList::nextRow(-1, 3), 0);
    // An empty list has no row to move to and answers -1; taking a remainder by its count would
    // divide by zero.
    EXPECT_EQ(ZTFileList::nextRow(0, 0), -1);

    testsupport::TemporaryDirectory folder;
    tagtest::writeAIFF(folder / "a.aif", {});
    std::ofstream(folder / "b.txt") << "text";
    const std::string loop = (folder / "a.aif").string();
    const std::string text = (folder / "b.txt").string();
    // The flags after the paths say whether the drop is onto a row and whether the list is empty.
    // One loop among the paths is enough to accept a drop, and a drop without paths is refused
    // even by an empty list.
    EXPECT_TRUE(ZTFileList::validateDrop({ loop }, false, false));
    EXPECT_FALSE(ZTFileList::validateDrop({ loop }, true, false)) << "onto a row of a list with files";
    EXPECT_TRUE(ZTFileList::validateDrop({ loop }, true, true)) << "anywhere into an empty list";
    EXPECT_TRUE(ZTFileList::validateDrop({ folder.path().string() }, false, false));
    EXPECT_FALSE(ZTFileList::validateDrop({ text }, false, false));
    EXPECT_TRUE(ZTFileList::validateDrop({ text, loop }, false, false));
    EXPECT_FALSE(ZTFileList::validateDrop({}, false, true));
}

TEST(Additions, ItemsFromTitlesAreTaggedByTheirPlaces)
{
    using Item = ZTAdditions::TitleItem;
    QComboBox button;
    // In a flat list the tag is the place plus one, so "Rock" in row 0 has tag 1. In the nested
    // list below, the tags start at 0 and here equal the rows, so a tag cannot be used as a row
    // index without knowing which form filled the box.
    ZTAdditions::addItemsWithTitles(button, { Item { "Rock" }, Item { "Pop" }, Item { "Jazz" } });
    ASSERT_EQ(button.count(), 3);
    EXPECT_EQ(button.itemData(0).toInt(), 1);
    EXPECT_EQ(button.itemData(2).toInt(), 3);
    QComboBox nested;
    ZTAdditions::addItemsWithTitles(nested,
        { Item { std::vector<Item> { Item { "None" } } }, Item { std::vector<Item> { Item { "A" }, Item { "B" } } } });
    ASSERT_EQ(nested.count(), 3);
    EXPECT_EQ(nested.itemData(0).toInt(), 0) << "a one-title list at place 0";
    EXPECT_EQ(nested.itemData(1).toInt(), 1);
    EXPECT_EQ(nested.itemData(2).toInt(), 2);
    // Case is ignored: by character code "B" (66) would come before "a" (97), and this would be
    // false.
    EXPECT_TRUE(ZTAdditions::compareFileDict("apple", "Banana"));
    EXPECT_FALSE(ZTAdditions::compareFileDict("banana", "Apple"));
}

TEST(WindowViews, MetalColumnsAndDisplayPaths)
{
    // A column starts every 545 pixels while there is width left to cover: 1000 needs a second
    // one, but at exactly 545 it would begin at the right edge and show nothing.
    EXPECT_EQ(ZTMetalView::columnOrigins(1000), (std::vector<int> { 0, 545 }));
    EXPECT_EQ(ZTMetalView::columnOrigins(545), (std::vector<int> { 0 }));
    ZTMainController::initialize();
    // Paths read with "/" as everywhere else on this system, never in colon form or URL-encoded.
    EXPECT_EQ(ZTUIController::macPathFromUnixPath("/home/ann/Loops/Beat.aif"), "/home/ann/Loops/Beat.aif");
    // The spaces and the "%" would show any URL encoding, which would turn them into "%20" and
    // "%25".
    EXPECT_EQ(ZTUIController::macPathFromUnixPath("/home/ann/Converted to AIFF/Beat 50%.aiff"),
        "/home/ann/Converted to AIFF/Beat 50%.aiff");
}

} // namespace
