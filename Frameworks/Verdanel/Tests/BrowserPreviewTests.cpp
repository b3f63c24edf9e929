// The browser's preview transport over the real engine on the device without sound: which state
// a chosen file leaves the transport in, the gain and the mute, what ends a preview, and what is
// heard: a loop is stretched to the song's tempo, muting silences it and the gain sets its level.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include <QCoreApplication>

#include "Application/Tests/PreviewRecording.h"
#include "Foundation/ApplicationActivity.h"
#include "Foundation/NotificationCenter.h"
#include "Middleman/Tests/PlaybackSong.h"
#include "Plinthe/Sources/AudioSource.h"
#include "Plinthe/Support/FileNode.h"
#include "Plinthe/Support/FileURLUtilities.h"
#include "Plinthe/Support/GainUtilities.h"
#include "Plinthe/Support/LoopPreferences.h"
#include "TestSupport/WaitUntil.h"
#include "UI/Tests/ApplicationEnvironment.h"
#include "Verdanel/Files/DirectoryController.h"
#include "Verdanel/Tests/BrowserFixture.h"
#include "Zeltrix/CURL.h"

namespace {

using namespace browsertest;
using middlemantest::PlaybackSong;

class BrowserPreview : public BrowserFixture {
protected:
    // A loop of four beats in two seconds (120 BPM), sliced at its beats.
    std::filesystem::path clickLoop(const std::string& name, std::int16_t fileType = 1)
    {
        ClickLoop loop;
        loop.fileType = fileType;
        loop.transients = { 0, 22050, 44100, 66150 };
        return writeLoop(name, loop);
    }

    static bool waitFor(const std::function<bool()>& condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + testsupport::kPatience;
        while (!condition() && std::chrono::steady_clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        return condition();
    }

    // Seconds between the bursts heard, sorted.
    static std::vector<double> gaps(const std::vector<PlaybackSong::Onset>& onsets, double rate)
    {
        std::vector<double> found;
        for (std::size_t i = 1; i < onsets.size(); ++i)
            found.push_back(double(onsets[i].frame - onsets[i - 1].frame) / rate);
        std::sort(found.begin(), found.end());
        return found;
    }

    static float peakOf(const std::vector<float>& samples)
    {
        float peak = 0.0f;
        for (float sample : samples)
            peak = std::max(peak, std::abs(sample));
        return peak;
    }
};

TEST_F(BrowserPreview, AChosenFilePlaysIsReadyOrStaysOffByTheDocumentsAndTheWish)
{
    FileBrowser& browser = sharedBrowser();
    RecordedBrowserView& view = record(browser);
    const foundation::Ref<FileNode> loop = node(clickLoop("loop.aif"));

    // No document open: the pane is filled, but nothing plays.
    browser.previewFile(loop.get());
    EXPECT_EQ(view.loopTexts.tempo, "120 BPM");
    EXPECT_FALSE(view.startEnabled || view.stopEnabled);
    browser.enablePreviewButtons();
    EXPECT_FALSE(view.startEnabled);
    // A stop does not ask for documents.
    browser.stopPreview();
    EXPECT_TRUE(view.startEnabled);

    host->openDocument();
    browser.previewFile(loop.get());
    EXPECT_TRUE(view.stopEnabled);
    EXPECT_FALSE(view.startEnabled);
    EXPECT_TRUE(browser.previewEnabled());
    EXPECT_TRUE(configuration->isPreviewing());

    browser.setShouldPreview(false);
    browser.previewFile(loop.get());
    EXPECT_TRUE(view.startEnabled);
    EXPECT_FALSE(view.stopEnabled);
    EXPECT_FALSE(configuration->isPreviewing());
    // From ready, the toggle plays and then stops.
    browser.togglePreviewStopStart();
    EXPECT_TRUE(view.stopEnabled);
    browser.togglePreviewStopStart();
    EXPECT_TRUE(view.startEnabled);
    EXPECT_FALSE(view.stopEnabled);

    // Something else took the Middleman's preview: the start button brings the browser's file back.
    configuration->setPreview(zeltrix::CURL(clickLoop("other.aif").string()).getURLString());
    browser.startPreviewButtonClicked();
    ASSERT_NE(configuration->preview(), nullptr);
    EXPECT_EQ(loop::fileURLToPath(configuration->preview()->fileURL()), *browser.previewFilePath());

    // No file: the pane is empty, the movie cleared and the transport off.
    browser.previewFile(nullptr);
    EXPECT_TRUE(view.showsEmptyTexts());
    EXPECT_FALSE(view.startEnabled || view.stopEnabled);
    EXPECT_EQ(browser.previewNode(), nullptr);
    EXPECT_EQ(configuration->preview(), nullptr);
}

TEST_F(BrowserPreview, TheGainReadsInWholeDecibelsAndTheMovieVolumeFollowsTheSlider)
{
    FileBrowser& browser = sharedBrowser();
    RecordedBrowserView& view = record(browser);
    EXPECT_EQ(view.gainMinimum, untaperGain(-96.0f));
    EXPECT_EQ(view.gainMaximum, untaperGain(6.0f));
    EXPECT_EQ(view.gain, untaperGain(0.0f));
    EXPECT_EQ(view.gainDefault, view.gain);
    EXPECT_EQ(view.gainText, "0 dB");
    const struct {
        float decibels;
        const char* text;
    } gains[] = { { -6.7f, "-6 dB" }, { 0.4f, "0 dB" }, { -96.0f, "-96 dB" } };
    for (const auto& gain : gains) {
        view.gain = untaperGain(gain.decibels);
        browser.setPreviewGain();
        EXPECT_EQ(view.gainText, gain.text) << gain.decibels;
    }
    const float low = browser.minLinearGain(), high = browser.maxLinearGain();
    EXPECT_FLOAT_EQ(browser.movieVolumeForLinearGain(low), 0.0f);
    EXPECT_FLOAT_EQ(browser.movieVolumeForLinearGain(high), 1.0f);
    EXPECT_FLOAT_EQ(browser.movieVolumeForLinearGain((low + high) / 2.0f), 0.5f);
    foundation::NotificationCenter::defaultCenter().post(foundation::ApplicationWillTerminateNotification);

    // A slider whose ends are one position divides nothing: its movie plays at full volume.
    LoopPreferences::setFloat(-10.0f, LoopMinimumGainKey);
    LoopPreferences::setFloat(-10.0f, LoopMaximumGainKey);
    FileBrowser& flat = sharedBrowser();
    EXPECT_EQ(flat.movieVolumeForLinearGain(flat.minLinearGain()), 1.0f);
    EXPECT_EQ(flat.movieVolumeForLinearGain(0.0f), 1.0f);
}

TEST_F(BrowserPreview, MutingAMovieSilencesItAndUnmutingGivesItsVolumeBack)
{
    FileBrowser& browser = sharedBrowser();
    RecordedBrowserView& view = record(browser);
    view.movie.pretendMovie = true;
    view.gain = (browser.minLinearGain() + browser.maxLinearGain()) / 2.0f;
    view.mute = 1;
    browser.togglePreviewMute();
    EXPECT_TRUE(view.movie.muted);
    view.movie.volume = 0.0f;
    view.mute = 0;
    browser.togglePreviewMute();
    EXPECT_FALSE(view.movie.muted);
    EXPECT_FLOAT_EQ(view.movie.volume, 0.5f);
}

TEST_F(BrowserPreview, ShowingTheSelectionAgainNeverPlaysAndAFolderClearsThePane)
{
    host->openDocument();
    FileBrowser& browser = sharedBrowser();
    RecordedBrowserView& view = record(browser);
    browser.previewFile(node(clickLoop("loop.aif")).get());
    ASSERT_TRUE(view.stopEnabled);
    struct Tables : DirectoryControllerView {
        void reloadTable(Tab) override { }
        std::vector<int> selectedRows(Tab) const override { return { 0 }; }
        void selectRow(Tab, int) override { }
        void setAllowsMultipleSelection(bool) override { }
    } tables;
    browser.directoryController()->setView(&tables);
    std::filesystem::create_directories(folder / "A Folder"); // the first row
    browser.directoryController()->setComputerRoot(node(folder.path()).get());
    browser.setPreviewForVisibleSelection();
    EXPECT_TRUE(view.showsEmptyTexts());
    EXPECT_FALSE(view.startEnabled || view.stopEnabled);
    EXPECT_TRUE(browser.shouldPreview());
    browser.directoryController()->setView(nullptr);
}

TEST_F(BrowserPreview, ALoopIsStretchedToTheSongsTempoAndMutedAndTurnedDownAsHeard)
{
    host->openDocument();
    setSongTempo(60.0f);
    FileBrowser& browser = sharedBrowser();
    RecordedBrowserView& view = record(browser);
    browser.setShouldPreview(false);
    browser.previewFile(node(clickLoop("loop.aif")).get());
    // What the engine plays from the start: 4.5 s as it is, then muted, unmuted, and 20 dB down,
    // 3 s each.
    tagtest::PreviewRecording recording(configuration->getEngine(), 13.5);
    const double rate = recording.rate();
    auto playUntil
        = [&](double seconds) { return waitFor([&] { return double(recording.left().size()) >= seconds * rate; }); };
    browser.startPreviewButtonClicked();
    ASSERT_TRUE(view.stopEnabled);
    ASSERT_TRUE(playUntil(4.5));
    view.mute = 1;
    browser.togglePreviewMute();
    ASSERT_TRUE(playUntil(7.5));
    view.mute = 0;
    browser.togglePreviewMute();
    ASSERT_TRUE(playUntil(10.5));
    view.gain = untaperGain(-20.0f);
    browser.setPreviewGain();
    ASSERT_TRUE(recording.waitUntilFull());
    browser.stopPreview();
    const std::vector<float> samples = recording.left();
    // The last second and a half of each stretch, once the sequencer has taken the override.
    auto stretch = [&](double end) {
        return std::vector<float>(samples.begin() + long((end - 1.5) * rate), samples.begin() + long(end * rate));
    };

    // At half the loop's own tempo the clicks, half a second apart in the file, come a second apart.
    const std::vector<double> heard
        = gaps(PlaybackSong::onsets(std::vector<float>(samples.begin(), samples.begin() + long(4.5 * rate))), rate);
    ASSERT_GE(heard.size(), 3u);
    EXPECT_NEAR(heard[heard.size() / 2], 1.0, 0.03);
    EXPECT_GT(heard.front(), 0.9);
    // Muted: silence. Unmuted: the clicks again. 20 dB down on the slider: a tenth of their level.
    EXPECT_LT(peakOf(stretch(7.5)), 1.0e-4f);
    const float full = peakOf(stretch(10.5));
    EXPECT_GT(full, 0.1f);
    EXPECT_NEAR(peakOf(stretch(13.5)) / full, 0.1f, 0.03f);
}

TEST_F(BrowserPreview, EveryMarkedOnsetOfALoopIsHeardAtItsPlaceAtTheSongsTempo)
{
    host->openDocument();
    FileBrowser& browser = sharedBrowser();
    record(browser);
    browser.setShouldPreview(false);
    // Two-second loops whose clicks, each marked, fall between the beats as well as on them: a 4/4
    // loop of four beats (120 BPM) and a 6/8 loop of six eighths (180 BPM), each slowed down and
    // sped up.
    const struct {
        const char* name;
        std::int16_t top, bottom;
        std::uint32_t beats;
        std::vector<double> clickBeats;
        float songTempo;
    } cases[] = {
        { "four.aif", 4, 4, 4, { 0.0, 0.75, 1.5, 2.5, 3.25 }, 90.0f },
        { "four.aif", 4, 4, 4, { 0.0, 0.75, 1.5, 2.5, 3.25 }, 150.0f },
        { "six.aif", 6, 8, 6, { 0.0, 1.0, 2.5, 3.0, 4.5 }, 135.0f },
        { "six.aif", 6, 8, 6, { 0.0, 1.0, 2.5, 3.0, 4.5 }, 240.0f },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(std::string(test.name) + " at " + std::to_string(int(test.songTempo)) + " BPM");
        ClickLoop loop;
        loop.top = test.top;
        loop.bottom = test.bottom;
        loop.beats = test.beats;
        for (const double beat : test.clickBeats)
            loop.clicks.push_back(std::uint32_t(std::lround(beat * loop.rate * loop.seconds / test.beats)));
        loop.transients = loop.clicks;
        const std::filesystem::path file = writeLoop(test.name, loop);
        setSongTempo(test.songTempo);
        browser.previewFile(node(file).get());

        // A loop's length at the song's tempo and a little more, so that it starts again.
        const double beatSeconds = 60.0 / test.songTempo;
        const double length = test.beats * beatSeconds;
        tagtest::PreviewRecording recording(configuration->getEngine(), length + 0.6);
        browser.startPreviewButtonClicked();
        ASSERT_TRUE(recording.waitUntilFull());
        browser.stopPreview();
        const double rate = recording.rate();
        const std::vector<PlaybackSong::Onset> heard = PlaybackSong::onsets(recording.left());
        ASSERT_FALSE(heard.empty());

        // From the first click on, one click where each mark falls at the song's tempo, and no other.
        const double first = double(heard.front().frame) / rate;
        const double recorded = double(recording.left().size()) / rate;
        std::vector<double> expected;
        for (int pass = 0; pass < 2; ++pass)
            for (const double beat : test.clickBeats)
                if (const double at = first + pass * length + beat * beatSeconds; at < recorded - 0.03)
                    expected.push_back(at);
        std::vector<double> found;
        for (const auto& onset : heard)
            found.push_back(double(onset.frame) / rate);
        ASSERT_EQ(found.size(), expected.size()) << ::testing::PrintToString(found);
        for (std::size_t i = 0; i < found.size(); ++i)
            EXPECT_NEAR(found[i] - first, expected[i] - first, 0.006) << "click " << i;
    }
}

TEST_F(BrowserPreview, AOneShotPlaysOnceAndTheTransportIsReadyAgain)
{
    host->openDocument();
    FileBrowser& browser = sharedBrowser();
    RecordedBrowserView& view = record(browser);
    browser.previewFile(node(clickLoop("shot.aif", 2)).get());
    ASSERT_TRUE(view.stopEnabled);
    EXPECT_TRUE(waitFor([&] { return !view.stopEnabled; })) << "the engine's end of the one-shot stops the preview";
    EXPECT_TRUE(view.startEnabled);
}

} // namespace
