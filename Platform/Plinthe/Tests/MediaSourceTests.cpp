// Sources wired to real files: what the engine, the timeline and the tagging
// side ask of them, the shared media manager reading from disk, read-ahead
// through the background thread, and waveform peaks made in the background.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "Foundation/Exception.h"
#include "Foundation/MainThread.h"
#include "Foundation/NotificationCenter.h"
#include "Plinthe/Formats/CAIFFileParser.h"
#include "Plinthe/Formats/CAIFWriter.h"
#include "Plinthe/Formats/CTagChunkCodec.h"
#include "Plinthe/Peaks/PeaksManager.h"
#include "Plinthe/Sources/AudioSource.h"
#include "Plinthe/Sources/CFileAudioSource.h"
#include "Plinthe/Sources/CMemoryAudioSource.h"
#include "Plinthe/Sources/CMemoryVideoSource.h"
#include "Plinthe/Sources/COfflineAudioSource.h"
#include "Plinthe/Sources/FileMediaLoader.h"
#include "Plinthe/Sources/MediaManager.h"
#include "Plinthe/Sources/VideoSource.h"
#include "Plinthe/Support/FileURLUtilities.h"
#include "Plinthe/Tests/LoopFileTestSupport.h"
#include "TestSupport/TemporaryDirectory.h"
#include "TestSupport/WaitUntil.h"
#include "Zeltrix/CException.h"

using foundation::Ref;
using loop::FormatInfo;
using loop::IFileParser;
using namespace looptest;

namespace {

std::string urlOf(const std::filesystem::path& path) { return zeltrix::CURL(path.string()).getURLString(); }

// A 16-bit AIFF file of the given frames with a full set of tags, written by our writer.
void writeTaggedAIFF(const std::filesystem::path& path, const std::vector<std::int16_t>& interleaved, int channels,
    std::uint32_t beats, std::int16_t fileType)
{
    // The parser reads nothing here; it is filled by hand and given to the writer as the
    // description of the file to make.
    loop::IFileParserRef parser = new loop::CAIFFileParser();
    // The samples are described as they lie in the vector: 16-bit integers in the machine's own
    // byte order.
    parser->setFormatInfo(FormatInfo::linearPCM(44100.0, channels, 16, false, loop::kFormatFlagsNativeEndian));
    // Braces clear the whole chunk, so fields not set below are zero.
    tagging::BasicTaggingChunk basic {};
    basic.mTaggingVersion = 1;
    basic.mNumberOfBeats = beats;
    basic.mKey = 50; // D
    basic.mScaleType = 2;
    basic.mTimeSignatureTop = 6;
    basic.mTimeSignatureBottom = 8;
    basic.mFileType = fileType;
    parser->setBasicTaggingChunk(basic);
    // The same 6/8 as in the basic chunk, so the two places agree whichever one is read.
    parser->setTimeSignature({ 6, 8 });
    IFileParser::GenreStruct genre;
    loop::CTagChunkCodec::copyTagText(genre.mGenre, "Funk");
    parser->setGenre(genre);
    IFileParser::InstrumentStruct instrument;
    loop::CTagChunkCodec::copyTagText(instrument.mCategory, "Drums");
    loop::CTagChunkCodec::copyTagText(instrument.mInstrument, "Drum Kit");
    parser->setInstrument(instrument);
    parser->setFileInformation({ "Break", "Ada Example", "", "" });
    loop::CAIFWriterRef writer = new loop::CAIFWriter(path, parser, true);
    // The length counts samples of all channels together, not frames: 88200 stereo frames are
    // 176400 samples.
    writer->write(interleaved.data(), 0, interleaved.size());
    // Closed before returning, because callers open the path straight away.
    writer->close();
}

// Runs work queued for the main thread on this thread until the condition holds or patience runs
// out, and answers whether it held. A plain wait would not do for the peaks, whose announcement
// arrives through that queue.
bool pumpUntil(const std::function<bool()>& condition)
{
    return foundation::MainThread::pumped().runUntil(condition, testsupport::kPatience);
}

} // namespace

TEST(AudioSourceAccessors, FileSourcesAnswerTheirFileAndOthersAnswerNothing)
{
    testsupport::TemporaryDirectory folder;
    const auto path = folder / "loop.aiff";
    // 44100 interleaved samples in two channels make the 22050 frames, half a second, expected
    // below.
    writeAIFF(path, std::vector<std::int16_t>(2 * 22050, 1000), 44100.0, 2);

    const loop::IAudioSourceRef file(new loop::CFileAudioSource(path));
    ASSERT_TRUE(file->getFile());
    EXPECT_EQ(file->getFile()->getPath(), path);
    EXPECT_EQ(file->getFileData(), file->getFile()->getFileDataRef());
    EXPECT_EQ(file->getLengthInFrames(), 22050u);
    EXPECT_EQ(file->getNumberOfChannels(), 2u);
    EXPECT_EQ(file->getFramesPerSecond(), 44100.0);
    EXPECT_EQ(file->getFormatInfo().mBitsPerChannel, 16u);

    // Neither source has a file behind it, so file, data and peaks are empty references and the
    // counts are zero. Callers must test the reference before using it.
    const loop::IAudioSourceRef others[]
        = { new loop::CMemoryAudioSource(4, 2, 0, "memory:a"), new loop::COfflineAudioSource("file:///gone.aif") };
    for (const auto& other : others) {
        EXPECT_FALSE(other->getFile());
        EXPECT_FALSE(other->getFileData());
        EXPECT_EQ(other->getLengthInFrames(), 0u);
        EXPECT_EQ(other->getNumberOfChannels(), 0u);
        EXPECT_FALSE(other->getPeaks());
        other->readAhead(0, 100); // nothing to load, nothing thrown
    }
}

TEST(MediaSourceNew, OpensLoopFilesAndReportsOrStandsInForTheRest)
{
    testsupport::TemporaryDirectory folder;
    const auto aiff = folder / "a loop.aiff";
    writeAIFF(aiff, std::vector<std::int16_t>(44100, 0), 44100.0, 1);
    const auto wave = folder / "tone.wav";
    // Needs the sox program on the machine. A quarter of a second at 48000 frames per second gives
    // the 12000 frames expected below.
    ASSERT_TRUE(run("sox -q -n -r 48000 -c 2 -b 24 " + quoted(wave) + " synth 0.25 sine 440"));
    const auto text = folder / "notes.txt";
    // The stream is a temporary, so it is flushed and closed at the end of the statement, before
    // the file is opened for reading.
    std::ofstream(text) << "not audio at all";
    const auto damaged = folder / "damaged.aiff";
    std::ofstream(damaged) << "FORM\x00\x00\x00\x04"
                              "AIFF";

    struct Case {
        std::filesystem::path path;
        std::uint64_t frames;
        std::uint32_t channels;
    };
    for (const Case& c : { Case { aiff, 44100, 1 }, Case { wave, 12000, 2 } }) {
        loop::IMediaSourceRef source = loop::IMediaSource::New(zeltrix::CURL(c.path.string()), false);
        auto audio = source.dynamicCast<loop::IAudioSource>();
        ASSERT_TRUE(audio) << c.path;
        EXPECT_EQ(audio->getLengthInFrames(), c.frames) << c.path;
        EXPECT_EQ(audio->getNumberOfChannels(), c.channels) << c.path;
        // The space in the name of the first file has to survive the way into the URL and back.
        EXPECT_EQ(loop::fileURLToPath(audio->getURL()), c.path.string());
    }

    // Not audio, broken and absent: all three end the same way. The second argument of New chooses
    // between an exception (false) and an offline source that keeps the URL (true).
    for (const auto& unreadable : { text, damaged, folder / "missing.aiff" }) {
        const zeltrix::CURL url(unreadable.string());
        EXPECT_THROW(loop::IMediaSource::New(url, false), zeltrix::CException) << unreadable;
        loop::IMediaSourceRef placeholder = loop::IMediaSource::New(url, true);
        ASSERT_TRUE(placeholder) << unreadable;
        EXPECT_TRUE(placeholder->isOffline());
        EXPECT_EQ(placeholder->getURL(), url.getURLString());
    }

    // A movie layer's opener is asked for files that are not loops, and the
    // media manager's file loader keeps what fits the hint.
    loop::IMediaSource::setVideoOpener([](const std::filesystem::path& path) -> loop::IMediaSourceRef {
        // An empty answer declines the file. That is why the damaged AIFF still throws below
        // although an opener is installed.
        if (path.extension() != ".txt")
            return {};
        return new loop::CMemoryVideoSource(25.0, false, 3.0, loop::fileURLOfPath(path));
    });
    auto movie = loop::IMediaSource::New(zeltrix::CURL(text.string()), false).dynamicCast<loop::IVideoSource>();
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->getFrameRate(), 25.0);
    EXPECT_THROW(loop::IMediaSource::New(zeltrix::CURL(damaged.string()), false), zeltrix::CException);

    // A manager of its own, so the loader and the offline setting do not reach the shared one.
    Ref<MediaManager> manager(new MediaManager());
    loop::installFileMediaLoader(*manager);
    // Otherwise a source that does not fit the hint could be hidden behind a placeholder; now it
    // shows as null.
    manager->setAllowOfflineSources(false);
    EXPECT_TRUE(manager->loadWithURL(urlOf(text), MediaManager::kHintVideo).cast<VideoSource>());
    EXPECT_FALSE(manager->loadWithURL(urlOf(text), MediaManager::kHintAudio)) << "a movie is no audio source";
    EXPECT_FALSE(manager->loadWithURL(urlOf(aiff), MediaManager::kHintVideo)) << "a loop is no movie";
    // The opener belongs to the class, not to this test: left in place, it would turn text files
    // into movies for later tests.
    loop::IMediaSource::setVideoOpener({});
}

TEST(SharedMediaManager, ReadsFilesFromDiskAndRaisesOrStandsInWhenItCannot)
{
    testsupport::TemporaryDirectory folder;
    const auto path = folder / "Beat 1.aiff";
    // 88200 frames at 44100 per second last two seconds, and the file is tagged with four beats.
    writeTaggedAIFF(path, std::vector<std::int16_t>(2 * 88200, 0), 2, 4, tagging::kFileTypeLoop);
    MediaManager* manager = MediaManager::sharedMediaManager();

    const Ref<AudioSource> source = manager->loadWithURL(urlOf(path), MediaManager::kHintAudio).cast<AudioSource>();
    ASSERT_TRUE(source);
    EXPECT_FALSE(source->offline());
    EXPECT_EQ(source->lengthInFrames(), 88200u);
    std::string withHost = loop::fileURLOfPath(path);
    withHost.insert(std::strlen("file://"), "localhost");
    EXPECT_EQ(manager->loadWithURL(withHost, MediaManager::kHintAudio), source)
        << "one source per file however its URL is spelled: " << withHost;
    // The flag says whether a file that is not cached may be read. This one is cached, so the same
    // object comes back either way.
    EXPECT_EQ(manager->loadWithURLCreateIfEmpty(urlOf(path), true), source);
    EXPECT_EQ(manager->loadWithURLShowOfflineDialog(urlOf(path), false), source);

    const std::string missing = urlOf(folder / "Missing.aiff");
    EXPECT_FALSE(manager->loadWithURLCreateIfEmpty(missing, false)) << "not cached and not to be read";
    // Allowed to read but unable to: this call raises, where loadWithURL below answers a
    // placeholder.
    EXPECT_THROW(manager->loadWithURLCreateIfEmpty(missing, true), foundation::Exception);
    EXPECT_THROW(manager->loadWithURLShowOfflineDialog(missing, false), foundation::Exception);
    const Ref<AudioSource> placeholder = manager->loadWithURLShowOfflineDialog(missing, true);
    ASSERT_TRUE(placeholder);
    EXPECT_TRUE(placeholder->offline());
    EXPECT_EQ(placeholder->fileURL(), missing) << "the placeholder keeps its file reference";
    const Ref<AudioSource> offline = manager->loadWithURL(missing, MediaManager::kHintAudio).cast<AudioSource>();
    ASSERT_TRUE(offline);
    EXPECT_TRUE(offline->offline());
    // The manager's setting outranks the argument: even a caller that asks for a placeholder gets
    // an exception. It is restored below because the manager is shared.
    manager->setAllowOfflineSources(false);
    EXPECT_FALSE(manager->loadWithURL(missing, MediaManager::kHintAudio));
    EXPECT_THROW(manager->loadWithURLShowOfflineDialog(missing, true), foundation::Exception);
    manager->setAllowOfflineSources(true);

    // A source not to be cached leaves the cache; the file is then read anew.
    source->setDontCache(true);
    const Ref<AudioSource> fresh = manager->loadWithURLCreateIfEmpty(urlOf(path), true);
    // The old source is still held here, so the two cannot merely share an address.
    EXPECT_NE(fresh, source);
    // The second argument also marks the source as not to be cached, as the next line checks. The
    // load with false then finds nothing, which shows that the entry is gone.
    manager->remove(fresh.get(), true);
    EXPECT_TRUE(fresh->dontCache());
    EXPECT_FALSE(manager->loadWithURLCreateIfEmpty(urlOf(path), false));
    // Leaves the shared cache empty for the tests that follow.
    manager->removeAllSources();
}

TEST(AudioSourceFile, FormatTagsAndLengthsComeFromTheFile)
{
    testsupport::TemporaryDirectory folder;
    const auto path = folder / "Funk.aiff";
    writeTaggedAIFF(path, std::vector<std::int16_t>(2 * 88200, 0), 2, 4, tagging::kFileTypeLoop);
    // Two seconds of audio tagged with four beats give the tempo below: 4 / 2 * 60 = 120.
    const Ref<AudioSource> source = AudioSource::initWithAudioSourceRef(new loop::CFileAudioSource(path));

    EXPECT_EQ(source->sourceType(), 0);
    EXPECT_EQ(source->lengthInSeconds(), 2.0);
    EXPECT_EQ(source->lengthInBeats(), 4.0);
    EXPECT_EQ(source->tempo(), 120.0);
    // The key in the tag is 50; the root note is answered an octave higher, 62, which is still a
    // D.
    EXPECT_EQ(source->midiRootNote(), 62);
    EXPECT_EQ(source->numberOfChannels(), 2u);
    EXPECT_EQ(source->formatInfo().mSampleRate, 44100.0);
    EXPECT_EQ(source->fileString(0), "Funk.aiff");
    EXPECT_EQ(source->fileLengthInBytes(), std::filesystem::file_size(path));
    EXPECT_STREQ(source->genre().mGenre, "Funk");
    EXPECT_STREQ(source->instrument().mCategory, "Drums");
    EXPECT_STREQ(source->instrument().mInstrument, "Drum Kit");
    EXPECT_EQ(source->timeSignature().mTop, 6);
    EXPECT_EQ(source->timeSignature().mBottom, 8);
    EXPECT_EQ(source->author(), "Ada Example");
    EXPECT_EQ(source->copyright(), std::nullopt);
    EXPECT_EQ(source->labelWidth(), -1.0f);
    EXPECT_TRUE(AudioSource::isFileAIFF(path.string()));
    EXPECT_FALSE(AudioSource::isFileWAVE(path.string()));
    EXPECT_TRUE(AudioSource::isFileAIFFOrWAVE(path.string()));
    // The name says AIFF but the content does not, and the content decides.
    std::ofstream(folder / "notes.aiff") << "These are notes, not a loop.\n";
    EXPECT_FALSE(AudioSource::isFileAIFFOrWAVE((folder / "notes.aiff").string()));

    // Without a file the tags fall back to plain answers: no genre text, four beats to the bar and
    // no author. The tempo still comes from the lengths, 8 beats in 4 seconds.
    const Ref<AudioSource> memory = AudioSource::wrap(new loop::CMemoryAudioSource(8, 4, 1));
    EXPECT_EQ(memory->tempo(), 120.0);
    EXPECT_EQ(memory->fileLengthInBytes(), 0u);
    EXPECT_EQ(memory->genre().mGenre[0], '\0');
    EXPECT_EQ(memory->timeSignature().mTop, 4);
    EXPECT_EQ(memory->author(), std::nullopt);
    memory->reloadFile(); // no file: nothing to do
}

TEST(AudioSourceFile, TagsAnswerFromWhatWasReadOnceTheFileIsGone)
{
    testsupport::TemporaryDirectory folder;
    const auto path = folder / "Gone.aiff";
    writeTaggedAIFF(path, std::vector<std::int16_t>(2 * 4410, 0), 2, 4, tagging::kFileTypeLoop);
    // The tags have to be taken in while the file exists, that is, by the time the source is
    // wrapped. The file is removed before the first question is asked.
    const Ref<AudioSource> source = AudioSource::wrap(new loop::CFileAudioSource(path));
    std::filesystem::remove(path);
    EXPECT_EQ(source->author(), "Ada Example");
    EXPECT_STREQ(source->genre().mGenre, "Funk");
    EXPECT_STREQ(source->instrument().mInstrument, "Drum Kit");
    EXPECT_EQ(source->timeSignature().mBottom, 8);
    EXPECT_EQ(source->copyright(), std::nullopt);
}

TEST(AudioSourceFile, ChangedFilesAreReadAgainUnlessTheirDateWasTaken)
{
    testsupport::TemporaryDirectory folder;
    const auto path = folder / "Changing.aiff";
    const std::vector<std::int16_t> frames(2 * 44100, 0);
    writeTaggedAIFF(path, frames, 2, 4, tagging::kFileTypeLoop);
    MediaManager* manager = MediaManager::sharedMediaManager();
    const Ref<AudioSource> source = manager->loadWithURLCreateIfEmpty(urlOf(path), true);
    // Holds on to the file object from before the changes, to check later that reading again
    // replaces it and does not alter it.
    const loop::IFileRef before = source->sourceRef()->getFile();
    EXPECT_FALSE(source->hasChangedOnDisk());

    // Our own save takes the new date: the source keeps what it has.
    writeTaggedAIFF(path, frames, 2, 8, tagging::kFileTypeLoop);
    // Moves the date on explicitly, since writes this close together might otherwise carry the
    // same time.
    testsupport::markModifiedLater(path);
    EXPECT_TRUE(source->hasChangedOnDisk());
    // Records the file's present date as known. The update then sees no change, and the source
    // still answers 4 beats while the file says 8.
    source->setModDate();
    manager->updateMediaSources();
    EXPECT_EQ(source->lengthInBeats(), 4.0);

    // Another program's save is read again, as a one-shot now; the former file stays whole for its holders.
    writeTaggedAIFF(path, frames, 2, 2, tagging::kFileTypeOneShot);
    testsupport::markModifiedLater(path);
    // The wrapper stays the same object while the file behind it is exchanged, so holders of the
    // source see the new lengths at once.
    manager->updateMediaSources();
    EXPECT_EQ(source->lengthInBeats(), 2.0);
    EXPECT_EQ(source->sourceType(), 1);
    EXPECT_NE(source->sourceRef()->getFile(), before);
    EXPECT_EQ(before->getFileParserRef()->getNumberOfBeats(), 4u);

    // A file that cannot be read any more leaves the source as it was.
    std::ofstream(path, std::ios::trunc) << "garbage";
    testsupport::markModifiedLater(path);
    manager->updateMediaSources();
    EXPECT_EQ(source->lengthInBeats(), 2.0);
    // Asked directly, a failed reload raises; the update above passes over the same failure
    // quietly and keeps the old data.
    EXPECT_THROW(source->reloadFile(), foundation::Exception);
    manager->removeAllSources();
}

TEST(AudioSourceReadAhead, RangesAskedForBecomeLoadedInTheBackground)
{
    testsupport::TemporaryDirectory folder;
    const auto path = folder / "long.aiff";
    // 2,200,000 stereo frames, about 50 seconds, long enough for a distant range to be still
    // unread at the start.
    writeAIFF(path, std::vector<std::int16_t>(2 * 2'200'000, 100), 44100.0, 2);
    const Ref<AudioSource> source = AudioSource::wrap(new loop::CFileAudioSource(path));
    auto data = source->sourceRef()->getFileData();
    // The engine's setup: the same rate, float samples, loaded as asked.
    data->setReadSetup(source->formatInfo(), std::uint32_t(source->lengthInFrames()),
        source->sourceRef()->getFile()->getFileParserRef()->getSampleOffset(),
        FormatInfo::linearPCM(44100.0, 2, 32, true, loop::kFormatFlagsNativeEndian));
    // Shows that the setup alone does not load this range, so the wait below really proves the
    // request.
    ASSERT_FALSE(data->isLoaded(2'000'000, 2'100'000));

    source->readAheadFrom(2'000'000, 2'100'000);
    source->readAheadFrom(10, 5); // an empty range is ignored
    // A plain wait is enough here: the background thread marks the range itself, with nothing
    // passing through the main thread's queue.
    EXPECT_TRUE(testsupport::waitUntil([&] { return data->isLoaded(2'000'000, 2'100'000); }));
    // Lies past the last frame, 2,199,999, so it can never count as loaded.
    EXPECT_FALSE(data->isLoaded(3'000'000, 3'100'000));
}

// Collects the waveform announcements of a test. Observing with an empty object listens to all
// sources, and the address of each announcing source is kept for comparison only.
class PeaksManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_token = foundation::NotificationCenter::defaultCenter().addObserver(LoopDidUpdateAudioWaveform, {},
            [this](const foundation::Notification& notification) { m_announced.push_back(notification.object()); });
    }
    // The image maker is shared by all peaks managers, and a test's maker refers to local
    // variables of that test, so it must not outlive it.
    void TearDown() override { PeaksManager::setImageMaker({}); }

    foundation::ObserverToken m_token;
    std::vector<const void*> m_announced;
};

TEST_F(PeaksManagerTest, PeaksAreMadeInTheBackgroundAnnouncedAndMeasuredForAnySize)
{
    testsupport::TemporaryDirectory folder;
    const auto path = folder / "shape.aiff";
    // Left: +0.5 in the first half, -0.25 in the second; right: silence with one spike.
    std::vector<std::int16_t> samples(2 * 4096, 0);
    // As fractions of 32768 these are 0.5 and -0.25, which the columns below have to show.
    for (int i = 0; i < 4096; ++i)
        samples[2 * i] = i < 2048 ? 16384 : -8192;
    // Right samples sit at odd indexes, so this is frame 3000, in the second half of the right
    // channel.
    samples[2 * 3000 + 1] = 32767;
    writeAIFF(path, samples, 44100.0, 2);
    const Ref<AudioSource> source = AudioSource::wrap(new loop::CFileAudioSource(path));
    PeaksManager* manager = source->peaksManager();
    EXPECT_EQ(source->peaksManager(), manager);

    // This first request answers an empty waveform and also starts the work, which is why the
    // manager is busy on the next line.
    EXPECT_TRUE(manager->waveformForSize(100, 20).isEmpty()) << "nothing until the peaks are made";
    EXPECT_TRUE(manager->isMakingPeaks());
    ASSERT_TRUE(pumpUntil([&] { return !m_announced.empty(); }));
    EXPECT_EQ(m_announced.front(), static_cast<const void*>(source.get()));
    EXPECT_FALSE(manager->isMakingPeaks());

    // Two columns over 4096 frames cover 2048 each. Values are stored channel after channel, so
    // the right channel begins at index 2, the number of columns.
    const WaveformData whole = manager->waveformForSize(2, 20);
    ASSERT_EQ(whole.columns, 2u);
    ASSERT_EQ(whole.channels, 2u);
    EXPECT_FLOAT_EQ(whole.maximums[0], 0.5f);
    EXPECT_FLOAT_EQ(whole.minimums[1], -0.25f);
    EXPECT_FLOAT_EQ(whole.maximums[2 + 0], 0.0f);
    EXPECT_FLOAT_EQ(whole.maximums[2 + 1], 32767 / 32768.0f);
    const WaveformData tail = manager->waveformForSize(1, 20, 2048, 4096);
    // The range holds nothing but -0.25 on the left, so its highest value is negative as well. A
    // maximum that started from zero would fail here.
    EXPECT_FLOAT_EQ(tail.maximums[0], -0.25f);
    // A width below one column and a range without frames both give an empty waveform.
    EXPECT_TRUE(manager->waveformForSize(0.2f, 20).isEmpty());
    EXPECT_TRUE(manager->waveformForSize(10, 20, 100, 100).isEmpty());

    // The picture comes from the user interface's image maker, with the source's colour.
    EXPECT_FALSE(manager->waveformImageForSize(50, 10));
    WaveformData drawn;
    float opacity = 0;
    // Keeps what it is handed, so the checks below can see which columns, frames and opacity
    // reached the drawing.
    PeaksManager::setImageMaker([&](const WaveformData& waveform, const LoopColor&, float alpha, bool) {
        drawn = waveform;
        opacity = alpha;
        return Ref<foundation::Object>(new foundation::Object());
    });
    manager->setWaveformOpacity(0.25f);
    EXPECT_TRUE(manager->waveformImageForSize(50, 10, 0, 1024, true));
    EXPECT_EQ(drawn.columns, 50u);
    EXPECT_EQ(drawn.endFrame, 1024u);
    EXPECT_EQ(opacity, 0.25f);
    EXPECT_EQ(manager->waveformColor().red, LoopWaveformColor.red);

    // Reading the file again forgets its peaks; the next drawing makes them anew.
    source->reloadFile();
    EXPECT_FALSE(source->sourceRef()->getPeaks());
    // Without this the wait below would end at once on the earlier announcement.
    m_announced.clear();
    // Asking for the peaks is enough to start making them again; the answer itself is not needed
    // yet.
    manager->peaks();
    ASSERT_TRUE(pumpUntil([&] { return !m_announced.empty(); }));
    EXPECT_TRUE(source->sourceRef()->getPeaks());
}

TEST_F(PeaksManagerTest, SourcesWithoutAReadableFileHaveNoPeaksAndAreNotAskedAgain)
{
    const Ref<AudioSource> memory = AudioSource::wrap(new loop::CMemoryAudioSource(4, 2, 0));
    // There is no file to read, so no background work is started.
    EXPECT_FALSE(memory->peaksManager()->peaks());
    EXPECT_FALSE(memory->peaksManager()->isMakingPeaks());

    testsupport::TemporaryDirectory folder;
    const auto path = folder / "vanishing.aiff";
    writeAIFF(path, std::vector<std::int16_t>(2 * 1000, 7), 44100.0, 2);
    const Ref<AudioSource> source = AudioSource::wrap(new loop::CFileAudioSource(path));
    // Removed after the source has opened it but before peaks are asked for, so the failure
    // happens in the background.
    std::filesystem::remove(path);
    PeaksManager* manager = source->peaksManager();
    manager->peaks();
    // Waits for the work to end, not for an announcement, because a failure sends none.
    ASSERT_TRUE(pumpUntil([&] { return !manager->isMakingPeaks(); }));
    // This second request would start the work again if the failure were not remembered.
    EXPECT_FALSE(manager->peaks());
    EXPECT_FALSE(manager->isMakingPeaks()) << "a file that failed is not read again";
    EXPECT_TRUE(m_announced.empty());
}
