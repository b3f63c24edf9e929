// The file information: the panel's texts of an audio file by their rules, the panel run by the
// host, and the browser's information pane for audio files, movies and what cannot be opened,
// with its collapsed and expanded views.
#include <gtest/gtest.h>

#include <fstream>

#include "Movie/Tests/MovieFixtures.h"
#include "Plinthe/Sources/AudioSource.h"
#include "Plinthe/Sources/CFileAudioSource.h"
#include "Plinthe/Sources/CMemoryAudioSource.h"
#include "Plinthe/Support/FileNode.h"
#include "Plinthe/Support/LoopPreferences.h"
#include "Verdanel/Files/BrowserText.h"
#include "Verdanel/Files/DirectoryController.h"
#include "Verdanel/Files/FileInfoController.h"
#include "Verdanel/Tests/BrowserFixture.h"

namespace {

using namespace browsertest;
using InfoView = FileBrowserView::InfoView;

foundation::Ref<AudioSource> fileSource(const std::filesystem::path& path)
{
    return AudioSource::wrap(loop::IAudioSourceRef(new loop::CFileAudioSource(path)));
}

// Makes a source from bare numbers, so that the text rules can be checked without writing a file.
// In the cases below kind 0 reads as a loop and kind 2 does not.
foundation::Ref<AudioSource> memorySource(double beats, double seconds, std::int32_t kind)
{
    return AudioSource::wrap(loop::IAudioSourceRef(new loop::CMemoryAudioSource(beats, seconds, kind)));
}

TEST(FileInformation, RatesTemposLengthsAndKeysReadAsThePanelShowsThem)
{
    // 44100 is shown in kHz with one decimal, but 22050 stays in Hz instead of being rounded to a
    // kHz figure.
    const struct {
        double rate;
        const char* text;
    } rates[] = { { 44100, "44.1 kHz" }, { 48000, "48 kHz" }, { 22050, "22050 Hz" }, { 32000, "32 kHz" } };
    for (const auto& rate : rates)
        EXPECT_EQ(FileInfoController::sampleRateText(rate.rate), rate.text);

    // The tempo comes from beats and seconds: 8 beats in 4 seconds are 8 * 60 / 4 = 120 BPM.
    LoopFileInformation loop = FileInfoController::informationForAudioSource(*memorySource(8.0, 4.0, 0), "/a/b.aif");
    EXPECT_EQ(loop.tempo, "120 BPM");
    EXPECT_EQ(loop.lengthHeader, "Beats:");
    EXPECT_EQ(loop.length, "8");
    EXPECT_EQ(loop.loop, "Yes");
    // The location is written with colons between its parts and without the leading slash, so
    // "/a/b.aif" becomes "a:b.aif".
    EXPECT_EQ(loop.location, "a:b.aif");
    // A fractional beat count is shown as a whole number, here 7.5 as 8.
    EXPECT_EQ(FileInfoController::informationForAudioSource(*memorySource(7.5, 4.0, 0), "/x").length, "8");
    // The same 8 beats over 2.5 seconds would come to 192 BPM, but a source that is not a loop
    // shows no tempo, and its length is given in seconds instead of beats.
    const LoopFileInformation other = FileInfoController::informationForAudioSource(*memorySource(8.0, 2.5, 2), "/x");
    EXPECT_EQ(other.tempo, "N/A");
    EXPECT_EQ(other.lengthHeader, "Duration:");
    EXPECT_EQ(other.length, "2.50 seconds");
    EXPECT_EQ(other.loop, "No");
    // A file of no length has no tempo to show.
    EXPECT_EQ(FileInfoController::informationForAudioSource(*memorySource(4.0, 0.0, 0), "/x").tempo, "N/A");

    // The key name follows the note's place in its octave: 61 % 12 = 1 gives C# and 71 % 12 = 11
    // gives B. Note 0 is the exception, since it means no key although 0 % 12 would be C; note 12
    // is a C again.
    const struct {
        std::uint32_t note;
        const char* key;
    } keys[] = { { 60, "C" }, { 61, "C#" }, { 71, "B" }, { 0, "none" }, { 12, "C" } };
    for (const auto& key : keys)
        EXPECT_EQ(FileBrowser::calculateKeyFromMidiRootNote(key.note), key.key) << key.note;
    // Key types 0 to 4 read as named; anything else is damage and reads as unknown.
    const char* types[] = { "Any Key", "Minor", "Major", "Neither Key", "Both Keys" };
    for (int type = 0; type < 5; ++type)
        EXPECT_EQ(FileInfoController::keyTypeText(type), types[type]);
    for (int type : { -1, 5, 300 })
        EXPECT_EQ(FileInfoController::keyTypeText(type), "Unknown");
}

TEST(FileInformation, TheFilesOwnTagsGiveItsTextsAndHint)
{
    testsupport::TemporaryDirectory folder;
    // Builds a loop that differs from the defaults in just the fields that decide the hint, the
    // instrument text and the genre text.
    auto tags = [](std::int16_t fileType, const char* category, const char* instrument, const char* genre,
                    std::vector<std::uint32_t> transients) {
        ClickLoop loop;
        loop.fileType = fileType;
        loop.category = category;
        loop.instrument = instrument;
        loop.genre = genre;
        loop.transients = std::move(transients);
        return loop;
    };
    ClickLoop untagged;
    untagged.tagged = false;
    // The hint index is a sum: 1 for search tags, 2 for transients and 4 for beats. Beats with
    // search tags give 4 + 1 = 5, and all three give 7. The first case also shows the category
    // standing in for an empty instrument, and the second a dash for an empty genre.
    const struct {
        ClickLoop loop;
        std::int32_t hint;
        const char* instrument;
        const char* genre;
    } cases[] = {
        // Beats and search tags, no transients.
        { tags(1, "Drums", "", "Funk", {}), 5, "Drums", "Funk" },
        // A one-shot with search tags: neither beats nor transients count.
        { tags(2, "Bass", "Synth Bass", "", { 0, 100 }), 1, "Synth Bass", "-" },
        // Untagged: nothing.
        { untagged, 0, "-", "-" },
        // Everything.
        { tags(1, "Drums", "Kick", "Rock", { 0, 22050 }), 7, "Kick", "Rock" },
    };
    for (const auto& c : cases) {
        // Each case overwrites the same file, so the source has to be opened anew after the write
        // and cannot be shared between passes.
        const std::filesystem::path path = folder / "loop.aif";
        writeClickLoop(path, c.loop);
        const LoopFileInformation info
            = FileInfoController::informationForAudioSource(*fileSource(path), path.string());
        EXPECT_EQ(info.hintIndex, c.hint) << c.loop.instrument;
        // The tooltips are indexed by the same sum, so their order must follow it: entry 6 is 4 +
        // 2, beats and transients.
        EXPECT_EQ(info.hintTooltip, FileBrowser::hintTooltips()[std::size_t(c.hint)]);
        EXPECT_EQ(info.instrument, c.instrument);
        EXPECT_EQ(info.genre, c.genre);
    }
    EXPECT_EQ(FileBrowser::hintTooltips()[6], "Beats and Transients");
    EXPECT_EQ(FileBrowser::hintTooltips()[0], "No hints");

    ClickLoop tagged;
    tagged.rate = 48000.0;
    tagged.channels = 2;
    // 50 % 12 = 2, the third note of the octave counted from C.
    tagged.key = 50; // D
    tagged.keyType = 1;
    tagged.top = 6;
    tagged.bottom = 8;
    tagged.author = "A. Player";
    writeClickLoop(folder / "tagged.aif", tagged);
    LoopFileInformation info = FileInfoController::informationForAudioSource(
        *fileSource(folder / "tagged.aif"), (folder / "tagged.aif").string());
    EXPECT_EQ(info.sampleRate, "48 kHz");
    EXPECT_EQ(info.bitDepth, "16 Bit");
    EXPECT_EQ(info.channels, "stereo");
    EXPECT_EQ(info.key, "D");
    EXPECT_EQ(info.keyType, "Minor");
    EXPECT_EQ(info.timeSignature, "6/8");
    EXPECT_EQ(info.author, "A. Player");
    EXPECT_EQ(info.copyright, "-");

    // A key type out of range in the file shows as unknown, and the rest is still filled.
    tagged.keyType = 9;
    tagged.channels = 1;
    writeClickLoop(folder / "damaged.aif", tagged);
    // The path passed here is not that of the file opened, so the tags checked below can have come
    // from the source alone.
    info = FileInfoController::informationForAudioSource(*fileSource(folder / "damaged.aif"), "/damaged.aif");
    EXPECT_EQ(info.keyType, "Unknown");
    EXPECT_EQ(info.author, "A. Player");
    EXPECT_EQ(info.channels, "mono");
    // A file without a key has none.
    tagged.key = -1;
    writeClickLoop(folder / "keyless.aif", tagged);
    EXPECT_EQ(FileInfoController::informationForAudioSource(*fileSource(folder / "keyless.aif"), "/k").key, "none");
}

class InformationPane : public BrowserFixture { };

TEST_F(InformationPane, AnAudioFileFillsThePaneAndIsThePreviewAndOneThatCannotBeReadShowsItsPath)
{
    host->openDocument();
    FileBrowser& browser = sharedBrowser();
    RecordedBrowserView& view = record(browser);
    ClickLoop tagged;
    tagged.genre = "Funk";
    const std::filesystem::path loop = writeLoop("Kit/loop.aif", tagged);
    // With previewing off the file is loaded but not started, which is why start is enabled and
    // stop is not at the end of this part.
    browser.setShouldPreview(false);
    browser.previewFile(node(loop).get());
    // ClickLoop's defaults are 4 beats in 2 seconds, so 4 * 60 / 2 = 120 BPM.
    EXPECT_EQ(view.loopTexts.tempo, "120 BPM");
    EXPECT_EQ(view.loopTexts.genre, "Funk");
    EXPECT_EQ(view.location, BrowserText::displayLocation(loop.string()));
    EXPECT_EQ(view.locationTooltip, view.location);
    EXPECT_NE(view.waveformSource, nullptr);
    EXPECT_EQ(view.waveformPath, loop.string());
    ASSERT_NE(configuration->preview(), nullptr);
    // Both sides must be the same object, so that the waveform shown belongs to the source that
    // the transport plays.
    EXPECT_EQ(configuration->preview(), view.waveformSource) << "the pane's source is the Middleman's preview";
    EXPECT_TRUE(view.startEnabled);
    EXPECT_FALSE(view.stopEnabled);

    // A file that looks like a loop but cannot be read: its path, dashes, no preview, no transport.
    std::filesystem::copy_file(loop, folder / "cut.aif");
    // Twenty bytes are too few for the file's format and sound, though its name still ends in
    // .aif.
    std::filesystem::resize_file(folder / "cut.aif", 20);
    foundation::Ref<FileNode> cut = node(folder / "cut.aif");
    // The type is set by hand, so that the browser treats the node as an AIFF file and the failure
    // comes from opening it, not from the node being passed over as an unknown kind.
    cut->setNodeType(FileNode::kAIFFFile);
    browser.previewFile(cut.get());
    // The failed file shows its plain path, whereas the readable one above went through
    // displayLocation().
    EXPECT_EQ(view.location, (folder / "cut.aif").string());
    EXPECT_TRUE(view.showsEmptyTexts());
    // The earlier loop's preview must go too, or the transport would still act on a file that the
    // pane no longer shows.
    EXPECT_EQ(configuration->preview(), nullptr);
    EXPECT_FALSE(view.startEnabled || view.stopEnabled);

    // Without a Configuration no audio file can be loaded.
    browser.setConfiguration(nullptr);
    browser.previewFile(node(loop).get());
    EXPECT_EQ(view.location, loop.string());
    EXPECT_FALSE(view.startEnabled);
}

TEST_F(InformationPane, TheDisclosureSwapsViewsAndTheHoldersTakeTheDifference)
{
    FileBrowser& browser = sharedBrowser();
    RecordedBrowserView& view = record(browser);
    // Only the difference between two view heights moves the pane. Collapsing takes 200 - 60 = 140
    // from 230 and leaves 90; expanding adds the same 140 and returns to 230.
    view.heights = { { InfoView::kSmallLoop, 60.0f }, { InfoView::kBigLoop, 200.0f }, { InfoView::kBigMovie, 200.0f } };
    view.pane = 230.0f;
    view.shown = InfoView::kBigLoop;
    view.disclosure = 1;
    browser.disclosureBtnClicked();
    EXPECT_EQ(view.pane, 90.0f);
    EXPECT_EQ(view.shown, InfoView::kSmallLoop);
    EXPECT_EQ(view.disclosure, 0);
    browser.disclosureBtnClicked();
    EXPECT_EQ(view.pane, 230.0f);
    EXPECT_EQ(view.shown, InfoView::kBigLoop);
    EXPECT_EQ(view.disclosure, 1);
}

TEST_F(InformationPane, MoviesExpandThePaneClearTheAudioPreviewAndAreNamedByTheirKind)
{
    testsupport::TemporaryDirectory movieFolder;
    moviefixtures::Movies movies;
    std::string failure;
    // ASSERT ends the test here when the movies cannot be made, since the steps below copy and
    // open them.
    ASSERT_TRUE(moviefixtures::makeMovies(movieFolder.path(), movies, failure)) << failure;
    host->openDocument();
    FileBrowser& browser = sharedBrowser();
    RecordedBrowserView& view = record(browser);
    browser.setShouldPreview(false);
    // An audio preview is put in place first, so that the check for its removal by the movie means
    // something.
    browser.previewFile(node(writeLoop("loop.aif")).get());
    ASSERT_NE(configuration->preview(), nullptr);

    // A movie chosen while the pane is collapsed brings the movie view in and the audio preview goes.
    const std::filesystem::path capitals = movieFolder / "Clip.MOV";
    std::filesystem::copy_file(movies.mov, capitals);
    browser.previewFile(node(capitals).get());
    EXPECT_EQ(view.shown, InfoView::kBigMovie);
    EXPECT_EQ(view.disclosure, 1);
    EXPECT_EQ(configuration->preview(), nullptr);
    ASSERT_NE(view.movie.source, nullptr);
    EXPECT_EQ(view.movieTexts.type, "QuickTime");
    EXPECT_EQ(view.movieTexts.width, "64");
    EXPECT_EQ(view.movieTexts.height, "48");
    EXPECT_EQ(view.movieTexts.frameRate, "10 fps");
    EXPECT_NE(view.movieTexts.size, "-");
    EXPECT_NE(view.movieTexts.created, "-");
    EXPECT_EQ(view.location, BrowserText::displayLocation(capitals.string()));
    EXPECT_TRUE(view.startEnabled);
    // The movie does not take the browser's linear gain as it stands; it goes through
    // movieVolumeForLinearGain(), and the view must receive the converted value.
    EXPECT_FLOAT_EQ(view.movie.volume, browser.movieVolumeForLinearGain(view.gain));

    // Another extension reads QuickTime by the movie's content, or "Unknown video".
    std::filesystem::copy_file(movies.mov, movieFolder / "clip.film");
    // The extension .film names no kind, so the answer comes from the content, which is still that
    // of the QuickTime movie copied here.
    EXPECT_EQ(FileBrowser::movieTypeText((movieFolder / "clip.film").string()), "QuickTime");
    EXPECT_EQ(FileBrowser::movieTypeText(movies.mp4.string()), "MPEG4 video");
    EXPECT_EQ(FileBrowser::movieTypeText(movies.dv.string()), "Unknown video");

    // An audio file while the movie view is expanded brings the audio view in; the height stays.
    const float height = view.pane;
    browser.previewFile(node(writeLoop("second.aif")).get());
    EXPECT_EQ(view.shown, InfoView::kBigLoop);
    EXPECT_EQ(view.pane, height);
    EXPECT_EQ(view.movie.source, nullptr);

    // A movie that cannot be opened answers as a file that cannot be previewed: its path, no
    // preview, the transport off.
    std::ofstream(movieFolder / "broken.mov") << "not a movie at all";
    // Previewing is switched on so that a movie that opened would start by itself; the last check
    // then shows that the broken one did not.
    browser.setShouldPreview(true);
    browser.previewFile(node(movieFolder / "broken.mov").get());
    EXPECT_EQ(view.location, (movieFolder / "broken.mov").string());
    EXPECT_TRUE(view.showsEmptyTexts());
    EXPECT_FALSE(view.startEnabled || view.stopEnabled);
    EXPECT_FALSE(view.movie.playing);
}

TEST_F(InformationPane, SwitchingToATabWithAFolderSelectedKeepsThePreviousFactsAndLeavesTheTransportReady)
{
    host->openDocument();
    FileBrowser& browser = sharedBrowser();
    RecordedBrowserView& view = record(browser);
    browser.previewFile(node(writeLoop("loop.aif")).get());
    // This test leaves previewing as it was, and an enabled stop button shows that the loop is
    // playing before the tab changes.
    ASSERT_TRUE(view.stopEnabled);
    // The Favorites tab's selection is a folder.
    std::filesystem::create_directories(folder / "Folder");
    browser.addFavoriteWithPath((folder / "Folder").string());
    // Stands in for the tables: it reports row 0 as selected in the Favorites tab, which is the
    // folder just added, and nothing in the others. The remaining calls are ignored.
    struct Tables : DirectoryControllerView {
        void reloadTable(Tab) override { }
        std::vector<int> selectedRows(Tab tab) const override
        {
            return tab == kFavorites ? std::vector<int> { 0 } : std::vector<int>();
        }
        void selectRow(Tab, int) override { }
        void setAllowsMultipleSelection(bool) override { }
    } tables;
    browser.directoryController()->setView(&tables);
    browser.syncTabView(FileBrowser::kFavoritesTab);
    EXPECT_EQ(view.paneHolder, FileBrowser::kFavoritesTab);
    // A folder has no facts of its own to show, so the loop's texts stay while the preview node
    // below already is the folder.
    EXPECT_EQ(view.loopTexts.tempo, "120 BPM");
    EXPECT_TRUE(view.startEnabled);
    // Playback has ended with the switch, so the transport is back to start enabled and stop
    // disabled.
    EXPECT_FALSE(view.stopEnabled);
    EXPECT_EQ(browser.previewNode()->fullPath(), (folder / "Folder").string());
    // The stub is a local object and the controller holds a pointer to it, so it must be taken out
    // before the test returns. The checks in between are EXPECTs, which do not return early.
    browser.directoryController()->setView(nullptr);
}

} // namespace
