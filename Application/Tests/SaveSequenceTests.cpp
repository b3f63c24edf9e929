// Random runs of what a user does over AIFF and WAV files, one and several at a time: tag,
// transient and batch edits, undo, redo, Save, Save All, Save As, Revert and a quit that saves.
// After every step the files on disk are read back: by libsndfile (the audio equal to the file's
// original, sample for sample) and by the program's own reader (one COMM and one SSND chunk, and
// every tag as the window shows it for each file the window shows unedited). The window itself
// must agree: its edited mark, its Save buttons, and the files its list selects and its panel shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <sndfile.h>

#include <QPushButton>

#include "Application/Tests/TaggingWindowFixture.h"
#include "Application/ZTDocument.h"
#include "Application/ZTMainController.h"
#include "Application/ZTSaveController.h"
#include "Application/ZTTaggerSettings.h"
#include "Application/ZTTaggingPresenter.h"
#include "Foundation/UndoManager.h"
#include "Plinthe/Formats/ByteOrder.h"
#include "Plinthe/Formats/CChunkWalker.h"
#include "Plinthe/IO/CFileByteSource.h"
#include "Plinthe/Sources/AudioSource.h"
#include "Plinthe/Sources/CFileAudioSource.h"
#include "Plinthe/Support/LoopPreferences.h"
#include "UI/Tests/ApplicationEnvironment.h"

namespace {

namespace fs = std::filesystem;

// The first channel as libsndfile reads it; empty when it cannot read the file.
std::vector<std::int16_t> firstChannel(const fs::path& path, std::string& error)
{
    SF_INFO info {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        error = sf_strerror(nullptr);
        return {};
    }
    std::vector<std::int16_t> all(std::size_t(info.frames) * std::size_t(info.channels));
    sf_readf_short(file, all.data(), info.frames);
    sf_close(file);
    std::vector<std::int16_t> samples;
    for (std::size_t i = 0; i < all.size(); i += std::size_t(info.channels))
        samples.push_back(all[i]);
    return samples;
}

// The tags as the window shows them. The beats and transients the window finds by itself for a
// loop that has none are its own until saved: they are compared where the file holds them.
std::string describe(const ZTTaggerSettings& t, bool derived)
{
    std::string text = t.description() + "\nGenre - " + t.genre() + "\nCategory - " + t.instrumentCategory()
        + "\nInstrument - " + t.instrument() + "\nSignature - " + std::to_string(t.timeSignatureTop()) + "/"
        + std::to_string(t.timeSignatureBottom()) + "\nDivision - " + std::to_string(t.transientDivision())
        + "\nSensitivity - " + std::to_string(t.transientDetectionPercentage()) + "\nStyles -";
    for (int style = 0; style < ZTTaggerSettings::kNumberOfStyles; ++style)
        text += " " + std::to_string(t.valueForStyle(style));
    for (const std::string& word : t.otherDescriptors())
        text += " " + word;
    if (!derived)
        return text;
    text += "\nBeats - " + std::to_string(t.numberOfBeats()) + "\nTransients -";
    for (const auto& transient : t.transients())
        text += " " + std::to_string(transient.sample) + ":" + std::to_string(transient.type);
    return text;
}

class SaveSequenceTest : public tagtest::TaggingWindowFixture, public ::testing::WithParamInterface<unsigned> {
protected:
    void SetUp() override
    {
        tagtest::TaggingWindowFixture::SetUp();
        LoopPreferences::setInt(ZTMainController::kSwitchToAIFF, ZTSwitchAfterConvertKey);
    }

    std::vector<std::string> listed() const
    {
        std::vector<std::string> paths;
        for (const auto& entry : list->files())
            paths.push_back(entry.path);
        return paths;
    }
    int random(int count) { return std::uniform_int_distribution<int>(0, count - 1)(m_random); }
    void settle()
    {
        uitest::processEvents();
        ASSERT_TRUE(waitFor([this] { return !list->isLoadingFiles(); }));
        uitest::processEvents();
    }
    // Follows the files a save wrote elsewhere (a converted WAV, Save As): they hold the audio of
    // the file they came from.
    void followSwaps()
    {
        for (const auto& [from, to] : controller->saveController()->filesToSwap())
            if (m_origins.count(from))
                m_origins[to] = m_origins[from];
    }

    // The file on disk against what the window holds of it.
    void checkFile(const std::string& path, const std::string& step)
    {
        SCOPED_TRACE(step + " / " + path);
        std::string error;
        const std::vector<std::int16_t> samples = firstChannel(path, error);
        ASSERT_TRUE(m_origins.count(path));
        EXPECT_EQ(samples, m_origins[path]) << "libsndfile: " << error;
        if (AudioSource::isFileAIFF(path)) {
            loop::CFileByteSource bytes(path);
            loop::CChunkWalker walker(bytes);
            EXPECT_EQ(walker.countChunks(loop::byteorder::fourCC("COMM")), 1u);
            EXPECT_EQ(walker.countChunks(loop::byteorder::fourCC("SSND")), 1u);
        }
        ZTTaggerSettings* shown = document->taggerForFileAtPath(path);
        if (!shown || shown->isEdited())
            return;
        // A fresh read by the program's own reader, past any cache.
        try {
            foundation::Ref<AudioSource> source = AudioSource::wrap(new loop::CFileAudioSource(path));
            foundation::Ref<ZTTaggerSettings> onDisk = ZTTaggerSettings::initWithDocument(nullptr, source.get(), path);
            const bool derived = onDisk->numberOfTransients() > 0;
            EXPECT_EQ(describe(*onDisk, derived), describe(*shown, derived))
                << "a file shown unedited holds what the window shows";
        } catch (const std::exception& exception) {
            ADD_FAILURE() << "the program cannot read it: " << exception.what();
        }
    }

    void checkWindow(const std::string& step)
    {
        SCOPED_TRACE(step);
        for (const std::string& path : listed())
            checkFile(path, step);
        // The list's selection and the files the panel edits are the same files.
        std::set<std::string> selected, current;
        for (int row : list->selectedRows())
            selected.insert(list->files()[std::size_t(row)].path);
        for (ZTTaggerSettings* tagger : document->currentTaggers())
            current.insert(tagger->fileLocation());
        EXPECT_EQ(selected, current);
        EXPECT_EQ(window->isWindowModified(), document->isDocumentEdited());
        EXPECT_EQ(find<QPushButton>("m_saveButton")->isEnabled(), document->hasEditedCurrentTaggers());
        EXPECT_EQ(find<QPushButton>("m_saveAllButton")->isEnabled(), document->isDocumentEdited());
    }

    std::mt19937 m_random;
    std::map<std::string, std::vector<std::int16_t>> m_origins;
};

TEST_P(SaveSequenceTest, EveryFileOnDiskHoldsItsAudioAndWhatTheWindowShows)
{
    m_random.seed(GetParam());
    tagtest::Tags tagged;
    tagged.information.mAuthor = "Ann";
    tagged.key = 50;
    tagged.scale = 2;
    tagged.genre = "Rock/Blues";
    tagged.descriptors = { "Dark", "Single", "Vintage" };
    tagged.transients = { { 0, 0 }, { 22050, 0 }, { 44100, 1 } };
    tagged.division = 8;
    tagged.percentage = 62.5f;
    tagged.samples = tagtest::sine(220.0);
    const fs::path aiff = writeLoop("tagged.aif", tagged);
    const fs::path plain = folder / "plain.aiff";
    tagtest::writePlainAIFF(plain, tagtest::sine(330.0));
    const fs::path stereo = folder / "stereo.wav";
    tagtest::writeWAV(stereo, 2);
    const fs::path mono = folder / "mono.wav";
    tagtest::writeWAV(mono, 1);
    m_origins = { { aiff.string(), tagged.samples }, { plain.string(), tagtest::sine(330.0) },
        { stereo.string(), tagtest::clicks() }, { mono.string(), tagtest::clicks() } };
    open({ aiff, plain, stereo, mono });
    fs::create_directory(folder / "elsewhere");

    const char* const names[] = { "Bo", "Cy", "", "Dee Dee", "Ann" };
    int saveAs = 0;
    for (int step = 0; step < 40; ++step) {
        const int files = static_cast<int>(list->files().size());
        const bool one = document->taggingState() == ZTDocument::kOneFileSelected;
        std::string did;
        switch (random(14)) {
        case 0:
            did = "select one";
            selectRows({ random(files) });
            break;
        case 1: {
            did = "select several, batch on";
            std::vector<int> rows;
            for (int row = 0; row < files; ++row)
                if (random(2) || rows.empty())
                    rows.push_back(row);
            selectRows(rows);
            if (rows.size() > 1)
                controller->changeBatchAll(1);
            break;
        }
        case 2:
            did = "author";
            controller->changeAuthor(names[random(5)]);
            break;
        case 3:
            did = "key, scale, genre";
            controller->changeKey(random(2) ? 0 : 48 + random(12));
            controller->changeScale(1 + random(4));
            controller->changeGenre(random(4));
            break;
        case 4:
            did = "descriptor, signature";
            controller->rotateStyle(random(ZTTaggerSettings::kNumberOfStyles));
            controller->changeTimeSignature(random(5));
            break;
        case 5:
            did = "transient";
            if (one && tagger()) {
                ZTTaggerSettings* edited = tagger();
                const std::int64_t at = 1000 + random(80000);
                controller->presenter().perform("ZT_ADD_TRANSIENT", [&] { edited->insertTransientValue(at, 1); });
            }
            break;
        case 6:
            did = "division, sensitivity";
            if (one) {
                if (random(2))
                    controller->selectPreviousTransientDivision();
                else
                    controller->selectNextTransientDivision();
                controller->changeTransientSensitivity(random(2) ? 1 : -5);
            }
            break;
        case 7:
        case 8:
            did = "undo";
            controller->tryToPerform("undo:", nullptr);
            break;
        case 9:
            did = "redo";
            controller->tryToPerform("redo:", nullptr);
            break;
        case 10:
            did = "save";
            controller->tryToPerform("saveChanges:", nullptr);
            followSwaps();
            break;
        case 11:
            did = "save all";
            controller->tryToPerform("saveAllChanges:", nullptr);
            followSwaps();
            break;
        case 12:
            did = "save as";
            if (one && document->hasEditedCurrentTaggers()) {
                dialogs.answerSavePanel((folder / "elsewhere" / ("copy " + std::to_string(++saveAs))).string());
                controller->performAction("saveDocumentAs:", nullptr);
                ASSERT_TRUE(waitFor([this] { return !document->hasEditedCurrentTaggers(); }));
                followSwaps();
            }
            break;
        case 13:
            did = "revert";
            controller->revertDocumentToSaved();
            break;
        }
        settle();
        EXPECT_TRUE(dialogs.alerts().empty()) << did << ": " << dialogs.alerts().back().message;
        checkWindow("step " + std::to_string(step) + ": " + did);
        if (HasFailure())
            return;
    }
    // Quitting with Save All writes every edit.
    std::optional<bool> closes;
    document->canCloseDocument([&](bool answer) { closes = answer; });
    if (dialogs.pendingSheets() > 0)
        dialogs.answerPendingSheet(ui::kAlertDefaultReturn);
    followSwaps();
    EXPECT_EQ(closes, true);
    EXPECT_FALSE(document->isDocumentEdited());
    settle();
    checkWindow("quit");
}

INSTANTIATE_TEST_SUITE_P(Seeds, SaveSequenceTest, ::testing::Values(2u, 3u, 5u));

} // namespace
