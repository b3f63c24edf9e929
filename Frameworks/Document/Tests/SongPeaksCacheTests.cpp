// Waveform caches stored with a song: written for the files it uses and for the
// sound of its first movie, handed back to the sources on reading while they
// still fit their files, and left out of a compressed song.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "Document/AudioSection.h"
#include "Document/LoopModel.h"
#include "Document/LoopPattern.h"
#include "Document/LoopSequence.h"
#include "Document/RowInstance.h"
#include "Document/SongArchive.h"
#include "Document/VideoSection.h"
#include "Foundation/PropertyListSerialization.h"
#include "Plinthe/Formats/CAIFFileParser.h"
#include "Plinthe/Formats/CAIFWriter.h"
#include "Plinthe/Peaks/CPeaks.h"
#include "Plinthe/Sources/AudioSource.h"
#include "Plinthe/Sources/CFileAudioSource.h"
#include "Plinthe/Sources/CMemoryVideoSource.h"
#include "Plinthe/Sources/MediaManager.h"
#include "Plinthe/Sources/VideoSource.h"
#include "TestSupport/TemporaryDirectory.h"

using foundation::PropertyList;
using foundation::Ref;

namespace {

// A stereo 16-bit AIFF file whose left channel ramps up to peak.
void writeLoop(const std::filesystem::path& path, int frames, std::int16_t peak)
{
    // Samples are interleaved left, right, so the buffer holds 2 * frames values. The loop below
    // fills the even indices and the right channel stays silent.
    std::vector<std::int16_t> samples(2 * frames, 0);
    // The ramp stops just short of peak: with 3000 frames and a peak of 20000 the last left sample
    // is 20000 * 2999 / 3000 = 19993. The product is computed as int, so it does not overflow 16
    // bits before the division.
    for (int i = 0; i < frames; ++i)
        samples[2 * i] = static_cast<std::int16_t>(peak * i / frames);
    loop::IFileParserRef parser = new loop::CAIFFileParser();
    parser->setFormatInfo(loop::FormatInfo::linearPCM(44100.0, 2, 16, false, loop::kFormatFlagsNativeEndian));
    loop::CAIFWriterRef writer = new loop::CAIFWriter(path, parser, true);
    writer->write(samples.data(), 0, samples.size());
    writer->close();
}

// The source is registered with the shared media manager as well as returned. The fixture keeps
// the returned reference so that reload can clear the peaks of that same object.
loop::IAudioSourceRef fileSource(const std::filesystem::path& path)
{
    loop::IAudioSourceRef source(new loop::CFileAudioSource(path));
    MediaManager::sharedMediaManager()->registerSource(source);
    return source;
}

// The root record of a saved song.
PropertyList rootRecord(const std::vector<std::uint8_t>& bytes, PropertyList& archive)
{
    // The archive goes out through the parameter because the root record holds uid values, which
    // mean nothing without the "$objects" list they index. The root itself is returned as a copy,
    // so a test that wants to alter the song must edit the archive.
    archive = foundation::PropertyListSerialization::read(bytes);
    const auto& objects = archive.valueForKey("$objects").elements();
    return objects.at(archive.valueForKey("$top").valueForKey("root").uidValue());
}

// Each test starts from a song that uses two sound files in different ways: Beat.aif through an
// audio section in a pattern, and Movie Sound.aif as the sound of a movie in the video sequence.
// No peaks are set here, so caches found in an archive do not come from the fixture.
class SongPeaksCache : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The two files differ in length and in peak, so their waveforms cannot be mistaken for
        // each other when a test compares them.
        writeLoop(m_folder / "Beat.aif", 3000, 20000);
        writeLoop(m_folder / "Movie Sound.aif", 2000, 8000);
        m_loop = fileSource(m_folder / "Beat.aif");
        m_sound = fileSource(m_folder / "Movie Sound.aif");

        m_song = LoopModel::create();
        // The row is made before the pattern, and no row instance is added by hand: the one
        // fetched at index 0 below has to come from these two calls.
        m_song->createRowWithName("Drums", 0);
        LoopPattern* main = m_song->createPattern("Main", 0);
        Ref<AudioSource> wrapped = AudioSource::wrap(m_loop);
        Ref<AudioSection> section = AudioSection::create(wrapped.get(), 0.0, 4.0);
        main->rowInstanceAtIndex(0)->addObject(section.get());

        // The concrete type is needed to attach the sound. movieRef then takes the object over,
        // and the wrapper and the section are built on that reference.
        auto* movie = new loop::CMemoryVideoSource(25.0, false, 10.0, "file:///movies/Peaks%20Clip.mov");
        movie->setAudioSource(m_sound);
        loop::IVideoSourceRef movieRef(movie);
        MediaManager::sharedMediaManager()->registerSource(movieRef);
        Ref<VideoSource> video = VideoSource::wrap(movieRef);
        // As long as the movie, as a loaded song has it.
        Ref<VideoSection> videoSection = VideoSection::create(video.get(), 0.0, 20.0);
        videoSection->setDurationSeconds(10.0);
        m_song->videoSequence()->addObject(videoSection.get());
    }

    // The sources as a song read from bytes sees them, with their peaks dropped first
    // so that only what the file hands over is there.
    Ref<LoopModel> reload(const std::vector<std::uint8_t>& bytes)
    {
        // Call this after the bytes have been archived and after any expected peaks have been
        // computed, since it changes the fixture's own sources.
        m_loop->setPeaks({});
        m_sound->setPeaks({});
        return SongArchive::songWithData(bytes);
    }

    // Follows the path SetUp built: first pattern, first row instance, first object. The result is
    // a null reference when that object is not an audio section or has no source, so callers check
    // it before asking for peaks.
    static loop::IAudioSourceRef loadedLoop(LoopModel& song)
    {
        auto* section = dynamic_cast<AudioSection*>(song.patternAtIndex(0)->rowInstanceAtIndex(0)->objectAtIndex(0));
        return section && section->audioSource() ? section->audioSource()->sourceRef() : loop::IAudioSourceRef();
    }

    // The sound belongs to the movie and not to the section, so the path runs from section to
    // video source to audio. A missing link among these gives a null reference.
    static loop::IAudioSourceRef loadedMovieSound(LoopModel& song)
    {
        auto* section = dynamic_cast<VideoSection*>(song.videoSequence()->objectAtIndex(0));
        Ref<AudioSource> sound = section && section->videoSource() ? section->videoSource()->audio() : nullptr;
        return sound ? sound->sourceRef() : loop::IAudioSourceRef();
    }

    // Members are destroyed in reverse order, so being declared first keeps the folder until the
    // song and the sources that refer to its files have been released.
    testsupport::TemporaryDirectory m_folder;
    loop::IAudioSourceRef m_loop;
    loop::IAudioSourceRef m_sound;
    Ref<LoopModel> m_song;
};

TEST_F(SongPeaksCache, CachesOfUsedFilesAndMovieSoundRoundTrip)
{
    const auto bytes = SongArchive::archivedData(*m_song);
    PropertyList archive;
    const PropertyList root = rootRecord(bytes, archive);
    ASSERT_TRUE(root.find("peaks cache"));
    ASSERT_TRUE(root.find("video peaks cache"));
    const auto& objects = archive.valueForKey("$objects").elements();
    // Two sound files are in play, yet this list holds one entry: Beat.aif. The movie's sound is
    // stored under its own key, "video peaks cache".
    EXPECT_EQ(objects.at(root.valueForKey("peaks cache").uidValue()).valueForKey("NS.objects").count(), 1u);

    // The expected values are computed straight from the sources, independently of the archive,
    // and before reload drops their peaks.
    const std::vector<float> loopMaximums = loop::CPeaks::compute(*m_loop)->getMaximums();
    const std::vector<float> soundMaximums = loop::CPeaks::compute(*m_sound)->getMaximums();
    // If both files gave equal maximums, caches handed to the wrong source would pass the
    // comparisons below.
    ASSERT_NE(loopMaximums, soundMaximums);

    Ref<LoopModel> loaded = reload(bytes);
    ASSERT_TRUE(loaded);
    loop::IAudioSourceRef loopSource = loadedLoop(*loaded);
    loop::IAudioSourceRef sound = loadedMovieSound(*loaded);
    ASSERT_TRUE(loopSource && loopSource->getPeaks());
    ASSERT_TRUE(sound && sound->getPeaks());
    EXPECT_EQ(loopSource->getPeaks()->getMaximums(), loopMaximums);
    EXPECT_EQ(sound->getPeaks()->getMaximums(), soundMaximums);
    // The same archive comes back; its bytes may differ, as the binary writer shares equal values as it
    // happens to find them.
    EXPECT_EQ(foundation::PropertyListSerialization::read(SongArchive::archivedData(*loaded)), archive);
}

TEST_F(SongPeaksCache, CacheOfAChangedFileIsRefused)
{
    const auto bytes = SongArchive::archivedData(*m_song);
    // The song was archived while the file had 3000 frames. Now it has 3001 and a much lower peak,
    // so the stored waveform no longer describes it.
    writeLoop(m_folder / "Beat.aif", 3001, 100);
    // A rewrite this soon after the first write could leave the same modification time on a coarse
    // file system clock, so the time is moved on explicitly.
    testsupport::markModifiedLater(m_folder / "Beat.aif");

    Ref<LoopModel> loaded = reload(bytes);
    ASSERT_TRUE(loaded);
    loop::IAudioSourceRef loopSource = loadedLoop(*loaded);
    ASSERT_TRUE(loopSource);
    EXPECT_FALSE(loopSource->getPeaks());
    // The movie's sound did not change, so its cache still applies.
    loop::IAudioSourceRef sound = loadedMovieSound(*loaded);
    ASSERT_TRUE(sound);
    EXPECT_TRUE(sound->getPeaks());
}

TEST_F(SongPeaksCache, DamagedCacheIsLeftOutAndTheSongStillLoads)
{
    PropertyList archive;
    const PropertyList root = rootRecord(SongArchive::archivedData(*m_song), archive);
    auto& objects = archive.find("$objects")->elements();
    const auto& caches = objects.at(root.valueForKey("peaks cache").uidValue()).valueForKey("NS.objects");
    // The way to a cache is root, then the list record, then the uid in its NS.objects. Taking the
    // record by reference makes the change below land in the archive that is written back.
    PropertyList& cache = objects.at(caches.elementAt(0).uidValue());
    cache.set("channels", 0); // peaks of no channel at all

    Ref<LoopModel> loaded = reload(
        foundation::PropertyListSerialization::write(archive, foundation::PropertyListSerialization::Format::Binary));
    ASSERT_TRUE(loaded);
    loop::IAudioSourceRef loopSource = loadedLoop(*loaded);
    ASSERT_TRUE(loopSource);
    EXPECT_FALSE(loopSource->getPeaks());
}

TEST_F(SongPeaksCache, CompressedSongStoresNoCaches)
{
    // The flag is the one difference from the song of the round trip test, where both keys are
    // present. The keys must be absent altogether, not just empty.
    m_song->setSaveCompressed(true);
    PropertyList archive;
    const PropertyList root = rootRecord(SongArchive::archivedData(*m_song), archive);
    EXPECT_FALSE(root.find("peaks cache"));
    EXPECT_FALSE(root.find("video peaks cache"));
}

} // namespace
