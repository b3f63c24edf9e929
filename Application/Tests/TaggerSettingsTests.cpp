// The per-file tag model over real AIFF and WAV files made here: reading every tag, undoable
// edits with their change count and notifications, transients pushed to the parser as 24-byte
// records, and re-detection by division and sensitivity.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "Application/Tests/NotificationLog.h"
#include "Application/Tests/TaggingFixtures.h"
#include "Application/ZTDocument.h"
#include "Application/ZTFileSelection.h"
#include "Application/ZTMainController.h"
#include "Application/ZTNotifications.h"
#include "Application/ZTTaggerSettings.h"
#include "Foundation/Exception.h"
#include "Plinthe/Sources/AudioSource.h"
#include "TestSupport/TemporaryDirectory.h"
#include "UI/Tests/ApplicationEnvironment.h"

namespace {

using foundation::Ref;
using tagtest::NotificationLog;

// Writes loop files with known tags to a temporary folder, reads them into tag models through a
// document, edits them, and compares the models with the undo manager, the notifications and the
// parser. Edits are registered with the owning document, so undo steps and its edited state are
// checked there. Processing events ends a gesture: queued notifications go out and the open undo
// group closes. Cases that count the effects of an edit therefore settle the load first, then
// start a log, then edit. The log is given this list of names to watch.
const std::vector<std::string> kAllNames = { ZTFileEditedNotification, ZTFileClearedNotification,
    ZTFileNameChangedNotification, ZTAuthorChangedNotification, ZTCopyrightChangedNotification,
    ZTCommentChangedNotification, ZTKeyChangedNotification, ZTScaleChangedNotification,
    ZTTimeSignatureChangedNotification, ZTFileTypeChangedNotification, ZTGenreChangedNotification,
    ZTInstrumentChangedNotification, ZTStyleChangedNotification, ZTTransientDivisionChangedNotification,
    ZTTransientDetectionChangedNotification, ZTNumberOfBeatsChangedNotification, ZTTransientAddedNotification,
    ZTTransientRemovedNotification, ZTTransientChangedNotification, ZTReloadTransientsNotification };

// Tags for a file in which the tested fields are filled, so that a value the reader drops shows
// up. Cases that need an absent tag clear it from this copy.
tagtest::Tags fullTags()
{
    tagtest::Tags tags;
    tags.information = { "Funky Loop", "Ann Author", "(c) Ann", "first take" };
    tags.key = 50;
    tags.scale = 2;
    tags.fileType = 1;
    tags.beats = 4;
    tags.top = 6;
    tags.bottom = 8;
    tags.category = "Drums";
    tags.instrument = "Kick";
    tags.genre = "Rock/Blues";
    // Three words the program knows and one it does not; the unknown one must survive reading
    // apart from the others.
    tags.descriptors = { "Dry", "Dark", "Fill", "Unknown Word" };
    // Given from last to first, so that a reader which does not sort them is noticed.
    tags.transients = { { 22050, 0 }, { 11025, 1 }, { 0, 0 } };
    tags.division = 8;
    tags.percentage = 40.0f;
    return tags;
}

class TaggerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZTMainController::initialize();
        document = foundation::make<ZTDocument>();
    }
    void TearDown() override
    {
        // A tagger lives on until the current event ends, so events are processed after the
        // document is dropped; otherwise its clearing could fall into the next case.
        document = nullptr;
        uitest::processEvents();
    }
    // Ends the current piece of main-thread work: queued notifications go out, the undo group closes.
    static void endEvent() { uitest::processEvents(); }

    // Writes the file anew on each call, so a case that calls it repeatedly with the same name
    // starts from the same tags every time.
    Ref<ZTTaggerSettings> aiff(const tagtest::Tags& tags = fullTags(), const char* name = "loop.aif")
    {
        tagtest::writeAIFF(folder / name, tags);
        return tagtest::tagger(*document, folder / name);
    }

    // Declared before the document and so destroyed after it, which keeps the files in place as
    // long as the document may need them.
    testsupport::TemporaryDirectory folder;
    Ref<ZTDocument> document;
};

TEST_F(TaggerTest, ReadsEveryTagOfAnAIFFFileWithoutUndoOrTagNotifications)
{
    // Started before the load, unlike in the editing cases, because here the load itself must stay
    // silent about the tags.
    NotificationLog log(kAllNames);
    Ref<ZTTaggerSettings> tagger = aiff();
    endEvent();

    EXPECT_EQ(tagger->fileName(), "Funky Loop");
    EXPECT_EQ(tagger->author(), "Ann Author");
    EXPECT_EQ(tagger->copyright(), "(c) Ann");
    EXPECT_EQ(tagger->comment(), "first take");
    EXPECT_EQ(tagger->keyType(), 50);
    EXPECT_EQ(tagger->scale(), 2);
    EXPECT_EQ(tagger->taggableFileType(), 1);
    EXPECT_FALSE(tagger->isOneShot());
    EXPECT_EQ(tagger->timeSignatureTop(), 6);
    EXPECT_EQ(tagger->timeSignatureBottom(), 8);
    EXPECT_EQ(tagger->timeSignatureTag(), 3);
    EXPECT_EQ(tagger->instrumentCategory(), "Drums");
    EXPECT_EQ(tagger->instrument(), "Kick");
    EXPECT_EQ(tagger->genre(), "Rock/Blues");
    EXPECT_EQ(tagger->numberOfBeats(), 4);
    // A style is a pair of opposite words under one index: 1 means the first word, -1 the second
    // and 0 neither.
    EXPECT_EQ(tagger->valueForStyle(3), 1) << "Dry";
    EXPECT_EQ(tagger->valueForStyle(5), -1) << "Dark";
    EXPECT_EQ(tagger->valueForStyle(1), -1) << "Fill";
    EXPECT_EQ(tagger->valueForStyle(0), 0);
    // The words come out in order of their style index, 1, 3 and 5, not in the file's order of
    // Dry, Dark, Fill.
    EXPECT_EQ(tagger->descriptors(), (std::vector<std::string> { "Fill", "Dry", "Dark" }));
    EXPECT_EQ(tagger->otherDescriptors(), std::vector<std::string> { "Unknown Word" }) << "kept for saving";
    ASSERT_EQ(tagger->numberOfTransients(), 3u);
    // The file's order was 22050, 11025, 0. Sorting moves each type along with its position, so
    // 11025 still has type 1.
    EXPECT_EQ(tagger->transientValueAtIndex(0), 0);
    EXPECT_EQ(tagger->transientValueAtIndex(1), 11025);
    EXPECT_EQ(tagger->transientTypeAtIndex(1), 1);
    EXPECT_EQ(tagger->transientValueAtIndex(2), 22050);
    // An index past the end gives 0 and type 1 instead of raising. Since 0 is also a real
    // position, only numberOfTransients() tells the two apart.
    EXPECT_EQ(tagger->transientValueAtIndex(3), 0) << "out of range";
    EXPECT_EQ(tagger->transientTypeAtIndex(3), 1) << "out of range";
    EXPECT_EQ(tagger->transientDivision(), 8);
    EXPECT_EQ(tagger->transientDetectionPercent(), 40);
    EXPECT_EQ(tagger->containerKind(), ZTTaggerSettings::kAIFF);

    EXPECT_FALSE(tagger->isEdited());
    EXPECT_FALSE(document->isDocumentEdited());
    EXPECT_FALSE(document->undoManager()->canUndo());
    EXPECT_EQ(log.count(ZTFileClearedNotification), 1u);
    for (const auto& entry : log.entries)
        EXPECT_EQ(entry.name(), ZTFileClearedNotification) << "loading announces only that the file is clean";
    EXPECT_EQ(document->taggerForFileAtPath((folder / "loop.aif").string()), tagger.get());
}

TEST_F(TaggerTest, ReadsAnUntaggedWAVFileWithItsFileInformation)
{
    tagtest::writeWAV(folder / "plain.wav", 2);
    Ref<ZTTaggerSettings> tagger = tagtest::tagger(*document, folder / "plain.wav");
    EXPECT_EQ(tagger->containerKind(), ZTTaggerSettings::kWAV);
    EXPECT_EQ(tagger->fileType(), "WAV File");
    EXPECT_EQ(tagger->fileChannels(), "Stereo");
    EXPECT_EQ(tagger->fileSampleRate(), "44.1 kHz");
    EXPECT_EQ(tagger->fileBitDepth(), "16");
    EXPECT_EQ(tagger->fileLength(), "2:000");
    EXPECT_EQ(tagger->lengthInFrames(), tagtest::kFrames);
    EXPECT_EQ(tagger->author(), "");
    // Tag 1 stands for 4/4 but is also the answer for signatures outside the table, so it does not
    // prove that the file holds 4/4.
    EXPECT_EQ(tagger->timeSignatureTag(), 1);
    EXPECT_EQ(tagger->descriptors(), std::vector<std::string>());
    EXPECT_FALSE(tagger->isEdited());
    EXPECT_EQ(tagger->fileLocationForDisplay(), (folder / "plain.wav").string()) << "the path as written";
}

TEST_F(TaggerTest, AnUnreadableFileRaisesAndLeavesNoTaggerBehind)
{
    // The text begins like an AIFF container but has no valid content after that, so reading has
    // to fail.
    std::ofstream(folder / "broken.aif") << "FORM nonsense";
    EXPECT_THROW(tagtest::tagger(*document, folder / "broken.aif"), foundation::Exception);
    EXPECT_EQ(document->taggerForFileAtPath((folder / "broken.aif").string()), nullptr);
}

// One row for each setter: the edit, the notification it must cause, and two tests of the value.
// The same steps then run over every row.
struct EditCase {
    const char* name;
    const char* notification;
    // True if the notification is out when the setter returns, false if it waits in the queue
    // until the event ends.
    bool postedAtOnce;
    std::function<void(ZTTaggerSettings&)> edit;
    // Asked after the edit and after redo, while isOld is asked after undo. Both see the tagger as
    // const, so they can only read it.
    std::function<bool(const ZTTaggerSettings&)> isNew;
    std::function<bool(const ZTTaggerSettings&)> isOld;
};

TEST_F(TaggerTest, EverySetterUndoesRedoesCountsAndAnnounces)
{
    // Each new value must differ from the one in fullTags(), since setting an unchanged value
    // registers nothing and the row would fail.
    const EditCase cases[] = {
        { "file name", ZTFileNameChangedNotification, false, [](auto& t) { t.setFileName("New"); },
            [](auto& t) { return t.fileName() == "New"; }, [](auto& t) { return t.fileName() == "Funky Loop"; } },
        { "author", ZTAuthorChangedNotification, true, [](auto& t) { t.setAuthor("Bo"); },
            [](auto& t) { return t.author() == "Bo"; }, [](auto& t) { return t.author() == "Ann Author"; } },
        { "copyright", ZTCopyrightChangedNotification, true, [](auto& t) { t.setCopyright("(c) Bo"); },
            [](auto& t) { return t.copyright() == "(c) Bo"; }, [](auto& t) { return t.copyright() == "(c) Ann"; } },
        { "comment", ZTCommentChangedNotification, true, [](auto& t) { t.setComment(""); },
            [](auto& t) { return t.comment().empty(); }, [](auto& t) { return t.comment() == "first take"; } },
        { "key", ZTKeyChangedNotification, false, [](auto& t) { t.setKeyType(-1); },
            [](auto& t) { return t.keyType() == -1; }, [](auto& t) { return t.keyType() == 50; } },
        { "scale", ZTScaleChangedNotification, false, [](auto& t) { t.setScale(1); },
            [](auto& t) { return t.scale() == 1; }, [](auto& t) { return t.scale() == 2; } },
        { "time signature", ZTTimeSignatureChangedNotification, false, [](auto& t) { t.setTimeSignatureTag(4); },
            [](auto& t) { return t.timeSignatureTop() == 7 && t.timeSignatureBottom() == 8; },
            [](auto& t) { return t.timeSignatureTop() == 6 && t.timeSignatureBottom() == 8; } },
        { "file type", ZTFileTypeChangedNotification, false, [](auto& t) { t.setTaggableFileType(2); },
            [](auto& t) { return t.isOneShot(); }, [](auto& t) { return !t.isOneShot(); } },
        { "genre", ZTGenreChangedNotification, false, [](auto& t) { t.setGenre("Jazz"); },
            [](auto& t) { return t.genre() == "Jazz"; }, [](auto& t) { return t.genre() == "Rock/Blues"; } },
        { "instrument", ZTInstrumentChangedNotification, false, [](auto& t) { t.setInstrument("Snare"); },
            [](auto& t) { return t.instrument() == "Snare"; }, [](auto& t) { return t.instrument() == "Kick"; } },
        { "category", ZTInstrumentChangedNotification, false, [](auto& t) { t.setInstrumentCategory("Bass"); },
            [](auto& t) { return t.instrumentCategory() == "Bass"; },
            [](auto& t) { return t.instrumentCategory() == "Drums"; } },
        { "style", ZTStyleChangedNotification, false, [](auto& t) { t.setValue(-1, 3); },
            [](auto& t) { return t.valueForStyle(3) == -1; }, [](auto& t) { return t.valueForStyle(3) == 1; } },
        { "beats", ZTNumberOfBeatsChangedNotification, false, [](auto& t) { t.setNumberOfBeats(8); },
            [](auto& t) { return t.numberOfBeats() == 8; }, [](auto& t) { return t.numberOfBeats() == 4; } },
        { "division", ZTTransientDivisionChangedNotification, false, [](auto& t) { t.setTransientDivision(16); },
            [](auto& t) { return t.transientDivision() == 16; }, [](auto& t) { return t.transientDivision() == 8; } },
        { "detection", ZTTransientDetectionChangedNotification, true,
            [](auto& t) { t.setTransientDetectionPercent(70); },
            [](auto& t) { return t.transientDetectionPercent() == 70; },
            [](auto& t) { return t.transientDetectionPercent() == 40; } },
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new document for each row gives an empty undo stack, so the expected count of one step
        // belongs to this edit alone.
        document = foundation::make<ZTDocument>();
        Ref<ZTTaggerSettings> tagger = aiff();
        endEvent();
        // The load is settled by now, so its own "file cleared" notification stays out of the
        // counts.
        NotificationLog log(kAllNames);

        c.edit(*tagger);
        EXPECT_EQ(log.count(c.notification), c.postedAtOnce ? 1u : 0u) << "before the event ends";
        EXPECT_EQ(log.count(ZTFileEditedNotification), 1u) << "posted at once";
        endEvent();
        EXPECT_TRUE(c.isNew(*tagger));
        EXPECT_TRUE(tagger->isEdited());
        EXPECT_TRUE(document->isDocumentEdited());
        ASSERT_EQ(log.count(c.notification), 1u);
        // The sender is the document, not the tagger, so observers must register for the document.
        EXPECT_EQ(log.last(c.notification)->object(), static_cast<const void*>(document.get()));
        EXPECT_EQ(document->undoManager()->undoCount(), 1u) << "one gesture, one undo step";

        log.clear();
        document->undoManager()->undo();
        endEvent();
        EXPECT_TRUE(c.isOld(*tagger));
        // Undo takes the change count back to zero, which makes the file clean again and posts the
        // cleared notification once.
        EXPECT_FALSE(tagger->isEdited());
        EXPECT_EQ(log.count(ZTFileClearedNotification), 1u);
        EXPECT_EQ(log.count(c.notification), 1u);

        log.clear();
        document->undoManager()->redo();
        endEvent();
        EXPECT_TRUE(c.isNew(*tagger));
        EXPECT_TRUE(tagger->isEdited());
        EXPECT_EQ(log.count(ZTFileEditedNotification), 1u);
    }
}

TEST_F(TaggerTest, QueuedNotificationsCoalesceByNameAndCarryTheLastValue)
{
    Ref<ZTTaggerSettings> tagger = aiff();
    endEvent();
    NotificationLog log(kAllNames);
    tagger->setKeyType(52);
    // Both key changes fall within one event, so a single notification goes out, carrying 55 and
    // not 52.
    tagger->setKeyType(55);
    tagger->setAuthor("One");
    tagger->setAuthor("Two");
    EXPECT_EQ(log.count(ZTAuthorChangedNotification), 2u) << "text tags are posted at once";
    endEvent();
    ASSERT_EQ(log.count(ZTKeyChangedNotification), 1u);
    EXPECT_EQ(*log.last(ZTKeyChangedNotification)->userInfoValue<int>("Key"), 55);
    EXPECT_EQ(*log.last(ZTAuthorChangedNotification)->userInfoValue<std::string>("Author"), "Two");
    // Four edits, one posting: only the step from clean to edited is announced.
    EXPECT_EQ(log.count(ZTFileEditedNotification), 1u);
}

TEST_F(TaggerTest, UnchangedValuesRegisterNothing)
{
    tagtest::Tags tags = fullTags();
    // With no author in the file, setting an empty author below is no change.
    tags.information.mAuthor.clear();
    Ref<ZTTaggerSettings> tagger = aiff(tags);
    endEvent();
    tagger->setAuthor("");
    tagger->setKeyType(50);
    tagger->setTimeSignatureTag(3);
    tagger->setGenre("Rock/Blues");
    // The file has transients at 0, 11025 and 22050 only. Removing or moving one at 12345 finds
    // nothing and must leave no undo step.
    tagger->removeTransientWithValue(12345);
    tagger->changeTransientWithValue(12345, 2);
    endEvent();
    EXPECT_FALSE(document->undoManager()->canUndo());
    EXPECT_FALSE(tagger->isEdited());
}

TEST_F(TaggerTest, TimeSignatureTagsAndSignaturesOutsideTheTable)
{
    // The first five rows are the whole table, tags 0 to 4. The last two, 2/2 and 9/8, are outside
    // it and fall back to tag 1.
    const struct {
        std::int16_t top, bottom;
        int tag;
    } cases[] = { { 3, 4, 0 }, { 4, 4, 1 }, { 5, 4, 2 }, { 6, 8, 3 }, { 7, 8, 4 }, { 2, 2, 1 }, { 9, 8, 1 } };
    Ref<ZTTaggerSettings> tagger = aiff();
    for (const auto& c : cases) {
        // Top and bottom are set separately, so the signature passes through mixed states, such as
        // 6/4 on the way from 5/4 to 6/8. Only the finished pair is checked.
        tagger->setTimeSignatureTop(c.top);
        tagger->setTimeSignatureBottom(c.bottom);
        EXPECT_EQ(tagger->timeSignatureTag(), c.tag) << c.top << "/" << c.bottom;
    }
    tagger->setTimeSignatureTop(6);
    tagger->setTimeSignatureBottom(8);
    endEvent();
    NotificationLog log(kAllNames);
    // The table ends at tag 4, so 9 finds no row: 6/8 stays, yet the change is still announced.
    tagger->setTimeSignatureTag(9);
    endEvent();
    EXPECT_EQ(tagger->timeSignatureTop(), 6) << "a tag past the table leaves the signature";
    EXPECT_TRUE(tagger->isEdited()) << "but still counts as an edit";
    EXPECT_EQ(log.count(ZTTimeSignatureChangedNotification), 1u);
    EXPECT_TRUE(document->undoManager()->canUndo());
}

TEST_F(TaggerTest, ManyEditsNeverWrapTheChangeCountBackToUnedited)
{
    Ref<ZTTaggerSettings> tagger = aiff();
    endEvent();
    NotificationLog log(kAllNames);
    // 300 edits go past 256, where a count kept in eight bits would return to zero and make the
    // file look saved. The check runs after each edit because a wrap would show for one step only.
    for (int i = 1; i <= 300; ++i) {
        tagger->setComment("take " + std::to_string(i));
        ASSERT_TRUE(tagger->isEdited()) << "after " << i << " edits";
    }
    EXPECT_EQ(log.count(ZTFileClearedNotification), 0u);
    EXPECT_EQ(log.count(ZTFileEditedNotification), 1u);
    EXPECT_TRUE(document->isDocumentEdited());
    // No event ended inside the loop, so all 300 edits are in one group, and this closes it for
    // the single undo below.
    endEvent();
    document->undoManager()->undo();
    EXPECT_FALSE(tagger->isEdited()) << "one gesture of 300 edits undoes to the saved state";
    EXPECT_EQ(tagger->comment(), "first take");
}

TEST_F(TaggerTest, SuppressedDetectionChangesRegisterNoUndoAndKeepTheCount)
{
    Ref<ZTTaggerSettings> tagger = aiff();
    endEvent();
    // The switch stays off until it is set again. Meanwhile the value changes as usual, but
    // neither the undo stack nor the change count learns of it.
    tagger->setTransientDetectionPercentUndoEnabled(false);
    tagger->setTransientDetectionPercent(90);
    endEvent();
    EXPECT_EQ(tagger->transientDetectionPercent(), 90);
    EXPECT_FALSE(document->undoManager()->canUndo());
    EXPECT_FALSE(tagger->isEdited());
    tagger->setTransientDetectionPercentUndoEnabled(true);
    tagger->setTransientDetectionPercent(20);
    EXPECT_TRUE(tagger->isEdited());
}

// The parser's transients as (position, type), checked against the 24-byte record layout.
std::vector<std::pair<std::uint32_t, std::int16_t>> parserTransients(const ZTTaggerSettings& tagger)
{
    // Read from the file's parser and not from the tagger's own list, so the result shows what was
    // really handed over.
    std::vector<loop::IFileParser::TransientStruct> records;
    tagger.audioSource()->sourceRef()->getFile()->getFileParserRef()->getTransients(records);
    std::vector<std::pair<std::uint32_t, std::int16_t>> result;
    for (const auto& record : records) {
        // The record is copied out byte by byte position, so the check rests on the offsets and
        // not on the struct's field names. Bytes 10 and 11, between the type and the position, are
        // left unchecked.
        unsigned char bytes[24];
        std::memcpy(bytes, &record, sizeof bytes);
        std::uint32_t zero0, one, position, zero16, zero20;
        std::int16_t type;
        std::memcpy(&zero0, bytes, 4);
        std::memcpy(&one, bytes + 4, 4);
        std::memcpy(&type, bytes + 8, 2);
        std::memcpy(&position, bytes + 12, 4);
        std::memcpy(&zero16, bytes + 16, 4);
        std::memcpy(&zero20, bytes + 20, 4);
        EXPECT_EQ(zero0, 0u);
        EXPECT_EQ(one, 1u);
        EXPECT_EQ(zero16, 0u);
        EXPECT_EQ(zero20, 0u);
        result.emplace_back(position, type);
    }
    return result;
}

TEST_F(TaggerTest, TransientEditsReachTheParserAsRecordsAndUndo)
{
    using Records = std::vector<std::pair<std::uint32_t, std::int16_t>>;
    Ref<ZTTaggerSettings> tagger = aiff();
    endEvent();
    NotificationLog log(kAllNames);

    tagger->insertTransientValue(5000, 1);
    EXPECT_EQ(log.count(ZTTransientAddedNotification), 1u);
    EXPECT_EQ(*log.last(ZTTransientAddedNotification)->userInfoValue<std::int64_t>("Value"), 5000);
    // 5000 falls between 0 and 11025 and is at index 1 without waiting for the event to end.
    EXPECT_EQ(tagger->transientValueAtIndex(1), 5000) << "sorted at once";
    // Ending the event makes the insertion an undo step of its own; the move and the removal below
    // share the next one.
    endEvent();
    EXPECT_EQ(parserTransients(*tagger), (Records { { 0, 0 }, { 5000, 1 }, { 11025, 1 }, { 22050, 0 } }));

    tagger->changeTransientWithValue(22050, 3000);
    // 22050 was the last of four transients, index 3. Once sorted, the moved one stands at index
    // 1, so observers must use the number against their old order.
    EXPECT_EQ(*log.last(ZTTransientChangedNotification)->userInfoValue<int>("Transient"), 3) << "index before sorting";
    // The position is announced in beats: 88200 frames over 4 beats are 22050 frames per beat, so
    // frame 3000 is at about 0.136.
    EXPECT_NEAR(*log.last(ZTTransientChangedNotification)->userInfoValue<double>("Value"), 3000.0 * 4 / 88200, 1e-9);
    tagger->removeTransientWithValue(0);
    EXPECT_EQ(log.count(ZTTransientRemovedNotification), 1u);
    endEvent();
    EXPECT_EQ(parserTransients(*tagger), (Records { { 3000, 1 }, { 5000, 1 }, { 11025, 1 } }))
        << "a moved transient becomes a placed one";

    // Takes back the removal and the move together: 0 returns with its type 0, and 3000 goes back
    // to 22050 but keeps type 1.
    document->undoManager()->undo();
    EXPECT_EQ(parserTransients(*tagger), (Records { { 0, 0 }, { 5000, 1 }, { 11025, 1 }, { 22050, 1 } }))
        << "undo pushes the list again; the moved-back transient stays a placed one";
    document->undoManager()->undo();
    EXPECT_EQ(parserTransients(*tagger), (Records { { 0, 0 }, { 11025, 1 }, { 22050, 1 } }));
    // The count is back at zero although 22050 now has type 1 where the file has 0; the edited
    // state follows the number of edits, not a comparison with the file.
    EXPECT_FALSE(tagger->isEdited());
    document->undoManager()->redo();
    EXPECT_EQ(tagger->numberOfTransients(), 4u);
    EXPECT_TRUE(tagger->isEdited());

    // The value comes first and the index second. The first call moves transient 0 to frame 7; the
    // second names an index past the end and changes nothing.
    tagger->setTransientValue(7, 0);
    tagger->setTransientValue(7, 99);
    EXPECT_EQ(tagger->transientValueAtIndex(0), 7);
}

TEST_F(TaggerTest, ReDetectionFollowsDivisionAndSensitivityOnlyWhenAsked)
{
    tagtest::Tags tags = fullTags();
    // With no stored transients and no division, whatever is counted later must come from
    // detection.
    tags.transients.clear();
    tags.division = 0;
    Ref<ZTTaggerSettings> tagger = aiff(tags);
    endEvent();
    NotificationLog log(kAllNames);

    // The division changes here, but the flag is still off, so the list stays empty.
    tagger->setTransientDivision(4);
    EXPECT_EQ(tagger->numberOfTransients(), 0u) << "no re-detection unless the settings changed";

    // Set once, the flag stays in force for all the division and sensitivity changes that follow.
    tagger->setTransientSettingsHaveChanged(true);
    tagger->setTransientDivision(8);
    const std::size_t eighths = tagger->numberOfTransients();
    tagger->setTransientDivision(16);
    const std::size_t sixteenths = tagger->numberOfTransients();
    EXPECT_GT(eighths, 0u);
    // A sixteenth grid splits each eighth in two, so the same loop gets exactly twice as many
    // transients.
    EXPECT_EQ(sixteenths, 2 * eighths);
    EXPECT_GE(log.count(ZTReloadTransientsNotification), 2u);

    // The division goes back to 0 before the sensitivity is tried, so the two counts below differ
    // only through 5 against 95 percent.
    tagger->setTransientDivision(0);
    tagger->setTransientDetectionPercent(5);
    const std::size_t strongOnly = tagger->numberOfTransients();
    tagger->setTransientDetectionPercent(95);
    const std::size_t everyChange = tagger->numberOfTransients();
    EXPECT_GE(strongOnly, 1u);
    EXPECT_GT(everyChange, strongOnly) << "the quiet off-beat clicks count at high sensitivity";
    // Starts at 1 because each transient is compared with the one before it. The strict comparison
    // also rules out two at the same frame.
    for (std::size_t i = 1; i < tagger->numberOfTransients(); ++i)
        EXPECT_LT(tagger->transientValueAtIndex(i - 1), tagger->transientValueAtIndex(i));
    endEvent();
    // All the changes since the load fell within one event and form one step, which restores the
    // division and the percentage together.
    EXPECT_EQ(document->undoManager()->undoCount(), 1u) << "re-detection registers no transient undo";
    document->undoManager()->undo();
    EXPECT_EQ(tagger->transientDivision(), 0);
    EXPECT_EQ(tagger->transientDetectionPercent(), 40);
    EXPECT_FALSE(tagger->isEdited());
}

TEST_F(TaggerTest, DisplayTextsAndConversions)
{
    // Minutes and hours appear only when needed, the leading part is not padded, and milliseconds
    // always have three digits: 3725 seconds are 1 hour, 2 minutes and 5 seconds, hence
    // "1:02:05:000".
    const struct {
        double seconds;
        const char* text;
    } lengths[] = { { 2.5, "2:500" }, { 75.25, "1:15:250" }, { 0.25, "0:250" }, { 3725.0, "1:02:05:000" },
        { 60.0, "1:00:000" } };
    for (const auto& c : lengths)
        EXPECT_EQ(ZTTaggerSettings::lengthText(c.seconds), c.text) << c.seconds;
    // 44100 and above are shown in kHz here, 22050 stays in Hz, and the stray 0.4 of 96000.4 does
    // not reach the text.
    const struct {
        double rate;
        const char* text;
    } rates[] = { { 44100.0, "44.1 kHz" }, { 48000.0, "48 kHz" }, { 22050.0, "22050 Hz" }, { 96000.4, "96 kHz" } };
    for (const auto& c : rates)
        EXPECT_EQ(ZTTaggerSettings::sampleRateText(c.rate), c.text) << c.rate;

    Ref<ZTTaggerSettings> tagger = aiff();
    EXPECT_EQ(tagger->fileType(), "AIFF File");
    EXPECT_EQ(tagger->fileChannels(), "Mono");
    // Beats depend on the loop's length and beat count: 88200 frames over 4 beats make 22050 per
    // beat, so 2 beats are 44100. Seconds use the sample rate, so half a second is also 22050.
    EXPECT_EQ(tagger->beatsToTransientValue(2.0), 44100);
    EXPECT_DOUBLE_EQ(tagger->transientValueToBeats(22050), 1.0);
    EXPECT_EQ(tagger->secondsToTransientValue(0.5), 22050);
    EXPECT_DOUBLE_EQ(tagger->transientValueToSeconds(44100), 1.0);
    // The line breaks on both sides make sure that the tag stands on a line of its own.
    EXPECT_NE(tagger->description().find("\nAuthor - Ann Author\n"), std::string::npos);
    EXPECT_NE(tagger->description().find("\nKey - 50\n"), std::string::npos);
}

TEST_F(TaggerTest, ReleasingATaggerTakesItsUndoActionsAndClearsItsEditedState)
{
    Ref<ZTTaggerSettings> tagger = aiff();
    const std::string path = (folder / "loop.aif").string();
    endEvent();
    tagger->setAuthor("Someone");
    endEvent();
    EXPECT_TRUE(document->undoManager()->canUndo());
    NotificationLog log(kAllNames);
    // The document gives up its reference here and the test its own on the next line; both must go
    // before the tagger can end.
    document->removeTaggerForFileAtPath(path);
    tagger = nullptr;
    EXPECT_EQ(log.count(ZTFileClearedNotification), 0u) << "alive until the current event ends";
    endEvent();
    EXPECT_EQ(log.count(ZTFileClearedNotification), 1u);
    // The undo actions point at the tagger, so they have to leave with it; an undo afterwards
    // would otherwise reach an object that is gone.
    EXPECT_FALSE(document->undoManager()->canUndo());
    EXPECT_FALSE(document->isDocumentEdited());
}

TEST_F(TaggerTest, TheGenreIsAnnouncedByItsPlaceInTheKeywordDictionary)
{
    const std::vector<std::string> genres = document->genres();
    ASSERT_GE(genres.size(), 3u);
    // Places count from 1, so the third genre is 3. Zero is kept for an empty or unknown genre.
    EXPECT_EQ(document->indexOfGenre(genres[2]), 3);
    EXPECT_EQ(document->indexOfGenre(""), 0);
    EXPECT_EQ(document->indexOfGenre("No Such Genre"), 0);
    Ref<ZTTaggerSettings> tagger = aiff();
    endEvent();
    NotificationLog log(kAllNames);
    // This genre has to differ from the file's "Rock/Blues", or the setter would see no change and
    // announce nothing.
    tagger->setGenre(genres[2]);
    endEvent();
    ASSERT_EQ(log.count(ZTGenreChangedNotification), 1u);
    EXPECT_EQ(*log.last(ZTGenreChangedNotification)->userInfoValue<int>("Genre"), 3);
    EXPECT_EQ(tagger->genreIndex(), 3);
}

// A file list that notes how its selection is restored, and when against the tag it shows.
class NotingSelection : public ZTFileSelection {
public:
    std::vector<int> rows;
    // Each restored selection together with the author at that moment, which shows whether the
    // value had already been put back.
    std::vector<std::pair<std::vector<int>, std::string>> restored;
    // Must be set before anything restores the selection, because updateRowSelection() reads the
    // author through it unchecked.
    ZTTaggerSettings* tagger = nullptr;
    std::vector<int> selectedRows() const override { return rows; }
    // Copies the rows, so a snapshot taken at an edit keeps them when the live selection changes
    // later.
    Rows selectedRowsSnapshot() const override { return std::make_shared<const Selection>(Selection { rows, {} }); }
    void updateRowSelection(const std::vector<int>& selection) override
    {
        restored.emplace_back(selection, tagger->author());
        rows = selection;
    }
    // Passes through updateRowSelection() so that both ways of restoring are noted in the same
    // list.
    void restoreSelection(const Rows& selection) override { updateRowSelection(selection->rows); }
    void selectionDidChange() override { }
};

TEST_F(TaggerTest, UndoRestoresTheFileListSelectionBeforeTheValue)
{
    NotingSelection selection;
    document->setFileSelection(&selection);
    Ref<ZTTaggerSettings> tagger = aiff();
    // Can be set only now, as the tagger is loaded after the selection was attached to the
    // document.
    selection.tagger = tagger.get();
    endEvent();
    selection.rows = { 1, 2 };
    tagger->setAuthor("Bo");
    endEvent();
    // A different selection at the time of undo, so that { 1, 2 } can come only from what was kept
    // with the edit.
    selection.rows = { 0 };
    document->undoManager()->undo();
    ASSERT_EQ(selection.restored.size(), 1u);
    EXPECT_EQ(selection.restored[0].first, (std::vector<int> { 1, 2 }));
    EXPECT_EQ(selection.restored[0].second, "Bo") << "the selection comes back first, then the value";
    EXPECT_EQ(tagger->author(), "Ann Author");
    // The document was given a pointer to a local object, so it must let go before that object
    // leaves scope.
    document->setFileSelection(nullptr);
}

TEST_F(TaggerTest, ResetReadsTheFileAgainAndForgetsItsUndo)
{
    Ref<ZTTaggerSettings> tagger = aiff();
    endEvent();
    tagger->setAuthor("Changed");
    // Edits both a text tag and the transient list, so the reset has to bring back two kinds of
    // data.
    tagger->insertTransientValue(999, 1);
    endEvent();
    // Nothing was saved, so the file on disk still holds the first tags. The checks follow without
    // ending the event: values, change count and undo stack are all reset when the call returns.
    tagger->reset();
    EXPECT_EQ(tagger->author(), "Ann Author");
    EXPECT_EQ(tagger->numberOfTransients(), 3u);
    EXPECT_FALSE(tagger->isEdited());
    EXPECT_FALSE(document->undoManager()->canUndo());
}

} // namespace
