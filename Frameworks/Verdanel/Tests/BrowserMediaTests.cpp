// The media preview views and what plays a movie: which files count as movies, how the movie view
// is fitted and framed, what a drag carries, and the movie's playback with its sound's volume and
// mute applied on the device's thread without allocating.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <QCoreApplication>
#include <QImage>
#include <QMimeData>
#include <QUrl>

#include "Audio/AudioHardware.h"
#include "Audio/NullAudioDevice.h"
#include "Movie/Tests/MovieFixtures.h"
#include "Plinthe/Sources/CMovieVideoSource.h"
#include "Plinthe/Sources/VideoSource.h"
#include "Plinthe/Support/LoopConstants.h"
#include "TestSupport/AllocationCounter.h"
#include "TestSupport/WaitUntil.h"
#include "UI/Tests/ApplicationEnvironment.h"
#include "Verdanel/Files/DraggableImageView.h"
#include "Verdanel/Files/DraggableMovieView.h"
#include "Verdanel/Files/MovieHolder.h"
#include "Verdanel/Files/MoviePlayback.h"
#include "Verdanel/VideoUtilities.h"

namespace {

using moviefixtures::MovieSuite;

foundation::Ref<VideoSource> videoSourceOf(const std::filesystem::path& path)
{
    return VideoSource::wrap(loop::IVideoSourceRef(new loop::CMovieVideoSource(path)));
}

// Runs the event loop between checks, so that work queued for this thread goes on while the test
// waits. The condition is asked once more at the end, so a change during the last pass still
// counts, and a timeout returns false.
bool waitUntil(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + testsupport::kPatience;
    while (!condition() && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    return condition();
}

class MediaViews : public MovieSuite { };

TEST_F(MediaViews, MoviesAreKnownByExtensionElseByTheirContent)
{
    // A known extension answers without the file.
    EXPECT_TRUE(VideoUtilities::isAcceptableVideoFile("/no/such/folder/clip.MOV"));
    // The file does not exist, so with an unknown extension there is no content to read either,
    // and the answer is no.
    EXPECT_FALSE(VideoUtilities::isAcceptableVideoFile("/no/such/folder/clip.xyz"));
    const auto& types = VideoUtilities::knownVideoFileTypes();
    EXPECT_NE(std::find(types.begin(), types.end(), "dvc!"), types.end());
    // Without an extension: a DV stream by its type code, a movie by what the movie layer reads.
    std::filesystem::copy_file(movies.dv, folder->path() / "stream");
    std::filesystem::copy_file(movies.mov, folder->path() / "clip");
    EXPECT_TRUE(VideoUtilities::isAcceptableVideoFile((folder->path() / "stream").string()));
    EXPECT_EQ(VideoUtilities::fileTypeCode((folder->path() / "stream").string()), "dvc!");
    EXPECT_TRUE(VideoUtilities::isAcceptableVideoFile((folder->path() / "clip").string()));
    EXPECT_EQ(VideoUtilities::fileTypeCode((folder->path() / "clip").string()), "MooV");
    std::ofstream(folder->path() / "notes") << "just some words";
    EXPECT_FALSE(VideoUtilities::isAcceptableVideoFile((folder->path() / "notes").string()));
    // A file of no known type has an empty code, not an error.
    EXPECT_EQ(VideoUtilities::fileTypeCode((folder->path() / "notes").string()), "");
}

TEST(MovieFitting, TheMovieIsScaledIntoTheHolderInsetByTwoCentredOnWholePixels)
{
    // The holder less 2 on each side is 196 by 96. The height limits the scale to 96 / 48 = 2, so
    // the movie is 128 by 96, and x is 2 + (196 - 128) / 2 = 36.
    EXPECT_EQ(MovieHolder::movieFrameForNaturalSize({ 0, 0, 64, 48 }, { 0, 0, 200, 100 }),
        (foundation::Rect { 36, 2, 128, 96 }));
    // Here the width limits the scale: 146 / 100 = 1.46 makes the height 43.8, which is cut to 43,
    // and the vertical position is cut to 3.
    EXPECT_EQ(MovieHolder::movieFrameForNaturalSize({ 0, 0, 100, 30 }, { 0, 0, 150, 50 }),
        (foundation::Rect { 2, 3, 146, 43 }));
}

TEST_F(MediaViews, TheHolderFitsFramesAndEmptiesItsMovieView)
{
    MovieHolder holder;
    holder.resize(200, 100);
    foundation::Ref<VideoSource> source = videoSourceOf(movies.mov);
    holder.setVideoSource(source.get());
    DraggableMovieView& view = *holder.movieView();
    EXPECT_TRUE(view.hasMovie());
    EXPECT_EQ(view.geometry(), QRect(36, 2, 128, 96));
    EXPECT_EQ(view.naturalSize(), QSize(64, 48));
    EXPECT_FALSE(view.currentPicture().isNull()) << "the first picture shows";

    // The source shown already neither resizes nor redraws.
    view.setGeometry(0, 0, 10, 10);
    holder.setVideoSource(source.get());
    EXPECT_EQ(view.geometry(), QRect(0, 0, 10, 10));
    view.setGeometry(36, 2, 128, 96);

    // The frame round the movie: light, then dark, the top row a shade between.
    QImage shot(holder.size(), QImage::Format_ARGB32);
    shot.fill(Qt::white);
    holder.render(&shot);
    // The movie begins at x = 36, so 35 is the dark line beside it and 34 the light line outside
    // that.
    EXPECT_EQ(QColor(shot.pixel(35, 50)), QColor(49, 62, 81));
    EXPECT_EQ(QColor(shot.pixel(34, 50)), QColor(200, 207, 217));
    EXPECT_EQ(QColor(shot.pixel(100, 0)), QColor(158, 165, 177));

    holder.setVideoSource(nullptr);
    EXPECT_FALSE(view.hasMovie());
    EXPECT_EQ(view.geometry(), QRect(36, 2, 128, 96)) << "emptied without resizing";
}

TEST(MediaDrags, ThePictureOffersEveryOperationTheMovieOnlyACopyBothAsThePath)
{
    EXPECT_EQ(DraggableImageView::draggingSourceOperationMask(), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction);
    EXPECT_EQ(DraggableMovieView::draggingSourceOperationMask(), Qt::CopyAction);
    std::unique_ptr<QMimeData> data(DraggableImageView::mimeDataForPath(QStringLiteral("/loops/a b.aif")));
    EXPECT_EQ(data->data(QString::fromLatin1(FilePathPboardType)), QByteArray("/loops/a b.aif"));
    EXPECT_EQ(data->urls().value(0).toLocalFile(), QStringLiteral("/loops/a b.aif"));
    QImage opaque(4, 4, QImage::Format_ARGB32);
    opaque.fill(QColor(255, 0, 0));
    // A dragged picture is three quarters opaque: 255 * 0.75 is about 191.
    EXPECT_NEAR(qAlpha(DraggableImageView::dragImage(opaque).pixel(1, 1)), 191, 1);
}

TEST_F(MediaViews, TheSoundTakesTheVolumeAndTheMuteOnTheDevicesThreadWithoutAllocating)
{
    auto file = std::make_shared<movie::MovieFile>(movies.mov);
    MoviePlayback playback(file);
    playback.prepareSound(48000.0, 2, 0.1);
    std::vector<float> sound(512 * 2, 0.5f);
    // 512 frames are exactly what the first two device threads take, 256 each, which leaves the
    // ring empty for the last one.
    ASSERT_EQ(playback.pushSound(sound.data(), 512), 512u);
    playback.setVolume(0.5f);
    // Room for 256 frames of three channels, filled with a value that the sound never has, so that
    // untouched samples can be recognised.
    std::vector<float> out(256 * 3, -1.0f);
    testsupport::resetRealtimeCounts();
    // Rendering runs on its own thread inside a RealtimeThreadScope, so that allocations made
    // there are counted apart from the test's own. It is joined before the results are read.
    std::thread device([&] {
        testsupport::RealtimeThreadScope scope;
        playback.render(out.data(), 128, 3); // the gain glides from full to the volume
        playback.render(out.data() + 128 * 3, 128, 3);
    });
    device.join();
    EXPECT_EQ(testsupport::realtimeAllocationCount(), 0u);
    EXPECT_NEAR(out[0], 0.5f, 0.01f);
    // The glide ends within the first 128 frames: the last of them is already 0.5 * 0.5 = 0.25,
    // and the second block stays there.
    EXPECT_NEAR(out[127 * 3], 0.25f, 1e-6f);
    EXPECT_NEAR(out[200 * 3 + 1], 0.25f, 1e-6f);
    EXPECT_EQ(out[200 * 3 + 2], -1.0f) << "a third channel is left alone";
    EXPECT_EQ(playback.renderedFrames(), 256u);

    playback.setMuted(true);
    std::thread muted([&] {
        testsupport::RealtimeThreadScope scope;
        playback.render(out.data(), 128, 3);
        playback.render(out.data() + 128 * 3, 128, 3);
    });
    muted.join();
    // Frame 200 lies in the second block, after the glide down to silence has finished.
    EXPECT_EQ(out[200 * 3], 0.0f);
    // Once the ring is empty the device hears nothing from the movie, and the clock goes on.
    std::fill(out.begin(), out.end(), 0.0f);
    std::thread dry([&] {
        testsupport::RealtimeThreadScope scope;
        playback.render(out.data(), 256, 3);
    });
    dry.join();
    EXPECT_EQ(*std::max_element(out.begin(), out.end()), 0.0f);
    // The three threads asked for 256 frames each. The count includes the last 256 although the
    // ring had nothing for them, so a movie whose sound runs out early does not stand still.
    EXPECT_EQ(playback.renderedFrames(), 768u);
}

TEST_F(MediaViews, AMoviePlaysItsPicturesAndSoundToTheEndAndGoesBackToItsStart)
{
    AudioHardware::Shared().SetNullDeviceIsDefault(true);
    AudioHardware::Shared().NullDevice().SetManual(false);
    MovieHolder holder;
    holder.resize(200, 100);
    foundation::Ref<VideoSource> source = videoSourceOf(movies.mov);
    holder.setVideoSource(source.get());
    DraggableMovieView& view = *holder.movieView();
    // Kept to compare with later: playing must change the picture, and going back must bring this
    // one again.
    const QImage first = view.currentPicture();
    view.setVolume(0.3f);
    view.start();
    ASSERT_NE(view.playback(), nullptr);
    EXPECT_TRUE(view.playback()->isSounding()) << "its sound plays on the default device";
    EXPECT_TRUE(waitUntil([&] { return view.playback()->currentTime() > 0.5; }));
    EXPECT_NE(view.currentPicture(), first) << "later pictures show";
    EXPECT_GT(view.playback()->renderedFrames(), 0u);
    EXPECT_TRUE(waitUntil([&] { return !view.isPlaying(); })) << "it stops at its end";
    // The time rests exactly on the duration, not a little before or past it.
    EXPECT_DOUBLE_EQ(view.playback()->currentTime(), view.playback()->duration());
    view.gotoBeginning();
    EXPECT_EQ(view.playback()->currentTime(), 0.0);
    EXPECT_EQ(view.currentPicture(), first);

    // A movie without sound plays by the clock.
    foundation::Ref<VideoSource> silent = videoSourceOf(movies.silent);
    holder.setVideoSource(silent.get());
    view.start();
    EXPECT_FALSE(view.playback()->isSounding());
    EXPECT_TRUE(waitUntil([&] { return view.playback()->currentTime() > 0.3; }));
    view.stop();
    const double stopped = view.playback()->currentTime();
    EXPECT_FALSE(view.isPlaying());
    // Events still waiting after the stop are handled before the time is compared, so a late tick
    // that moved the clock would be noticed.
    uitest::processEvents();
    EXPECT_EQ(view.playback()->currentTime(), stopped);
}

} // namespace
