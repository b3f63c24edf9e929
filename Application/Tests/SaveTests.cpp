// Saving the tags: an edited AIFF file is replaced whole by its successor (read back by
// libsndfile and sox with the same audio and the written tags); a WAV file becomes an AIFF file
// in the "converted" folder and the list shows it instead; the conversion question and the
// unwritable-target alert take scripted answers; a write that fails leaves the original as it
// was, byte for byte, and the tags edited; closing with unsaved edits asks first.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <numeric>
#include <set>
#include <sndfile.h>
#include <sys/stat.h>
#include <utility>

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "Application/Tests/TaggingWindowFixture.h"
#include "Application/ZTDocument.h"
#include "Application/ZTMainController.h"
#include "Application/ZTProgressSheet.h"
#include "Application/ZTSaveController.h"
#include "Application/ZTTag.h"
#include "Application/ZTTaggerSettings.h"
#include "Application/ZTTaggingPresenter.h"
#include "Dravune/NSDrvTextField.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/ScopeGuard.h"
#include "Plinthe/Formats/CAIFFileParser.h"
#include "Plinthe/Support/LoopPreferences.h"
#include "UI/Documents/DocumentController.h"
#include "UI/Tests/ApplicationEnvironment.h"
#include "Zeltrix/CException.h"

namespace {

namespace fs = std::filesystem;

std::vector<char> bytesOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

ino_t inodeOf(const fs::path& path)
{
    struct stat info { };
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// The first channel as libsndfile reads it, and the file's texts.
struct SndfileView {
    std::vector<std::int16_t> samples;
    std::string artist;
    int channels = 0;
    int rate = 0;
};

SndfileView readWithLibsndfile(const fs::path& path)
{
    SndfileView view;
    SF_INFO info {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return view;
    view.channels = info.channels;
    view.rate = info.samplerate;
    std::vector<std::int16_t> all(std::size_t(info.frames) * std::size_t(info.channels));
    sf_readf_short(file, all.data(), info.frames);
    for (std::size_t i = 0; i < all.size(); i += std::size_t(info.channels))
        view.samples.push_back(all[i]);
    if (const char* artist = sf_get_string(file, SF_STR_ARTIST))
        view.artist = artist;
    sf_close(file);
    return view;
}

// Little-endian 16-bit samples of the first channel as sox decodes the file.
std::vector<std::int16_t> readWithSox(const fs::path& path)
{
    const std::string command = "sox '" + path.string() + "' -t raw -e signed -b 16 -L -c 1 - remix 1 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::vector<std::int16_t> samples;
    std::int16_t block[4096];
    std::size_t n = 0;
    while (pipe && (n = std::fread(block, sizeof block[0], 4096, pipe.get())) > 0)
        samples.insert(samples.end(), block, block + n);
    return samples;
}

bool hasTemporaryFiles(const fs::path& folder)
{
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().find(".saving-") != std::string::npos)
            return true;
    return false;
}

// Fails once a number of bytes is written, as a full disk would.
class FailingWriter : public loop::CAIFWriter {
public:
    FailingWriter(const fs::path& path, const loop::IFileParserRef& parser, bool isNew, std::size_t budget)
        : loop::CAIFWriter(path, parser, isNew)
        , m_budget(budget)
    {
    }

protected:
    void writeBytesAt(std::uint64_t offset, const void* data, std::size_t size) override
    {
        if (size > m_budget)
            throw zeltrix::CException(zeltrix::CException::kGeneric, "No space left on device");
        m_budget -= size;
        loop::CAIFWriter::writeBytesAt(offset, data, size);
    }

private:
    std::size_t m_budget;
};

// The files of a case of another program acting: "a.aif" the file open in the window (author
// "Old"), "tagged.aif" the same loop with other tags (more of them than a.aif has), "other.aif"
// another loop.
void writeAnotherProgramsFiles(const fs::path& place)
{
    fs::create_directories(place);
    tagtest::Tags mine;
    mine.information.mAuthor = "Old";
    tagtest::writeAIFF(place / "a.aif", mine);
    tagtest::Tags theirs;
    theirs.information.mAuthor = "Theirs";
    theirs.information.mCopyright = "(c) Them";
    theirs.information.mComment = "from another tagger";
    theirs.key = 57;
    theirs.scale = 1;
    theirs.top = 7;
    theirs.bottom = 8;
    theirs.beats = 8;
    theirs.category = "Bass";
    theirs.instrument = "Electric Bass";
    theirs.descriptors = { "Dry", "Dark" };
    tagtest::writeAIFF(place / "tagged.aif", theirs);
    tagtest::Tags other;
    other.information.mAuthor = "Other loop";
    other.samples = tagtest::sine(440.0);
    tagtest::writeAIFF(place / "other.aif", other);
}

class SaveTest : public tagtest::TaggingWindowFixture {
protected:
    void SetUp() override
    {
        tagtest::TaggingWindowFixture::SetUp();
        LoopPreferences::setInt(ZTMainController::kSwitchToAIFF, ZTSwitchAfterConvertKey);
    }
    void TearDown() override
    {
        ZTSaveController::setWriterFactory({});
        tagtest::TaggingWindowFixture::TearDown();
    }
    std::vector<std::string> paths() const
    {
        std::vector<std::string> result;
        for (const auto& entry : list->files())
            result.push_back(entry.path);
        return result;
    }
    fs::path converted() const { return folder / "Converted to AIFF"; }
    // A case of another program acting (writeAnotherProgramsFiles) in a folder of its own: its a.aif open,
    // selected and edited (the author "Mine"), its beats found.
    void openAnEditedCase(const fs::path& place)
    {
        writeAnotherProgramsFiles(place);
        const fs::path file = place / "a.aif";
        open({ file });
        selectRows({ list->indexOfFileAtPath(file.string()) });
        ASSERT_NE(tagger(), nullptr);
        controller->changeAuthor("Mine");
        ASSERT_TRUE(waitFor([this] { return controller->presenter().pendingDetections() == 0; }));
    }
    // Every file off the list: the next case opens its own.
    void removeEveryFile()
    {
        selectRows({});
        while (!list->files().empty())
            list->removeFileAtIndex(0, false);
        uitest::processEvents();
    }
};

TEST_F(SaveTest, AnEditedAIFFIsReplacedWholeAndReadsBackWithTheSameAudioAndTheNewTags)
{
    const fs::path file = writeLoop("loop.aif");
    open({ file });
    selectRows({ 0 });
    const ino_t before = inodeOf(file);
    controller->changeAuthor("Zoe");
    controller->changeComment("edited");
    controller->changeKey(57);
    tagger()->insertTransientValue(11025, 1);
    ASSERT_TRUE(tagger()->isEdited());

    EXPECT_TRUE(controller->saveChanges());
    uitest::processEvents();
    EXPECT_FALSE(tagger()->isEdited());
    EXPECT_NE(inodeOf(file), before) << "a new file took the old one's place";
    EXPECT_FALSE(hasTemporaryFiles(folder.path()));
    EXPECT_EQ(paths(), (std::vector<std::string> { file.string() })) << "nothing swapped";
    EXPECT_TRUE(dialogs.alerts().empty());

    const std::vector<std::int16_t> clicks = tagtest::clicks();
    const SndfileView view = readWithLibsndfile(file);
    EXPECT_EQ(view.channels, 1);
    EXPECT_EQ(view.rate, 44100);
    EXPECT_EQ(view.samples, clicks);
    EXPECT_EQ(view.artist, "Zoe");
    EXPECT_EQ(readWithSox(file), clicks);

    loop::IFileParserRef parser = new loop::CAIFFileParser(file);
    parser->parse(loop::IFileParser::kParseAll);
    loop::IFileParser::FileInformation information;
    ASSERT_TRUE(parser->getFileInformation(information));
    EXPECT_EQ(information.mAuthor, "Zoe");
    EXPECT_EQ(information.mComment, "edited");
    tagging::BasicTaggingChunk basic {};
    ASSERT_TRUE(parser->getBasicTaggingChunk(basic));
    EXPECT_EQ(basic.mKey, 57);
    EXPECT_EQ(basic.mTaggingVersion, 1u);
    std::vector<loop::IFileParser::TransientStruct> transients;
    ASSERT_TRUE(parser->getTransients(transients));
    ASSERT_FALSE(transients.empty());
    EXPECT_TRUE(std::any_of(transients.begin(), transients.end(),
        [](const auto& t) { return t.mSamplePosition == 11025 && t.mType == 1; }));
}

TEST_F(SaveTest, AWAVBecomesAnAIFFInTheConvertedFolderAndTheListShowsIt)
{
    const fs::path wav = folder / "beat.wav";
    tagtest::writeWAV(wav, 2);
    const std::vector<char> original = bytesOf(wav);
    open({ wav });
    selectRows({ 0 });
    controller->changeAuthor("Ann");
    EXPECT_TRUE(controller->saveChanges());
    uitest::processEvents();
    ASSERT_TRUE(waitFor([this] { return !list->isLoadingFiles(); }));
    const fs::path aiff = converted() / "beat.aiff";
    ASSERT_TRUE(fs::exists(aiff));
    EXPECT_EQ(bytesOf(wav), original) << "the WAV file is left alone";
    EXPECT_EQ(paths(), (std::vector<std::string> { aiff.string() }));
    EXPECT_TRUE(dialogs.alerts().empty()) << "the preference answers the question";
    const SndfileView view = readWithLibsndfile(aiff);
    EXPECT_EQ(view.channels, 2);
    EXPECT_EQ(view.samples, tagtest::clicks());
    EXPECT_EQ(view.artist, "Ann");
    EXPECT_EQ(readWithSox(aiff), tagtest::clicks());
}

// A loop with no beats of its own saved before the window found them (a save straight after
// opening, on a busy machine): the file holds the beats the window then shows, unedited.
TEST_F(SaveTest, ALoopSavedBeforeItsBeatsAreFoundHoldsTheBeatsTheWindowShows)
{
    controller->presenter().holdDetections(true);
    const fs::path wav = folder / "beat.wav";
    tagtest::writeWAV(wav, 2);
    const fs::path plain = folder / "plain.aiff";
    tagtest::writePlainAIFF(plain, tagtest::clicks());
    open({ wav, plain });
    for (int row = 0; row < 2; ++row) {
        selectRows({ row });
        controller->changeAuthor("Ann");
    }
    ASSERT_GT(controller->presenter().pendingDetections(), 0u);
    controller->performAction("saveAllChanges:", nullptr);
    uitest::processEvents();
    ASSERT_TRUE(waitFor([this] { return !list->isLoadingFiles(); }));
    controller->presenter().holdDetections(false);
    ASSERT_TRUE(waitFor([this] { return controller->presenter().pendingDetections() == 0; }));
    uitest::processEvents();

    EXPECT_TRUE(dialogs.alerts().empty());
    ASSERT_EQ(paths(), (std::vector<std::string> { (converted() / "beat.aiff").string(), plain.string() }));
    for (int row = 0; row < 2; ++row) {
        const std::string path = paths()[std::size_t(row)];
        SCOPED_TRACE(path);
        selectRows({ row });
        ASSERT_TRUE(waitFor([this] { return controller->presenter().pendingDetections() == 0; }));
        uitest::processEvents();
        ZTTaggerSettings* shown = document->taggerForFileAtPath(path);
        ASSERT_NE(shown, nullptr);
        EXPECT_FALSE(shown->isEdited());
        EXPECT_EQ(shown->author(), "Ann");
        EXPECT_EQ(shown->numberOfBeats(), 4);
        loop::CAIFFileParser parser(path);
        parser.parse(loop::IFileParser::kParseAll);
        tagging::BasicTaggingChunk basic {};
        ASSERT_TRUE(parser.getBasicTaggingChunk(basic));
        EXPECT_EQ(basic.mNumberOfBeats, 4u);
    }
}

// A save that ends while files are still being opened (a key pressed during a long opening)
// leaves the list loading until they are listed.
TEST_F(SaveTest, ASaveDuringAnOpeningLeavesTheListLoadingUntilItsFilesAreListed)
{
    open({ writeLoop("first.aif") });
    const fs::path later = writeLoop("later.aif");
    list->addFiles({ later.string() });
    ASSERT_TRUE(list->isLoadingFiles());
    foundation::NotificationCenter::defaultCenter().post("Replace WAV with AIFF Notification", document.get(),
        { { "Files", std::vector<std::pair<std::string, std::string>> {} } });
    EXPECT_TRUE(list->isLoadingFiles()) << "the opening still runs";
    ASSERT_TRUE(waitFor([this] { return !list->isLoadingFiles(); }));
    EXPECT_NE(list->indexOfFileAtPath(later.string()), ZTFileList::kNotFound);
}

TEST_F(SaveTest, TheConversionQuestionIsAskedForEachWAVUntilItAppliesToAll)
{
    LoopPreferences::setInt(ZTMainController::kAskEachTime, ZTSwitchAfterConvertKey);
    std::vector<fs::path> wavs;
    for (const char* name : { "a.wav", "b.wav", "c.wav" }) {
        wavs.push_back(folder / name);
        tagtest::writeWAV(wavs.back());
    }
    open(wavs);
    selectRows({ 0, 1, 2 });
    controller->changeBatchAll(1);
    controller->changeAuthor("Ann");
    // Keep the first WAV, switch to the second's AIFF file for it and all further ones.
    dialogs.answerAlert(ui::kAlertAlternateReturn, false);
    dialogs.answerAlert(ui::kAlertDefaultReturn, true);
    EXPECT_TRUE(controller->saveAllChanges());
    uitest::processEvents();
    ASSERT_TRUE(waitFor([this] { return !list->isLoadingFiles(); }));
    ASSERT_EQ(dialogs.alerts().size(), 2u);
    EXPECT_EQ(dialogs.alerts()[0].title, "\u201ca\u201d is saved as a new AIFF file. Edit the new file from now on?");
    EXPECT_FALSE(dialogs.alerts()[0].checkBoxTitle.empty());
    for (const char* name : { "a.aiff", "b.aiff", "c.aiff" })
        EXPECT_TRUE(fs::exists(converted() / name)) << name;
    auto shown = paths();
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown,
        (std::vector<std::string> {
            (converted() / "b.aiff").string(), (converted() / "c.aiff").string(), wavs[0].string() }));
}

TEST_F(SaveTest, CancellingTheQuestionOrTheUnwritableAlertWritesNothing)
{
    LoopPreferences::setInt(ZTMainController::kAskEachTime, ZTSwitchAfterConvertKey);
    const fs::path wav = folder / "a.wav";
    tagtest::writeWAV(wav);
    const fs::path aif = writeLoop("b.aif");
    open({ wav, aif });
    selectRows({ 0, 1 });
    controller->changeBatchAll(1);
    controller->changeAuthor("Ann");
    dialogs.answerAlert(ui::kAlertOtherReturn, false);
    EXPECT_FALSE(controller->saveAllChanges());
    uitest::processEvents();
    EXPECT_FALSE(fs::exists(converted() / "a.aiff"));
    EXPECT_FALSE(fs::exists(converted())) << "a cancelled conversion makes no folder";
    for (ZTTaggerSettings* each : document->allTaggers())
        EXPECT_TRUE(each->isEdited()) << "the later files of a cancelled save are skipped too";

    // A place that cannot take the file: try again, then cancel; then choose another place.
    const std::vector<char> original = bytesOf(aif);
    ASSERT_TRUE(waitFor([this] { return !list->isLoadingFiles(); }));
    selectRows({ 1 });
    ASSERT_EQ(document->currentTaggers().size(), 1u);
    ASSERT_EQ(tagger()->fileLocation(), aif.string());
    controller->saveController()->setSaveLocation((folder / "missing" / "deeper").string());
    dialogs.answerAlert(ui::kAlertAlternateReturn);
    dialogs.answerAlert(ui::kAlertOtherReturn);
    const std::size_t asked = dialogs.alerts().size();
    EXPECT_FALSE(controller->saveChanges());
    ASSERT_EQ(dialogs.alerts().size(), asked + 2);
    EXPECT_EQ(dialogs.alerts().back().title, "\u201cb\u201d could not be saved");
    EXPECT_EQ(dialogs.alerts().back().defaultButton, "Choose Another\u2026");
    EXPECT_EQ(bytesOf(aif), original);
    EXPECT_TRUE(tagger()->isEdited());

    fs::create_directory(folder / "elsewhere");
    dialogs.answerAlert(ui::kAlertDefaultReturn);
    dialogs.answerSavePanel((folder / "elsewhere" / "copy").string());
    EXPECT_TRUE(controller->saveChanges());
    ASSERT_EQ(dialogs.savePanels().size(), 1u);
    EXPECT_EQ(dialogs.savePanels()[0].fileTypes, (std::vector<std::string> { "aiff" }));
    EXPECT_TRUE(fs::exists(folder / "elsewhere" / "copy.aiff"));
    EXPECT_EQ(readWithLibsndfile(folder / "elsewhere" / "copy.aiff").artist, "Ann");
    EXPECT_EQ(bytesOf(aif), original);
    // An AIFF file written elsewhere is the one the list shows from now on.
    const std::string copy = (folder / "elsewhere" / "copy.aiff").string();
    EXPECT_TRUE(waitFor([&] {
        const auto now = paths();
        return std::find(now.begin(), now.end(), copy) != now.end() && !list->isLoadingFiles();
    })) << ::testing::PrintToString(paths());
    const auto shown = paths();
    EXPECT_EQ(std::find(shown.begin(), shown.end(), aif.string()), shown.end());
}

TEST_F(SaveTest, AFailedWriteLeavesTheOriginalByteForByteAndTheTagsEdited)
{
    const fs::path file = writeLoop("loop.aif");
    const std::vector<char> original = bytesOf(file);
    open({ file });
    selectRows({ 0 });
    controller->changeAuthor("Zoe");
    for (std::size_t budget : { std::size_t(0), std::size_t(4000), std::size_t(150000) }) {
        ZTSaveController::setWriterFactory([budget](const fs::path& path, const loop::IFileParserRef& parser,
                                               bool isNew) { return new FailingWriter(path, parser, isNew, budget); });
        const std::size_t asked = dialogs.alerts().size();
        EXPECT_FALSE(controller->saveChanges()) << budget;
        ASSERT_EQ(dialogs.alerts().size(), asked + 1) << budget;
        EXPECT_EQ(dialogs.alerts().back().title, "\u201cloop\u201d could not be saved");
        EXPECT_EQ(bytesOf(file), original) << budget;
        EXPECT_FALSE(hasTemporaryFiles(folder.path())) << budget;
        EXPECT_TRUE(tagger()->isEdited()) << budget;
    }
    // The preview still plays the file, and a later save succeeds.
    ZTSaveController::setWriterFactory({});
    EXPECT_TRUE(controller->saveChanges());
    EXPECT_EQ(readWithLibsndfile(file).samples, tagtest::clicks());
}

TEST_F(SaveTest, ClosingWithUnsavedEditsAsksAndSavesWithoutTheConversionQuestion)
{
    LoopPreferences::setInt(ZTMainController::kAskEachTime, ZTSwitchAfterConvertKey);
    const fs::path wav = folder / "a.wav";
    tagtest::writeWAV(wav);
    open({ wav });
    selectRows({ 0 });
    controller->changeAuthor("Ann");

    std::optional<bool> closes;
    document->canCloseDocument([&](bool answer) { closes = answer; });
    ASSERT_EQ(dialogs.pendingSheets(), 1u) << "the prompt comes first";
    EXPECT_EQ(dialogs.alerts().back().defaultButton, "Save All");
    dialogs.answerPendingSheet(ui::kAlertOtherReturn);
    EXPECT_EQ(closes, false);
    EXPECT_FALSE(fs::exists(converted()));

    closes.reset();
    document->canCloseDocument([&](bool answer) { closes = answer; });
    const std::size_t asked = dialogs.alerts().size();
    dialogs.answerPendingSheet(ui::kAlertDefaultReturn);
    EXPECT_EQ(closes, true);
    EXPECT_EQ(dialogs.alerts().size(), asked) << "no conversion question while closing";
    EXPECT_EQ(readWithLibsndfile(converted() / "a.aiff").artist, "Ann");
}

TEST_F(SaveTest, AFailureSaysWhichFileWhyAndWhatBecameOfItAndEdits)
{
    const fs::path full = writeLoop("full.aif");
    const fs::path locked = writeLoop("locked.aif");
    open({ full, locked });
    selectRows({ 0, 1 });
    controller->changeBatchAll(1);
    controller->changeAuthor("Zoe");
    const std::vector<char> lockedBefore = bytesOf(locked);

    // A full disk: the reason and that nothing was lost, in the alert itself.
    ZTSaveController::setWriterFactory([](const fs::path& path, const loop::IFileParserRef& parser, bool isNew) {
        return new FailingWriter(path, parser, isNew, 4000);
    });
    selectRows({ 0 });
    EXPECT_FALSE(controller->saveChanges());
    ASSERT_FALSE(dialogs.alerts().empty());
    EXPECT_EQ(dialogs.alerts().back().title, "\u201cfull\u201d could not be saved");
    EXPECT_EQ(dialogs.alerts().back().message,
        "The file could not be written: No space left on device.\n\n"
        "The file on disk is unchanged and your edits are kept.");
    ZTSaveController::setWriterFactory({});

    // A read-only file is refused before anything is written, by name and why (even for a user
    // whom the permissions would not stop).
    fs::permissions(locked, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    selectRows({ 1 });
    dialogs.answerAlert(ui::kAlertOtherReturn);
    EXPECT_FALSE(controller->saveChanges());
    EXPECT_EQ(dialogs.alerts().back().title, "\u201clocked\u201d could not be saved");
    EXPECT_NE(dialogs.alerts().back().message.find("\u201clocked.aif\u201d is read-only"), std::string::npos)
        << dialogs.alerts().back().message;
    EXPECT_EQ(bytesOf(locked), lockedBefore);
    EXPECT_TRUE(tagger()->isEdited());
}

// A file deleted since it was opened, while its beats are found in the background: nothing is
// said then (a save says the file is gone), and the preview plays on. A loop whose beats need its
// audio has them found once it is back and shown again; one whose beats are found without it has
// them taken, though the preview cannot follow its transients from the file.
TEST_F(SaveTest, AFileDeletedWhileItsBeatsAreFoundIsToldOfOnlyByASave)
{
    for (const bool needsItsAudio : { true, false }) {
        SCOPED_TRACE(needsItsAudio ? "beats found from its audio" : "beats found from its length");
        controller->presenter().holdDetections(true);
        const fs::path file = folder / (needsItsAudio ? "tagged.aif" : "plain.aif");
        if (needsItsAudio)
            tagtest::writeAIFF(file, {});
        else
            tagtest::writePlainAIFF(file, tagtest::clicks());
        const fs::path kept = folder / "kept.aif";
        fs::copy_file(file, kept);
        open({ file });
        selectRows({ list->indexOfFileAtPath(file.string()) });
        ASSERT_TRUE(tagger()->isDetectionPending());
        fs::remove(file);
        controller->presenter().holdDetections(false);
        ASSERT_TRUE(waitFor([this] { return controller->presenter().pendingDetections() == 0; }));
        uitest::processEvents();
        EXPECT_TRUE(dialogs.alerts().empty()) << dialogs.alerts().front().message;
        EXPECT_EQ(tagger()->isDetectionPending(), needsItsAudio);

        fs::rename(kept, file);
        selectRows({});
        selectRows({ list->indexOfFileAtPath(file.string()) });
        ASSERT_TRUE(waitFor([this] { return controller->presenter().pendingDetections() == 0; }));
        uitest::processEvents();
        EXPECT_FALSE(tagger()->isDetectionPending());
        EXPECT_EQ(tagger()->numberOfBeats(), 4);
        EXPECT_FALSE(tagger()->isEdited());
        EXPECT_TRUE(dialogs.alerts().empty());
    }
}

TEST_F(SaveTest, SaveAsWritesAFileDeletedWhileItWasOpenToThePlaceChosen)
{
    // Its beats are still being found when it goes: they cannot be read from it then.
    controller->presenter().holdDetections(true);
    const fs::path file = writeLoop("gone.aif");
    open({ file });
    selectRows({ 0 });
    controller->changeAuthor("Zoe");
    ASSERT_TRUE(tagger()->isDetectionPending());
    fs::remove(file);
    // Save asks, then writes it back where it was, from what the program still holds of it.
    dialogs.answerAlert(ui::kAlertAlternateReturn);
    EXPECT_TRUE(controller->saveChanges());
    ASSERT_EQ(dialogs.alerts().size(), 1u);
    EXPECT_EQ(dialogs.alerts().back().title, "\u201cgone\u201d was moved or deleted since you opened it");
    EXPECT_EQ(dialogs.alerts().back().alternateButton, "Save Here");
    EXPECT_EQ(readWithLibsndfile(file).artist, "Zoe");
    EXPECT_EQ(readWithLibsndfile(file).samples, tagtest::clicks());
    // Once the file is back, its beats are found from it, and nothing else is said.
    controller->presenter().holdDetections(false);
    ASSERT_TRUE(waitFor([this] { return controller->presenter().pendingDetections() == 0; }));
    uitest::processEvents();
    EXPECT_FALSE(tagger()->isDetectionPending());
    EXPECT_EQ(tagger()->numberOfBeats(), 4);
    EXPECT_EQ(dialogs.alerts().size(), 1u);
    controller->changeAuthor("Zed");
    fs::remove(file);
    fs::create_directory(folder / "elsewhere");
    // File > Save As, with a place chosen in the save panel.
    dialogs.answerSavePanel((folder / "elsewhere" / "gone").string());
    controller->performAction("saveDocumentAs:", nullptr);
    ASSERT_TRUE(waitFor([this] { return !document->isDocumentEdited() && !list->isLoadingFiles(); }));
    EXPECT_EQ(controller->saveController()->saveLocation(), "") << "the place held for that save only";
    EXPECT_FALSE(fs::exists(file)) << "the file goes where it was asked to go, not where it was";
    EXPECT_EQ(readWithLibsndfile(folder / "elsewhere" / "gone.aiff").artist, "Zed");
    EXPECT_EQ(readWithLibsndfile(folder / "elsewhere" / "gone.aiff").samples, tagtest::clicks());
}

TEST_F(SaveTest, TwoFilesNeverConvertOntoOneName)
{
    // Two WAV files whose names differ in case only, and one whose name is as long as a name may
    // be: ".aiff" is a byte longer than ".wav".
    const fs::path lower = folder / "x.wav";
    const fs::path upper = folder / "x.WAV";
    const fs::path longest = folder / (std::string(251, 'L') + ".wav");
    for (const fs::path& wav : { lower, upper, longest })
        tagtest::writeWAV(wav);
    open({ lower, upper, longest });
    selectRows({ 0, 1, 2 });
    controller->changeBatchAll(1);
    controller->changeAuthor("Ann");
    EXPECT_TRUE(controller->saveAllChanges());
    uitest::processEvents();
    ASSERT_TRUE(waitFor([this] { return !list->isLoadingFiles() && list->files().size() == 3; }))
        << ::testing::PrintToString(paths());
    auto shown = paths();
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown,
        (std::vector<std::string> { (converted() / (std::string(250, 'L') + ".aiff")).string(),
            (converted() / "x 2.aiff").string(), (converted() / "x.aiff").string() }));
    for (const std::string& path : shown)
        EXPECT_EQ(readWithLibsndfile(path).artist, "Ann") << path;
}

TEST_F(SaveTest, AFailedConversionLeavesNoFolderBehind)
{
    const fs::path wav = folder / "beat.wav";
    tagtest::writeWAV(wav);
    open({ wav });
    selectRows({ 0 });
    controller->changeAuthor("Ann");
    ZTSaveController::setWriterFactory([](const fs::path& path, const loop::IFileParserRef& parser, bool isNew) {
        return new FailingWriter(path, parser, isNew, 4000);
    });
    EXPECT_FALSE(controller->saveChanges());
    ZTSaveController::setWriterFactory({});
    EXPECT_FALSE(fs::exists(converted()));
    EXPECT_EQ(dialogs.alerts().back().message,
        "The file could not be written: No space left on device.\n\nNothing was written, and your edits are kept.");
    EXPECT_TRUE(tagger()->isEdited());
}

// A file already at the name a save would give its file is the user's (notes, another loop):
// the file saved takes the next free name, in the conversion folder as in a folder chosen to save
// in; its own earlier copy is written over.
TEST_F(SaveTest, AFileAlreadyAtTheNameASaveWouldTakeIsNeverReplaced)
{
    LoopPreferences::setInt(ZTMainController::kKeepWAV, ZTSwitchAfterConvertKey);
    const fs::path wav = folder / "beat.wav";
    tagtest::writeWAV(wav);
    fs::create_directory(converted());
    const fs::path notes = converted() / "beat.aiff";
    std::ofstream(notes) << "my notes";
    const fs::path aif = writeLoop("loop.aif");
    fs::create_directory(folder / "chosen");
    const fs::path other = folder / "chosen" / "loop.aiff";
    std::ofstream(other) << "another loop";
    open({ wav, aif });

    selectRows({ 0 });
    ASSERT_EQ(tagger()->fileLocation(), wav.string());
    for (const char* author : { "Ann", "Bo" }) {
        controller->changeAuthor(author);
        EXPECT_TRUE(controller->saveChanges());
        uitest::processEvents();
        EXPECT_EQ(readWithLibsndfile(converted() / "beat 2.aiff").artist, author) << "its own copy is written over";
    }
    EXPECT_FALSE(fs::exists(converted() / "beat 3.aiff"));

    selectRows({ 1 });
    ASSERT_EQ(tagger()->fileLocation(), aif.string());
    controller->changeAuthor("Cy");
    controller->saveController()->setSaveLocation((folder / "chosen").string());
    EXPECT_TRUE(controller->saveChanges());
    controller->saveController()->setSaveLocation({});
    EXPECT_EQ(readWithLibsndfile(folder / "chosen" / "loop 2.aiff").artist, "Cy");

    std::ifstream notesIn(notes), otherIn(other);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(notesIn), {}), "my notes");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(otherIn), {}), "another loop");
    EXPECT_TRUE(dialogs.alerts().empty());
}

// A save writes exactly one file: the one opened, or the one the user named. An AIFF file keeps
// its own name whatever it is, a name typed in the save panel with an AIFF extension (any case)
// is kept as typed, a converted WAV file takes the next free name; another file stands at every
// name a save could wrongly take, and each is left byte for byte as it was.
TEST_F(SaveTest, ASaveWritesOnlyTheFileOpenedOrNamedAndNoOther)
{
    enum class How { kInPlace, kInPlaceAfterItWentAway, kSaveAs };
    struct Case {
        const char* source;
        How how;
        const char* typed; // into the save panel
        std::vector<const char*> others;
        const char* saved;
    };
    const std::vector<Case> cases = {
        { "beat", How::kInPlace, "", { "beat.aiff", "beat.aif", "beat 2.aiff" }, "beat" },
        { "beat.aif", How::kInPlace, "", { "beat.aiff", "beat", "beat.aif.aiff" }, "beat.aif" },
        { "beat.AIFF", How::kInPlace, "", { "beat.aiff", "beat.AIFF.aiff" }, "beat.AIFF" },
        { "beat.aifc", How::kInPlace, "", { "beat.aiff", "beat.aifc.aiff" }, "beat.aifc" },
        { "beat.wav", How::kInPlace, "", { "beat.aiff", "beat", "Converted to AIFF/beat.aiff" },
            "Converted to AIFF/beat 2.aiff" },
        { "beat", How::kInPlaceAfterItWentAway, "", { "beat.aiff" }, "beat" },
        { "beat.wav", How::kInPlaceAfterItWentAway, "", { "beat.aiff", "Converted to AIFF/beat.aiff" },
            "Converted to AIFF/beat 2.aiff" },
        { "beat", How::kSaveAs, "copy.aif", { "copy.aif.aiff", "copy.aiff", "beat.aiff" }, "copy.aif" },
        { "beat.aif", How::kSaveAs, "copy.AIFF", { "copy.AIFF.aiff", "copy.aiff" }, "copy.AIFF" },
        { "beat.aif", How::kSaveAs, "copy.aifc", { "copy.aifc.aiff", "copy.aiff" }, "copy.aifc" },
        { "beat.wav", How::kSaveAs, "copy.aif", { "copy.aif.aiff", "Converted to AIFF/beat.aiff" }, "copy.aif" },
        // A name without an AIFF extension gets ".aiff", which the panel never showed: it takes no
        // file's place.
        { "beat.aif", How::kSaveAs, "copy", { "copy.aiff" }, "copy 2.aiff" },
    };
    int number = 0;
    for (const Case& test : cases) {
        const fs::path place = folder / ("case" + std::to_string(++number));
        SCOPED_TRACE(std::string(test.source) + " -> " + test.saved + " in " + place.filename().string());
        fs::create_directories(place / "Converted to AIFF");
        const fs::path source = place / test.source;
        const bool wav = source.extension() == ".wav";
        if (wav)
            tagtest::writeWAV(source);
        else
            tagtest::writeAIFF(source, {});
        // Each other file a loop of its own, told apart by its author.
        std::map<fs::path, std::vector<char>> others;
        for (const char* name : test.others) {
            tagtest::Tags tags;
            tags.information.mAuthor = std::string("other ") + name;
            tagtest::writeAIFF(place / name, tags);
            others[place / name] = bytesOf(place / name);
        }
        const std::vector<char> original = bytesOf(source);

        open({ source });
        selectRows({ list->indexOfFileAtPath(source.string()) });
        ASSERT_NE(tagger(), nullptr);
        ASSERT_EQ(tagger()->fileLocation(), source.string());
        const std::string author = "Saved " + std::to_string(number);
        controller->changeAuthor(author);
        const std::size_t asked = dialogs.alerts().size();
        if (test.how == How::kInPlaceAfterItWentAway) {
            // Another program deletes it once its audio is read: the program still holds all of it.
            ASSERT_TRUE(waitFor([this] { return controller->presenter().pendingDetections() == 0; }));
            fs::remove(source);
            // Written where it was (a WAV file converted beside where it was) once the user says so.
            dialogs.answerAlert(ui::kAlertAlternateReturn);
        }
        if (test.how == How::kSaveAs) {
            dialogs.answerSavePanel((place / test.typed).string());
            controller->performAction("saveDocumentAs:", nullptr);
            ASSERT_TRUE(waitFor([this] { return !document->isDocumentEdited() && !list->isLoadingFiles(); }));
        } else {
            EXPECT_TRUE(controller->saveChanges());
            ASSERT_TRUE(waitFor([this] { return !list->isLoadingFiles(); }));
        }
        const bool askedWhere = test.how == How::kInPlaceAfterItWentAway;
        ASSERT_EQ(dialogs.alerts().size(), asked + (askedWhere ? 1 : 0)) << dialogs.alerts().back().message;
        if (askedWhere) {
            EXPECT_EQ(dialogs.alerts().back().title, "\u201cbeat\u201d was moved or deleted since you opened it");
        }

        const fs::path saved = place / test.saved;
        const SndfileView view = readWithLibsndfile(saved);
        EXPECT_EQ(view.artist, author);
        EXPECT_EQ(view.samples, tagtest::clicks());
        for (const auto& [path, bytes] : others)
            EXPECT_EQ(bytesOf(path), bytes) << path << " is another file, left as it was";
        if (saved != source && test.how != How::kInPlaceAfterItWentAway) {
            EXPECT_EQ(bytesOf(source), original) << "the file opened is left as it was";
        }
        // No file but those: the one saved, the one opened, and the others.
        std::set<fs::path> expected { saved };
        if (test.how != How::kInPlaceAfterItWentAway)
            expected.insert(source);
        for (const auto& entry : others)
            expected.insert(entry.first);
        std::set<fs::path> found;
        for (const auto& entry : fs::recursive_directory_iterator(place))
            if (entry.is_regular_file())
                found.insert(entry.path());
        EXPECT_EQ(found, expected);
    }
}

// Undo and Redo reach past every kind of save: the edits saved are taken back and done again on
// the file the list shows now (the converted AIFF file, the copy saved as), for every file of a
// batch, and on a file whose tag model went to rest while many other loops were shown since.
TEST_F(SaveTest, UndoAndRedoReachPastEverySave)
{
    enum class How { kInPlace, kSaveAs, kInPlaceThenManyLoopsShown };
    struct Case {
        std::vector<const char*> files; // opened and edited together
        How how;
        std::vector<const char*> shown; // what the list shows after the save, in its place
    };
    const std::vector<Case> cases = {
        { { "a.aif" }, How::kInPlace, { "a.aif" } },
        { { "b.wav" }, How::kInPlace, { "Converted to AIFF/b.aiff" } },
        { { "c.aif" }, How::kSaveAs, { "c copy.aif" } },
        { { "d.aif", "e.wav" }, How::kInPlace, { "d.aif", "Converted to AIFF/e.aiff" } },
        { { "f.aif" }, How::kInPlaceThenManyLoopsShown, { "f.aif" } },
    };
    int number = 0;
    for (const Case& test : cases) {
        const fs::path place = folder / ("case" + std::to_string(++number));
        SCOPED_TRACE(place.filename().string());
        fs::create_directory(place);
        std::vector<fs::path> opened;
        for (const char* name : test.files) {
            opened.push_back(place / name);
            if (opened.back().extension() == ".wav")
                tagtest::writeWAV(opened.back());
            else
                tagtest::writeAIFF(opened.back(), {});
        }
        open(opened);
        std::vector<int> rows;
        for (const fs::path& path : opened)
            rows.push_back(list->indexOfFileAtPath(path.string()));
        selectRows(rows);
        ASSERT_EQ(document->currentTaggers().size(), opened.size()) << [&] {
            // What the list and the window said, should a file opened not be shown.
            uitest::processEvents();
            std::string said = "rows";
            for (int row : rows)
                said += " " + std::to_string(row);
            said += " of " + std::to_string(list->files().size()) + (list->isLoadingFiles() ? ", loading" : "");
            for (const auto& alert : dialogs.alerts())
                said += "; alert: " + alert.title + ": " + alert.message;
            // Whether the window asked for this case's open panel, and whether an answer waits.
            said += "; open panels asked for: " + std::to_string(dialogs.openPanels().size()) + " by case "
                + std::to_string(number) + ", sheets pending: " + std::to_string(dialogs.pendingSheets());
            return said;
        }();
        if (opened.size() > 1)
            controller->changeBatchAll(1);
        const std::string author = "Edit " + std::to_string(number);
        controller->presenter().changeAuthor(author);
        uitest::processEvents();

        if (test.how == How::kSaveAs) {
            dialogs.answerSavePanel((place / test.shown.front()).string());
            controller->performAction("saveDocumentAs:", nullptr);
        } else {
            EXPECT_TRUE(controller->saveChanges());
        }
        ASSERT_TRUE(waitFor([this] { return !document->isDocumentEdited() && !list->isLoadingFiles(); }));
        std::vector<std::string> shown;
        for (const char* name : test.shown)
            shown.push_back((place / name).string());
        for (const std::string& path : shown)
            ASSERT_NE(list->indexOfFileAtPath(path), ZTFileList::kNotFound) << path;
        if (test.how == How::kInPlaceThenManyLoopsShown) {
            std::vector<fs::path> others;
            for (std::size_t i = 0; i < ZTDocument::kRestingTaggers + 8; ++i)
                others.push_back(writeLoop("case" + std::to_string(number) + " other " + std::to_string(i) + ".aif"));
            open(others);
            for (const fs::path& other : others)
                selectRows({ list->indexOfFileAtPath(other.string()) });
            ASSERT_EQ(document->taggerForFileAtPath(shown.front()), nullptr) << "its tag model went to rest";
        }

        // Each step shows the files it changes, with their values and whether they are saved.
        auto expectShown = [&](const std::string& value, bool edited, const char* step) {
            ASSERT_TRUE(waitFor([&] {
                return document->currentTaggers().size() == shown.size()
                    && std::all_of(shown.begin(), shown.end(),
                        [&](const std::string& path) { return document->currentTaggerForFileAtPath(path); });
            })) << step;
            for (const std::string& path : shown) {
                ZTTaggerSettings* each = document->currentTaggerForFileAtPath(path);
                ASSERT_NE(each, nullptr) << step << ": " << path << " is selected";
                EXPECT_EQ(each->author(), value) << step << ": " << path;
                EXPECT_EQ(each->isEdited(), edited) << step << ": " << path;
            }
            EXPECT_EQ(document->isDocumentEdited(), edited) << step;
            EXPECT_EQ(find<NSDrvTextField>("authorField")->text().toStdString(), value) << step;
        };
        EXPECT_TRUE(controller->tryToPerform("undo:", nullptr));
        expectShown("", true, "undone");
        EXPECT_TRUE(controller->tryToPerform("redo:", nullptr));
        expectShown(author, false, "redone");
        EXPECT_TRUE(dialogs.alerts().empty()) << dialogs.alerts().back().message;
        // The list starts over for the next case.
        selectRows({});
        list->updateRowSelection({});
        std::vector<int> all(list->files().size());
        std::iota(all.begin(), all.end(), 0);
        list->updateRowSelection(all);
        list->removeSelectedFiles();
        uitest::processEvents();
    }
}

// An undo that must read a file again that has gone meanwhile says so once, and takes back the
// edits of the other files of its step all the same.
TEST_F(SaveTest, UndoOfAFileGoneSinceItRestedSaysSoAndTakesBackTheOthers)
{
    const fs::path kept = writeLoop("kept.aif");
    const fs::path gone = writeLoop("gone.aif");
    open({ kept, gone });
    selectRows({ 0, 1 });
    controller->changeBatchAll(1);
    // One step of two edits of each file.
    controller->presenter().perform("ZT_CHANGE_AUTHOR", [this] {
        controller->presenter().changeAuthor("Both");
        controller->presenter().changeComment("both");
    });
    uitest::processEvents();
    EXPECT_TRUE(controller->saveChanges());
    std::vector<fs::path> others;
    for (std::size_t i = 0; i < ZTDocument::kRestingTaggers + 2; ++i)
        others.push_back(writeLoop("other " + std::to_string(i) + ".aif"));
    open(others);
    for (const fs::path& other : others)
        selectRows({ list->indexOfFileAtPath(other.string()) });
    ASSERT_EQ(document->taggerForFileAtPath(gone.string()), nullptr);
    fs::remove(gone);

    EXPECT_TRUE(controller->tryToPerform("undo:", nullptr));
    ASSERT_TRUE(waitFor([&] { return document->currentTaggerForFileAtPath(kept.string()) != nullptr; }));
    EXPECT_EQ(tagger()->author(), "") << "the file still there is taken back";
    EXPECT_EQ(tagger()->comment(), "");
    EXPECT_TRUE(tagger()->isEdited());
    ASSERT_EQ(dialogs.alerts().size(), 1u) << "told once for the two edits of the file gone";
    EXPECT_EQ(dialogs.alerts()[0].title, "\u201cgone.aif\u201d could not be handled");
    EXPECT_TRUE(list->files()[std::size_t(list->indexOfFileAtPath(gone.string()))].missing);
    EXPECT_TRUE(controller->tryToPerform("redo:", nullptr));
    uitest::processEvents();
    EXPECT_EQ(document->taggerForFileAtPath(kept.string())->author(), "Both");
    EXPECT_EQ(document->taggerForFileAtPath(kept.string())->comment(), "both");
    EXPECT_FALSE(document->taggerForFileAtPath(kept.string())->isEdited());
}

// A tag of the table is a control of the window with its batch box, an edit of the presenter and
// a field of the file: each row set to a value the file does not hold reads back after a save.
TEST_F(SaveTest, EveryTagOfTheTableHasItsControlsAndReadsBackAfterASave)
{
    const fs::path file = writeLoop("loop.aif");
    open({ file });
    selectRows({ 0 });
    std::vector<ZTTagValue> values;
    for (const ZTTag& tag : ZTTag::all()) {
        SCOPED_TRACE(tag.name);
        EXPECT_NE(window->findChild<QObject*>(tag.controlName), nullptr);
        if (tag.batch == ZTTag::Batch::kSameValue)
            find<QCheckBox>(tag.checkBoxName);
        // A text of its own, the last item of a choice, eight beats.
        const ZTTagValue value = tag.isText() ? ZTTagValue::ofText(std::string("New ") + tag.name)
            : tag.choices                     ? ZTTagValue::ofNumber(tag.choices(*document).back().value)
                                              : ZTTagValue::ofNumber(8);
        ASSERT_NE(tag.read(*tagger()), value);
        controller->presenter().changeTag(tag, value);
        EXPECT_EQ(tag.read(*tagger()), value);
        values.push_back(value);
    }
    ASSERT_TRUE(controller->saveChanges());
    const foundation::Ref<ZTTaggerSettings> reread = tagtest::tagger(*document, file);
    for (std::size_t row = 0; row < values.size(); ++row)
        EXPECT_EQ(ZTTag::all()[row].read(*reread), values[row]) << ZTTag::all()[row].name;
}

// Every tag a file holds is written back as it was read where the user changed nothing.
TEST_F(SaveTest, TagsReadAreWrittenBackUnchanged)
{
    auto tags = [](auto change) {
        tagtest::Tags t;
        t.information = { "Name", "Old", "(c) Someone", "A comment" };
        t.transients = { { 0, 0 }, { 44100, 0 } };
        change(t);
        return t;
    };
    const std::pair<const char*, tagtest::Tags> cases[] = {
        { "a sensitivity between whole percents", tags([](tagtest::Tags& t) { t.percentage = 62.5f; }) },
        { "descriptors in the file's own order, with words of no pair", tags([](tagtest::Tags& t) {
             t.descriptors = { "Dark", "Vintage", "Single", "Dry", "Grooving" };
         }) },
        { "a pair with both words", tags([](tagtest::Tags& t) {
             t.descriptors = { "Processed", "Dry" };
         }) },
        { "one-shot in 7/8, minor, key of B", tags([](tagtest::Tags& t) {
             t.fileType = 2;
             t.top = 7;
             t.bottom = 8;
             t.scale = 1;
             t.key = 59;
         }) },
        { "transients of both kinds, a division, eight beats", tags([](tagtest::Tags& t) {
             t.transients = { { 0, 0 }, { 11025, 1 }, { 33075, 0 }, { 88199, 1 } };
             t.division = 8;
             t.beats = 8;
         }) },
        { "genre, category and instrument", tags([](tagtest::Tags& t) {
             t.genre = "Rock/Blues";
             t.category = "Guitars";
             t.instrument = "Electric Guitar";
         }) },
    };
    int number = 0;
    for (const auto& [what, written] : cases) {
        SCOPED_TRACE(what);
        const fs::path file = writeLoop("case " + std::to_string(++number) + ".aif", written);
        loop::CAIFFileParser before(file);
        before.parse(loop::IFileParser::kParseAll);
        open({ file });
        selectRows({ static_cast<int>(list->files().size()) - 1 });
        ASSERT_EQ(tagger()->fileLocation(), file.string());
        controller->changeAuthor("New");
        ASSERT_TRUE(controller->saveChanges());

        loop::CAIFFileParser after(file);
        after.parse(loop::IFileParser::kParseAll);
        loop::IFileParser::FileInformation infoBefore, infoAfter;
        before.getFileInformation(infoBefore);
        after.getFileInformation(infoAfter);
        EXPECT_EQ(infoAfter.mAuthor, "New");
        infoAfter.mAuthor = infoBefore.mAuthor;
        EXPECT_EQ(infoAfter, infoBefore);
        tagging::BasicTaggingChunk basicBefore {}, basicAfter {};
        before.getBasicTaggingChunk(basicBefore);
        after.getBasicTaggingChunk(basicAfter);
        EXPECT_EQ(std::memcmp(&basicBefore, &basicAfter, sizeof basicBefore), 0);
        loop::IFileParser::TimeSignature signatureBefore, signatureAfter;
        before.getTimeSignature(signatureBefore);
        after.getTimeSignature(signatureAfter);
        EXPECT_EQ(signatureAfter.mTop, signatureBefore.mTop);
        EXPECT_EQ(signatureAfter.mBottom, signatureBefore.mBottom);
        loop::IFileParser::GenreStruct genreBefore, genreAfter;
        before.getGenre(genreBefore);
        after.getGenre(genreAfter);
        EXPECT_STREQ(genreAfter.mGenre, genreBefore.mGenre);
        loop::IFileParser::InstrumentStruct instrumentBefore, instrumentAfter;
        before.getInstrument(instrumentBefore);
        after.getInstrument(instrumentAfter);
        EXPECT_STREQ(instrumentAfter.mCategory, instrumentBefore.mCategory);
        EXPECT_STREQ(instrumentAfter.mInstrument, instrumentBefore.mInstrument);
        std::vector<loop::IFileParser::DescriptorStruct> descriptorsBefore, descriptorsAfter;
        before.getDescriptors(descriptorsBefore);
        after.getDescriptors(descriptorsAfter);
        std::vector<std::string> wordsBefore, wordsAfter;
        for (const auto& record : descriptorsBefore)
            wordsBefore.emplace_back(record.mDescriptor);
        for (const auto& record : descriptorsAfter)
            wordsAfter.emplace_back(record.mDescriptor);
        EXPECT_EQ(wordsAfter, wordsBefore);
        std::vector<loop::IFileParser::TransientStruct> transientsBefore, transientsAfter;
        before.getTransients(transientsBefore);
        after.getTransients(transientsAfter);
        ASSERT_EQ(transientsAfter.size(), transientsBefore.size());
        for (std::size_t i = 0; i < transientsBefore.size(); ++i) {
            EXPECT_EQ(transientsAfter[i].mSamplePosition, transientsBefore[i].mSamplePosition) << i;
            EXPECT_EQ(transientsAfter[i].mType, transientsBefore[i].mType) << i;
        }
        EXPECT_EQ(after.getForceDivisionsAt(), before.getForceDivisionsAt());
        EXPECT_EQ(after.getTransientDetectionPercentage(), before.getTransientDetectionPercentage());
        EXPECT_EQ(readWithLibsndfile(file).samples, tagtest::clicks());
    }
}

// A file deleted before the program read its audio cannot be saved anywhere: nothing is written,
// the alert says why and how to save the edits, and that way works.
TEST_F(SaveTest, AFileWhoseAudioIsGoneIsSavedOnceItIsBack)
{
    tagtest::Tags tags;
    tags.information.mAuthor = "Old";
    const fs::path gone = writeLoop("gone.aif", tags);
    const fs::path kept = writeLoop("kept.aif", tags);
    const std::vector<char> original = bytesOf(gone);
    open({ gone, kept });
    selectRows({ 0, 1 });
    controller->changeBatchAll(1);
    controller->changeAuthor("New");
    // Moved away once the window has found its beats (those of a file moved before that are found
    // once it is back).
    ASSERT_TRUE(waitFor([this] { return controller->presenter().pendingDetections() == 0; }));
    fs::rename(gone, folder / "moved.aif");

    for (const char* action : { "saveAllChanges:", "saveDocumentAs:" }) {
        SCOPED_TRACE(action);
        const std::size_t asked = dialogs.alerts().size();
        if (std::string(action) == "saveDocumentAs:") {
            fs::create_directory(folder / "elsewhere");
            dialogs.answerOpenPanel({ (folder / "elsewhere").string() });
        } else {
            // Save Here, to the question about the file gone from its place.
            dialogs.answerAlert(ui::kAlertAlternateReturn);
        }
        controller->performAction(action, nullptr);
        ASSERT_TRUE(waitFor([&] { return dialogs.alerts().size() > asked; }));
        EXPECT_EQ(dialogs.alerts().back().title, "\u201cgone\u201d could not be saved");
        EXPECT_NE(dialogs.alerts().back().message.find("No such file or directory"), std::string::npos)
            << dialogs.alerts().back().message;
        EXPECT_NE(dialogs.alerts().back().message.find("put the file back where it was"), std::string::npos)
            << dialogs.alerts().back().message;
        EXPECT_TRUE(document->taggerForFileAtPath(gone.string())->isEdited());
        EXPECT_FALSE(fs::exists(gone));
        EXPECT_FALSE(fs::exists(folder / "elsewhere" / "gone.aiff"));
    }
    EXPECT_EQ(readWithLibsndfile(kept).artist, "New");

    fs::rename(folder / "moved.aif", gone);
    selectRows({ 0 });
    const std::size_t asked = dialogs.alerts().size();
    EXPECT_TRUE(controller->saveChanges());
    EXPECT_EQ(dialogs.alerts().size(), asked);
    EXPECT_EQ(readWithLibsndfile(gone).artist, "New");
    EXPECT_EQ(readWithLibsndfile(gone).samples, tagtest::clicks());
}

// The user acting while a save's alert is up, as keys typed as it closes reach the window before
// the save has unwound: the alerts themselves are the fixture's scripted ones.
class ActingDuringAlerts final : public ui::DialogService {
public:
    ActingDuringAlerts(ui::DialogService& answers, std::function<void()> act)
        : m_answers(answers)
        , m_act(std::move(act))
        , m_previous(ui::DialogService::install(this))
    {
    }
    ~ActingDuringAlerts() override { ui::DialogService::install(m_previous); }

    int runModalAlert(const ui::AlertRequest& request) override
    {
        if (m_act)
            std::exchange(m_act, {})();
        return m_answers.runModalAlert(request);
    }
    std::string runModalSavePanel(const ui::OpenPanelRequest& request) override
    {
        return m_answers.runModalSavePanel(request);
    }
    void beginAlertSheet(const ui::AlertRequest& request, QWidget* window, AlertCompletion completion) override
    {
        m_answers.beginAlertSheet(request, window, std::move(completion));
    }
    void beginOpenPanel(const ui::OpenPanelRequest& request, QWidget* window, PanelCompletion completion) override
    {
        m_answers.beginOpenPanel(request, window, std::move(completion));
    }
    void beep() override { m_answers.beep(); }

private:
    ui::DialogService& m_answers;
    std::function<void()> m_act;
    ui::DialogService* m_previous;
};

// Save As of a file deleted while open fails; as its alert closes the user puts the file back,
// types a new author and asks for a save through one of the ways in: Ctrl+S, Save All, the close
// question's Save All (Ctrl+W), Quit's. That save runs once the Save As is over, and writes the
// file itself: the place chosen for the Save As was that save's alone.
enum class SaveDoor { kSave, kSaveAll, kClose, kQuit };

class SaveDuringAnotherTest : public SaveTest, public ::testing::WithParamInterface<SaveDoor> { };

TEST_P(SaveDuringAnotherTest, RunsAfterItInItsOwnPlace)
{
    const SaveDoor door = GetParam();
    const bool closing = door == SaveDoor::kClose || door == SaveDoor::kQuit;
    const fs::path file = folder / "plain.aif";
    tagtest::writePlainAIFF(file, tagtest::clicks());
    open({ file });
    selectRows({ 0 });
    controller->changeAuthor("Ann");
    fs::rename(file, folder / "kept");
    std::optional<bool> quit;
    ui::DocumentController::shared().addDocument(document.get());
    ActingDuringAlerts acting(dialogs, [&] {
        fs::rename(folder / "kept", file);
        controller->changeAuthor("Bea");
        switch (door) {
        case SaveDoor::kSave:
            controller->performAction("saveChanges:", nullptr);
            break;
        case SaveDoor::kSaveAll:
            controller->performAction("saveAllChanges:", nullptr);
            break;
        case SaveDoor::kClose:
            controller->performAction("performClose:", nullptr);
            break;
        case SaveDoor::kQuit:
            ui::DocumentController::shared().closeAllDocuments([&](bool closed) { quit = closed; });
            break;
        }
    });
    dialogs.answerSavePanel((folder / "Copy.aiff").string());
    controller->performAction("saveDocumentAs:", nullptr);
    if (closing) {
        // The question comes once the Save As is over, about the edit it left unsaved.
        ASSERT_TRUE(waitFor([this] { return dialogs.pendingSheets() == 1; }));
        EXPECT_EQ(dialogs.alerts().back().defaultButton, "Save All");
        dialogs.answerPendingSheet(ui::kAlertDefaultReturn);
    }
    ASSERT_TRUE(waitFor([this] { return !document->isDocumentEdited() && !list->isLoadingFiles(); }));
    uitest::processEvents();
    ASSERT_EQ(dialogs.alerts().size(), closing ? 2u : 1u);
    EXPECT_NE(dialogs.alerts().front().message.find("put the file back"), std::string::npos)
        << dialogs.alerts().front().message;
    EXPECT_EQ(readWithLibsndfile(file).artist, "Bea");
    EXPECT_EQ(readWithLibsndfile(file).samples, tagtest::clicks());
    EXPECT_FALSE(fs::exists(folder / "Copy.aiff")) << "the failed Save As's place stays unwritten";
    EXPECT_EQ(controller->saveController()->saveLocation(), "");
    if (door == SaveDoor::kQuit) {
        EXPECT_EQ(quit, true);
    }
    const auto& documents = ui::DocumentController::shared().documents();
    EXPECT_EQ(std::find(documents.begin(), documents.end(), document) != documents.end(), !closing)
        << "the document closes once its edits are saved";
    ui::DocumentController::shared().removeDocument(document.get());
}

std::string saveDoorName(const ::testing::TestParamInfo<SaveDoor>& info)
{
    const char* names[] = { "CtrlS", "SaveAll", "CloseQuestion", "Quit" };
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Doors, SaveDuringAnotherTest,
    ::testing::Values(SaveDoor::kSave, SaveDoor::kSaveAll, SaveDoor::kClose, SaveDoor::kQuit), saveDoorName);

// Another program (a shell here) acts on the file while the window holds an edit of it.
void anotherProgram(const std::string& command)
{
    ASSERT_EQ(std::system(("/bin/sh -c '" + command + "'").c_str()), 0) << command;
}

// Rewrites the author "Old" of a.aif in place, at the same size, and puts its modification time back.
constexpr const char* kRewriteAuthorInPlace
    = "cp -p a.aif was && printf Own | dd of=a.aif bs=1 conv=notrunc status=none "
      "seek=$(grep -obUa Old a.aif | head -n1 | cut -d: -f1) && touch -r was a.aif && rm was";

std::pair<off_t, std::int64_t> sizeAndTime(const fs::path& path)
{
    struct stat info { };
    ::stat(path.c_str(), &info);
    return { info.st_size, std::int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec };
}

enum class Then { kCancelled, kSavedAnyway, kToldNothingWritten, kSavedHere, kSavedAs };

// The file at the place another program left it, before the save, and after: the save asks or
// tells before it writes, and writes only what the user says, never onto other audio.
TEST_F(SaveTest, ASaveAsksOrTellsWhenAnotherProgramChangedTheFileSinceItWasRead)
{
    struct Case {
        const char* name;
        // What the other program does, in the case's folder: "a.aif" is the file open in the
        // window, "tagged.aif" the same loop with its tags, "other.aif" another loop.
        const char* command;
        // The question or alert's title, and how it is answered.
        const char* title;
        Then then;
        // What its message says, in part.
        const char* says = "";
    };
    const char* changed = "\u201ca\u201d was changed by another program since you opened it";
    const char* gone = "\u201ca\u201d was moved or deleted since you opened it";
    const char* refused = "\u201ca\u201d could not be saved";
    const std::vector<Case> cases = {
        { "its tags rewritten through a new file, Escape", "mv -f tagged.aif a.aif", changed, Then::kCancelled },
        { "its tags rewritten through a new file, Save Anyway", "mv -f tagged.aif a.aif", changed, Then::kSavedAnyway },
        { "its tags rewritten in place, Save Anyway", "cat tagged.aif > a.aif", changed, Then::kSavedAnyway },
        // Same size, same modification time: only the bytes tell.
        { "its author rewritten in place, its time put back, Escape", kRewriteAuthorInPlace, changed,
            Then::kCancelled },
        { "another loop copied over it", "cat other.aif > a.aif", refused, Then::kToldNothingWritten, "other audio" },
        { "another loop put in its place", "mv -f other.aif a.aif", refused, Then::kToldNothingWritten, "other audio" },
        { "moved away, another loop put at its name", "mkdir sub && mv a.aif sub/ && cp other.aif a.aif", refused,
            Then::kToldNothingWritten, "other audio" },
        { "moved away, Escape", "mkdir sub && mv a.aif sub/", gone, Then::kCancelled },
        { "moved away, Save Here", "mkdir sub && mv a.aif sub/", gone, Then::kSavedHere },
        { "deleted, Save As", "rm a.aif", gone, Then::kSavedAs },
        { "replaced by a text file", "echo notes > a.aif", refused, Then::kToldNothingWritten,
            "The file\u2019s audio could not be read" },
    };
    int number = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const fs::path place = folder / ("case" + std::to_string(++number));
        const fs::path file = place / "a.aif";
        ASSERT_NO_FATAL_FAILURE(openAnEditedCase(place));
        const auto before = sizeAndTime(file);
        anotherProgram("cd " + place.string() + " && " + test.command);
        if (test.command == kRewriteAuthorInPlace) {
            ASSERT_EQ(sizeAndTime(file), before) << "rewritten at the same size and time";
        }
        const std::vector<char> left = fs::exists(file) ? bytesOf(file) : std::vector<char>();
        const std::size_t asked = dialogs.alerts().size();
        switch (test.then) {
        case Then::kCancelled:
            dialogs.cancelAlert();
            break;
        case Then::kSavedAnyway:
        case Then::kToldNothingWritten:
            dialogs.answerAlert(ui::kAlertDefaultReturn);
            break;
        case Then::kSavedHere:
            dialogs.answerAlert(ui::kAlertAlternateReturn);
            break;
        case Then::kSavedAs:
            dialogs.answerAlert(ui::kAlertDefaultReturn);
            dialogs.answerSavePanel((place / "chosen").string());
            break;
        }
        EXPECT_TRUE(controller->tryToPerform("saveChanges:", nullptr));
        uitest::processEvents();
        ASSERT_TRUE(waitFor([this] { return !list->isLoadingFiles(); }));
        ASSERT_EQ(dialogs.alerts().size(), asked + 1) << "one question or alert, and only one";
        EXPECT_EQ(dialogs.alerts().back().title, test.title) << dialogs.alerts().back().message;
        EXPECT_NE(dialogs.alerts().back().message.find(test.says), std::string::npos)
            << dialogs.alerts().back().message;
        if (test.then == Then::kToldNothingWritten) {
            EXPECT_NE(dialogs.alerts().back().message.find("Nothing was written"), std::string::npos);
        }
        const bool written
            = test.then == Then::kSavedAnyway || test.then == Then::kSavedHere || test.then == Then::kSavedAs;
        EXPECT_EQ(document->isDocumentEdited(), !written);
        const fs::path target = test.then == Then::kSavedAs ? place / "chosen.aiff" : file;
        if (written) {
            const SndfileView view = readWithLibsndfile(target);
            EXPECT_EQ(view.artist, "Mine");
            EXPECT_EQ(view.samples, tagtest::clicks()) << "the loop's own audio";
        } else if (!left.empty()) {
            EXPECT_EQ(bytesOf(file), left) << "what the other program left is left as it was";
        } else {
            EXPECT_FALSE(fs::exists(file));
        }
        if (fs::exists(place / "sub" / "a.aif")) {
            EXPECT_EQ(readWithLibsndfile(place / "sub" / "a.aif").artist, "Old") << "the moved file is not touched";
        }
        if (test.then == Then::kSavedAnyway) {
            // The window's tags, all of them, over the other program's.
            loop::CAIFFileParser parser(file);
            parser.parse(loop::IFileParser::kParseAll);
            loop::IFileParser::FileInformation information;
            parser.getFileInformation(information);
            EXPECT_EQ(information.mCopyright, "");
            tagging::BasicTaggingChunk basic {};
            ASSERT_TRUE(parser.getBasicTaggingChunk(basic));
            EXPECT_EQ(basic.mKey, -1);
            EXPECT_EQ(basic.mNumberOfBeats, 4u);
        }
        removeEveryFile();
    }
}

// Another program that does not wait for the save's turn acts on the file while the save copies
// its audio (the save's seam holds it there): the file it leaves is never damaged, nothing is put
// in its place without the user's word, and the user is asked as for any file changed since it
// was read. Its tags are longer than the file's were: audio copied by the offsets of one file from
// the other would be cut.
TEST_F(SaveTest, AnotherProgramActingWhileASaveCopiesIsAskedAboutAndNothingIsDamaged)
{
    struct Case {
        const char* name;
        const char* command;
        const char* title;
        Then then;
        // The audio at the place after the save.
        std::vector<std::int16_t> audio;
    };
    const char* changed = "\u201ca\u201d was changed by another program since you opened it";
    const char* refused = "\u201ca\u201d could not be saved";
    const std::vector<Case> cases = {
        { "its tags rewritten through a new file, Escape", "mv -f tagged.aif a.aif", changed, Then::kCancelled,
            tagtest::clicks() },
        { "its tags rewritten through a new file, Save Anyway", "mv -f tagged.aif a.aif", changed, Then::kSavedAnyway,
            tagtest::clicks() },
        { "its tags rewritten in place, Save Anyway", "cat tagged.aif > a.aif", changed, Then::kSavedAnyway,
            tagtest::clicks() },
        { "its author rewritten in place, its time put back, Save Anyway", kRewriteAuthorInPlace, changed,
            Then::kSavedAnyway, tagtest::clicks() },
        { "another loop put in its place", "mv -f other.aif a.aif", refused, Then::kToldNothingWritten,
            tagtest::sine(440.0) },
    };
    int number = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const fs::path place = folder / ("during" + std::to_string(++number));
        const fs::path file = place / "a.aif";
        ASSERT_NO_FATAL_FAILURE(openAnEditedCase(place));
        std::vector<char> left;
        int copies = 0;
        ZTSaveController::setBeforeCopyHook([&](const std::string&) {
            if (copies++ > 0)
                return;
            anotherProgram("cd " + place.string() + " && " + test.command);
            left = bytesOf(file);
        });
        const foundation::ScopeExit unhook([] { ZTSaveController::setBeforeCopyHook({}); });
        const std::size_t asked = dialogs.alerts().size();
        if (test.then == Then::kCancelled)
            dialogs.cancelAlert();
        else
            dialogs.answerAlert(ui::kAlertDefaultReturn);
        EXPECT_TRUE(controller->tryToPerform("saveChanges:", nullptr));
        uitest::processEvents();
        ASSERT_EQ(dialogs.alerts().size(), asked + 1) << "one question or alert, and only one";
        EXPECT_EQ(dialogs.alerts().back().title, test.title) << dialogs.alerts().back().message;
        const bool written = test.then == Then::kSavedAnyway;
        EXPECT_EQ(copies, written ? 2 : 1) << "copied again from the file the user saved over";
        EXPECT_EQ(document->isDocumentEdited(), !written);
        const SndfileView view = readWithLibsndfile(file);
        EXPECT_EQ(view.samples, test.audio) << "the audio whole";
        if (written)
            EXPECT_EQ(view.artist, "Mine");
        else
            EXPECT_EQ(bytesOf(file), left) << "what the other program left is left as it was";
        EXPECT_FALSE(hasTemporaryFiles(place));
        removeEveryFile();
    }
}

// An undo after another program moved the saved file away (and, second time, put another loop
// at its name): the row marked missing keeps Save for the edit, and every way into a save asks
// about the file gone, or refuses to write onto the other loop.
TEST_F(SaveTest, AnUndoAfterTheSavedFileMovedAwayIsSavedOnlyWhereTheUserSays)
{
    for (const bool anotherLoopThere : { false, true }) {
        SCOPED_TRACE(anotherLoopThere ? "another loop at its name" : "nothing at its name");
        const fs::path place = folder / (anotherLoopThere ? "other" : "none");
        fs::create_directories(place / "sub");
        const fs::path file = place / "a1.aif";
        tagtest::writeAIFF(file, {});
        open({ file });
        selectRows({ list->indexOfFileAtPath(file.string()) });
        controller->changeAuthor("M1");
        ASSERT_TRUE(controller->saveChanges());
        anotherProgram("mv " + file.string() + " " + (place / "sub").string() + "/");
        if (anotherLoopThere) {
            tagtest::Tags other;
            other.information.mAuthor = "Other loop";
            other.samples = tagtest::sine(220.0);
            tagtest::writeAIFF(place / "other.aif", other);
            anotherProgram("cp " + (place / "other.aif").string() + " " + file.string());
        }
        const std::vector<char> there = anotherLoopThere ? bytesOf(file) : std::vector<char>();
        document->undoManager()->undo();
        ASSERT_TRUE(waitFor([this] { return document->isDocumentEdited(); }));
        uitest::processEvents();
        // The preview of the file selected cannot play it, and says so.
        while (dialogs.pendingSheets() > 0)
            dialogs.answerPendingSheet(ui::kAlertDefaultReturn);
        // The list looks at the file again: moved away, its row is marked missing and shows no file.
        list->selectionDidChange();
        uitest::processEvents();
        if (!anotherLoopThere) {
            EXPECT_TRUE(list->files().front().missing);
            EXPECT_EQ(document->taggingState(), ZTDocument::kNoFileSelected);
        }
        auto* save = find<QPushButton>("m_saveButton");
        EXPECT_TRUE(save->isEnabled()) << "Save writes the edit of the file selected";
        const std::size_t asked = dialogs.alerts().size();
        for (const char* action : { "saveChanges:", "saveAllChanges:" }) {
            SCOPED_TRACE(action);
            dialogs.cancelAlert();
            controller->performAction(action, nullptr);
            uitest::processEvents();
        }
        ASSERT_EQ(dialogs.alerts().size(), asked + 2);
        for (std::size_t i = asked; i < asked + 2; ++i)
            EXPECT_EQ(dialogs.alerts()[i].title,
                anotherLoopThere ? "\u201ca1\u201d could not be saved"
                                 : "\u201ca1\u201d was moved or deleted since you opened it");
        EXPECT_TRUE(document->isDocumentEdited());
        EXPECT_EQ(readWithLibsndfile(place / "sub" / "a1.aif").artist, "M1");
        if (anotherLoopThere) {
            EXPECT_EQ(bytesOf(file), there) << "the other loop is left as it was";
        } else {
            EXPECT_FALSE(fs::exists(file)) << "no second copy at the old place";
        }
        // Quit asks about the edit, and Cancel keeps it.
        std::optional<bool> closes;
        document->canCloseDocument([&](bool answer) { closes = answer; });
        ASSERT_TRUE(waitFor([this] { return dialogs.pendingSheets() == 1; }));
        dialogs.cancelPendingSheet();
        ASSERT_TRUE(waitFor([&] { return closes.has_value(); }));
        EXPECT_EQ(closes, false);
        selectRows({});
        while (!list->files().empty())
            list->removeFileAtIndex(0, false);
        uitest::processEvents();
    }
}

// Remove's question, answered Save: the file leaves the list once its edit is on disk, and stays,
// edited, when the save did not happen.
TEST_F(SaveTest, RemovingAnEditedFileWithSaveRemovesItOnlyOnceSaved)
{
    const fs::path file = writeLoop("kept.aif");
    open({ file });
    selectRows({ 0 });
    controller->changeAuthor("Ann");
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    controller->performAction("removeSelectedFiles:", nullptr);
    ASSERT_TRUE(waitFor([this] { return dialogs.pendingSheets() == 1; }));
    // Save, then Escape to the alert that the file is read-only.
    dialogs.cancelAlert();
    dialogs.answerPendingSheet(ui::kAlertDefaultReturn);
    ASSERT_TRUE(waitFor([this] { return dialogs.alerts().size() == 2; }));
    uitest::processEvents();
    EXPECT_NE(dialogs.alerts().back().message.find("read-only"), std::string::npos) << dialogs.alerts().back().message;
    ASSERT_EQ(list->files().size(), 1u) << "the file stays with its edit";
    EXPECT_TRUE(document->isDocumentEdited());

    fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
    controller->performAction("removeSelectedFiles:", nullptr);
    ASSERT_TRUE(waitFor([this] { return dialogs.pendingSheets() == 1; }));
    dialogs.answerPendingSheet(ui::kAlertDefaultReturn);
    ASSERT_TRUE(waitFor([this] { return list->files().empty(); }));
    EXPECT_EQ(readWithLibsndfile(file).artist, "Ann");
    EXPECT_FALSE(document->isDocumentEdited());
}

// Text typed into a field and not yet taken is an edit: Save is enabled by it and writes it, and
// closing asks about it.
TEST_F(SaveTest, TextTypedAndNotYetTakenIsSavedAndAskedAbout)
{
    const fs::path file = writeLoop("loop.aif");
    open({ file });
    selectRows({ 0 });
    controller->showWindow();
    auto* authorField = find<NSDrvTextField>("authorField");
    auto* save = find<QPushButton>("m_saveButton");
    auto type = [&](const QString& text) {
        authorField->setFocus();
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(authorField, &press);
        }
        uitest::processEvents();
    };
    EXPECT_FALSE(save->isEnabled());
    type("Typed");
    EXPECT_TRUE(save->isEnabled());
    EXPECT_TRUE(controller->isCurrentlyEditing());
    EXPECT_TRUE(controller->tryToPerform("saveChanges:", nullptr));
    EXPECT_EQ(readWithLibsndfile(file).artist, "Typed");
    EXPECT_FALSE(save->isEnabled());

    type("X");
    std::optional<bool> closes;
    document->canCloseDocument([&](bool answer) { closes = answer; });
    ASSERT_EQ(dialogs.pendingSheets(), 1u) << "closing asks";
    dialogs.answerPendingSheet(ui::kAlertOtherReturn);
    EXPECT_EQ(closes, false);
    EXPECT_EQ(tagger()->author(), "TypedX");
    EXPECT_TRUE(tagger()->isEdited());
    EXPECT_EQ(readWithLibsndfile(file).artist, "Typed");
}

// After Save All the list selects the files the user chose, as their converted copies where they
// moved, and not the other files the save converted.
TEST_F(SaveTest, TheSelectionAfterSaveAllHoldsTheFilesChosen)
{
    std::vector<fs::path> files;
    for (const char* name : { "a.wav", "b.wav", "c.wav" }) {
        files.push_back(folder / name);
        tagtest::writeWAV(files.back());
    }
    files.push_back(writeLoop("d.aif"));
    open(files);
    selectRows({ 0, 1, 2, 3 });
    controller->changeBatchAll(1);
    controller->changeAuthor("Ann");
    selectRows({ 0, 3 });
    ASSERT_EQ(document->currentTaggers().size(), 2u);
    EXPECT_TRUE(controller->saveAllChanges());
    ASSERT_TRUE(waitFor([this] { return !list->isLoadingFiles() && list->files().size() == 4; }));
    uitest::processEvents();
    std::set<std::string> selected, shown;
    for (int row : list->selectedRows())
        selected.insert(list->files()[std::size_t(row)].path);
    for (ZTTaggerSettings* each : document->currentTaggers())
        shown.insert(each->fileLocation());
    const std::set<std::string> chosen { (converted() / "a.aiff").string(), files[3].string() };
    EXPECT_EQ(selected, chosen);
    EXPECT_EQ(shown, chosen);
}

// Saving many files runs as long work: its sheet counts the files, and Cancel stops the save
// after the file being written; the rest keep their edits.
TEST_F(SaveTest, ASaveOfManyFilesCountsAndCanBeCancelled)
{
    std::vector<fs::path> files;
    for (const char* name : { "a.aif", "b.aif", "c.aif", "d.aif" })
        files.push_back(writeLoop(name));
    open(files);
    selectRows({ 0, 1, 2, 3 });
    controller->changeBatchAll(1);
    controller->changeAuthor("Zoe");
    ZTTaggingPresenter::setLongWorkTimes(0.0, 0.0);
    QString count;
    QTimer::singleShot(0, window, [&] {
        auto* sheet = window->findChild<ZTProgressSheet*>("m_saveSheet");
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(sheet->isVisible());
        count = sheet->countField()->text();
        sheet->cancelButton()->click();
    });
    EXPECT_FALSE(controller->saveChanges());
    ZTTaggingPresenter::setLongWorkTimes(-1.0, -1.0);
    EXPECT_EQ(count, "1 of 4");
    EXPECT_FALSE(window->findChild<ZTProgressSheet*>("m_saveSheet")->isVisible());
    std::size_t edited = 0;
    for (ZTTaggerSettings* each : document->allTaggers())
        edited += each->isEdited() ? 1 : 0;
    EXPECT_EQ(edited, 3u);
    EXPECT_EQ(readWithLibsndfile(files[0]).artist, "Zoe");
}

// A save that converted files lists them in their new places before the window takes keys again,
// however long that takes (a busy cursor says it is at work): keys typed after it reach the
// converted file, not a window that shows no file yet.
TEST_F(SaveTest, KeysTypedAfterASaveThatMovedFilesReachTheFilesInTheirNewPlaces)
{
    const fs::path wav = folder / "a.wav";
    tagtest::writeWAV(wav);
    open({ wav });
    selectRows({ 0 });
    controller->showWindow();
    controller->changeAuthor("Ann");
    // The listing of the converted file is held for longer than a second, and until the cursor
    // says the window is busy.
    ZTFileList::holdWalks(true);
    const foundation::ScopeExit letGo([] { ZTFileList::holdWalks(false); });
    bool busy = false;
    QElapsedTimer held;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        busy = busy || QApplication::overrideCursor() != nullptr;
        if (busy && held.elapsed() > 1500)
            ZTFileList::holdWalks(false);
    });
    held.start();
    watch.start(5);
    EXPECT_TRUE(controller->saveChanges());
    watch.stop();
    ZTFileList::holdWalks(false);
    EXPECT_TRUE(busy);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the cursor is back once the save is done";
    EXPECT_FALSE(list->isAddingFiles());
    ASSERT_NE(tagger(), nullptr) << "the converted file is shown when the save returns";
    EXPECT_EQ(tagger()->fileLocation(), (converted() / "a.aiff").string());

    auto* authorField = find<NSDrvTextField>("authorField");
    authorField->setFocus();
    authorField->selectAll();
    for (const QChar c : QString("Bea")) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(authorField, &press);
    }
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(authorField, &enter);
    ASSERT_TRUE(waitFor([this] { return !list->isAddingFiles(); }));
    uitest::processEvents();
    EXPECT_EQ(authorField->text(), "Bea");
    EXPECT_EQ(tagger()->author(), "Bea");
    EXPECT_TRUE(document->isDocumentEdited());
}

} // namespace
