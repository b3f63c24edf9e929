// Movies opened as video sources: rate, length, pictures, and their sound
// decoded once into a cached loop file that plays like any other.
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sndfile.h>

#include "Foundation/Ref.h"
#include "Movie/MovieFile.h"
#include "Movie/Tests/MovieFixtures.h"
#include "Plinthe/Sources/CFileAudioSource.h"
#include "Plinthe/Sources/CMovieVideoSource.h"
#include "Plinthe/Sources/FileMediaLoader.h"
#include "Plinthe/Sources/IMediaSource.h"
#include "Plinthe/Sources/MediaManager.h"
#include "Plinthe/Sources/VideoSource.h"
#include "TestSupport/TemporaryDirectory.h"
#include "Zeltrix/CException.h"
#include "Zeltrix/CURL.h"

namespace mf = moviefixtures;

namespace {

class MovieSources : public mf::MovieSuite {
protected:
    static void SetUpTestSuite()
    {
        MovieSuite::SetUpTestSuite();
        ::setenv("XDG_CACHE_HOME", (folder->path() / "cache").c_str(), 1);
    }

    static loop::IVideoSourceRef open(const std::filesystem::path& path)
    {
        return loop::IMediaSource::New(zeltrix::CURL(path.string()), false).dynamicCast<loop::IVideoSource>();
    }
};

} // namespace

TEST_F(MovieSources, AMovieOpensAsAVideoSourceWithItsPictures)
{
    loop::IVideoSourceRef source = open(movies.mov);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->getFrameRate(), 10.0);
    EXPECT_FALSE(source->isDropFrame());
    EXPECT_NEAR(source->getLengthInSeconds(), 2.0, 0.1);
    EXPECT_FALSE(source->isOffline());
    EXPECT_EQ(source->getURL(), zeltrix::CURL(movies.mov.string()).getURLString());

    // The movie instance carries the movie layer's file, which the views ask for pictures.
    zeltrix::CMovieInstanceRef instance = source->getMovieInstance();
    ASSERT_TRUE(instance);
    auto* file = static_cast<movie::MovieFile*>(instance->getMovie());
    ASSERT_TRUE(file);
    EXPECT_NEAR(file->frameAt(1.05).pixel(10, 10)[0], mf::greyOfFrame(10), 3.0);

    // Through the media manager, as a song loads its video sections.
    foundation::Ref<MediaManager> manager(new MediaManager());
    loop::installFileMediaLoader(*manager);
    manager->setAllowOfflineSources(false);
    auto wrapped = manager->loadWithURL(zeltrix::CURL(movies.mp4.string()).getURLString(), MediaManager::kHintVideo)
                       .cast<VideoSource>();
    ASSERT_TRUE(wrapped);
    EXPECT_EQ(wrapped->frameRate(), 10.0);
    EXPECT_FALSE(manager->loadWithURL(zeltrix::CURL(movies.mp4.string()).getURLString(), MediaManager::kHintAudio));

    // Files that are neither loops nor movies are refused with a reason.
    const auto text = folder->path() / "notes.txt";
    std::ofstream(text) << "no pictures here";
    try {
        open(text);
        ADD_FAILURE() << "a text file opened";
    } catch (const zeltrix::CException& error) {
        EXPECT_NE(std::string(error.what()).find("neither a loop file nor a readable movie"), std::string::npos);
    }
    EXPECT_TRUE(loop::IMediaSource::New(zeltrix::CURL(text.string()), true)->isOffline());
}

TEST_F(MovieSources, TheSoundIsDecodedOnceIntoACachedLoopFile)
{
    loop::IVideoSourceRef source = open(movies.mov);
    loop::IAudioSourceRef sound = source->getAudioSource();
    ASSERT_TRUE(sound);
    EXPECT_EQ(source->getAudioSource().getPtr(), sound.getPtr()) << "decoded once";
    EXPECT_EQ(sound->getFramesPerSecond(), 48000.0);
    EXPECT_EQ(sound->getNumberOfChannels(), 1u);
    EXPECT_NEAR(double(sound->getLengthInFrames()), 96000.0, 2048.0);
    EXPECT_NEAR(sound->getLengthInSeconds(), 2.0, 0.05);

    // The cache file is a standard 16-bit AIFF holding the sine.
    auto* file = dynamic_cast<loop::CFileAudioSource*>(sound.getPtr());
    ASSERT_TRUE(file);
    EXPECT_EQ(file->getPath().parent_path(), loop::CMovieVideoSource::soundCacheFolder());
    SF_INFO info {};
    SNDFILE* aiff = sf_open(file->getPath().c_str(), SFM_READ, &info);
    ASSERT_TRUE(aiff);
    EXPECT_EQ(info.format, SF_FORMAT_AIFF | SF_FORMAT_PCM_16);
    std::vector<float> samples(std::size_t(info.frames));
    sf_readf_float(aiff, samples.data(), info.frames);
    sf_close(aiff);
    int crossings = 0;
    for (std::size_t i = 24000; i < 72000; ++i)
        crossings += samples[i - 1] < 0.0f && samples[i] >= 0.0f;
    EXPECT_NEAR(crossings, 440, 2);

    // Another source of the same unchanged movie finds the cached file.
    const auto stamp = std::filesystem::last_write_time(file->getPath());
    loop::IAudioSourceRef again = open(movies.mov)->getAudioSource();
    auto* againFile = dynamic_cast<loop::CFileAudioSource*>(again.getPtr());
    ASSERT_TRUE(againFile);
    EXPECT_EQ(againFile->getPath(), file->getPath());
    EXPECT_EQ(std::filesystem::last_write_time(againFile->getPath()), stamp);

    // The interface object hands the sound out; a movie without sound has none.
    EXPECT_TRUE(VideoSource::wrap(source)->audio());
    loop::IVideoSourceRef silent = open(movies.silent);
    EXPECT_FALSE(silent->getAudioSource());
    EXPECT_FALSE(VideoSource::wrap(silent)->audio());
}
