// The read-ahead: which sample ranges of which sources it asks the input
// thread for, and what it hands to the host.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Document/RowInstance.h"
#include "Foundation/MainThread.h"
#include "Middleman/MiddlemanReadAhead.h"
#include "Middleman/MiddlemanThread.h"
#include "Middleman/Tests/MiddlemanRig.h"
#include "Plinthe/Sources/COfflineAudioSource.h"
#include "TestSupport/ThreadScopes.h"
#include "TestSupport/WaitUntil.h"

namespace middlemantest {
namespace {

using namespace std::chrono_literals;

// A stereo source at 44.1 kHz that writes down the ranges it is asked to load, and where.
class RangeSource : public loop::IAudioSource {
public:
    struct Read {
        std::uint64_t first, last;
        std::thread::id thread;
    };

    std::string getURL() const override { return "file:///loops/range.aif"; }
    double getLengthInBeats() const override { return 16.0; }
    double getLengthInSeconds() const override { return 8.0; }
    std::int32_t getKind() const override { return kind; }
    loop::FormatInfo getFormatInfo() const override { return loop::FormatInfo::linearPCM(44100.0, 2, 16, false, true); }
    std::uint64_t getLengthInFrames() const override { return 8 * 44100; }
    void readAhead(std::uint64_t first, std::uint64_t last) override
    {
        std::lock_guard lock(m_mutex);
        m_reads.push_back({ first, last, std::this_thread::get_id() });
    }
    std::vector<Read> reads(std::size_t atLeast = 0)
    {
        const auto deadline = std::chrono::steady_clock::now() + testsupport::kPatience;
        for (;;) {
            {
                std::lock_guard lock(m_mutex);
                if (m_reads.size() >= atLeast || std::chrono::steady_clock::now() > deadline)
                    return std::exchange(m_reads, {});
            }
            std::this_thread::yield();
        }
    }

    std::int32_t kind = kKindLoop;

private:
    std::mutex m_mutex;
    std::vector<Read> m_reads;
};

struct ReadAheadSong {
    // The test's thread asks for reads as the sequencer's tick does, standing in for its thread.
    testsupport::SequencerThreadScope sequencerThread;
    MiddlemanRig rig;
    TestSong song { 2, &rig.log };
    loop::IAudioSourceRef source { new RangeSource };
    RangeSource& reads() { return *static_cast<RangeSource*>(source.getPtr()); }

    void add(int row, double position, double duration)
    {
        Ref<AudioSection> section = AudioSection::create(AudioSource::wrap(source).get(), position, duration);
        song.model->patternAtIndex(0)->rowInstanceAtIndex(std::uint32_t(row))->addObject(section.get());
    }
    // The read-ahead works on the song of the last preroll.
    MiddlemanReadAhead& readAhead()
    {
        rig.middleMan->prerollSequencer(song.model.get(), 100.0);
        reads().reads();
        return *rig.middleMan->readAhead();
    }
};

TEST(ReadAhead, ATickleAsksForTheSamplesOfEachSectionItCrosses)
{
    ReadAheadSong s;
    s.add(0, 10.0, 6.0);
    MiddlemanReadAhead& readAhead = s.readAhead();
    // 8 to 12 beats is 4 to 6 s; the section starts at 5 s, so its reading starts at its first sample.
    EXPECT_EQ(readAhead.tickle(true, 8.0, 12.0), 1);
    const auto reads = s.reads().reads(1);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].first, 0u);
    EXPECT_EQ(reads[0].last, 88200u); // one second of interleaved stereo
    EXPECT_EQ(readAhead.tickedUpTo(), 12.0);

    // Playing on after a loop wrap: the rest of the pass (12 to 14), then from the loop's start.
    s.song.model->setLoopRange({ 10.0, 14.0 });
    EXPECT_EQ(readAhead.tickle(false, 0.0, 11.0), 2);
    const auto wrapped = s.reads().reads(2);
    ASSERT_EQ(wrapped.size(), 2u);
    EXPECT_EQ(wrapped[0].first, 88200u);
    EXPECT_EQ(wrapped[0].last, 176400u);
    EXPECT_EQ(wrapped[1].first, 0u);
    EXPECT_EQ(wrapped[1].last, 44100u);
}

TEST(ReadAhead, APrerollReadsTheNextTwoBeatsAtOnceAndTheRestInTheBackground)
{
    ReadAheadSong s;
    s.add(0, 0.0, 1.0);
    s.add(1, 3.0, 1.0);
    MiddlemanReadAhead& readAhead = s.readAhead();
    readAhead.prerollBegin();
    EXPECT_EQ(readAhead.tickle(true, 0.0, 4.0), 2);
    const auto reads = s.reads().reads(2);
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].thread, std::this_thread::get_id()) << "read before the preroll ends";
    EXPECT_EQ(reads[0].first, 0u);
    EXPECT_NE(reads[1].thread, std::this_thread::get_id()) << "read by the input thread";
}

TEST(ReadAhead, OfflineSourcesAreNotAskedFor)
{
    ReadAheadSong s;
    Ref<AudioSection> offline = AudioSection::create(
        AudioSource::wrap(loop::IAudioSourceRef(new loop::COfflineAudioSource("file:///gone.aif"))).get(), 0.0, 4.0);
    s.song.model->patternAtIndex(0)->rowInstanceAtIndex(0)->addObject(offline.get());
    EXPECT_EQ(s.readAhead().tickle(true, 0.0, 4.0), 0);
}

TEST(ReadAhead, SpecialReadsGoToAHostThatHandlesThemAndNeverPileUp)
{
    ReadAheadSong s;
    MiddlemanReadAhead& readAhead = s.readAhead();
    Ref<AudioSource> source = AudioSource::wrap(s.source);

    // No host reads them on its main thread: the input thread does, and nothing is kept.
    for (int i = 0; i < 200; ++i)
        readAhead.postSpecialReadEvent(source.get(), i, i + 10, false);
    EXPECT_EQ(readAhead.waitingRequestCount(), 0u);
    EXPECT_EQ(s.reads().reads(200).size(), 200u);
    EXPECT_TRUE(s.rig.events().empty());

    // A host that handles them gets events, up to a limit; beyond it the input thread reads.
    readAhead.setHostHandlesReadRequests(true);
    for (int i = 0; i < 100; ++i)
        readAhead.postSpecialReadEvent(source.get(), i, i + 10, false);
    EXPECT_EQ(readAhead.waitingRequestCount(), MiddlemanReadAhead::kMaximumWaitingRequests);
    EXPECT_EQ(s.reads().reads(36).size(), 36u);
    const std::vector<Event> events = s.rig.events();
    ASSERT_EQ(events.size(), MiddlemanReadAhead::kMaximumWaitingRequests);
    EXPECT_EQ(events[0].subtype, kMiddlemanReadAheadEvent);
    EXPECT_EQ(events[0].data1, long(&readAhead));
    auto* request = reinterpret_cast<ReadAheadRequest*>(events[0].data2);
    EXPECT_EQ(std::get<kReadAheadEventAudioSourceIndex>(request->elements()), source.get());
    EXPECT_EQ(std::get<kReadAheadEventFirstSampleIndex>(request->elements()), 0);
    EXPECT_EQ(std::get<kReadAheadEventLastSampleIndex>(request->elements()), 10);
    for (const Event& event : events)
        readAhead.releaseReadAheadArray(reinterpret_cast<ReadAheadRequest*>(event.data2));
    EXPECT_EQ(readAhead.waitingRequestCount(), 0u);
}

TEST(ReadAhead, TheTickReadsThePreviewedFileFromALittleBeforeWhereItPlays)
{
    MiddlemanRig rig;
    TestSong song(1, &rig.log);
    rig.bind(song);
    auto* file = new RangeSource;
    file->kind = loop::IAudioSource::kKindOneShot; // a file read from disk as it plays
    loop::IAudioSourceRef source(file);
    Ref<AudioSection> section = AudioSection::create(AudioSource::wrap(source).get(), 0.0, 4.0);
    rig.configuration->setPreviewAudioSection(section.get());
    rig.middleMan->readAhead()->setHostHandlesReadRequests(true);
    rig.events();

    rig.engine().previewPlaying.store(true);
    rig.engine().playheadSeconds.store(3.0);
    rig.configuration->setPreviewTransportOffset(1.0, 0.5);
    rig.tick(0.0);
    rig.engine().previewPlaying.store(false);
    const std::vector<Event> events = rig.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].subtype, kMiddlemanReadAheadEvent);
    const auto* request = reinterpret_cast<ReadAheadRequest*>(events[0].data2);
    // 2.5 s into the file, from a little before (in interleaved stereo samples), for two seconds.
    EXPECT_EQ(request->firstSample(), 2 * 44100 * 5 / 2 - 44100 / 4);
    EXPECT_EQ(request->lastSample(), request->firstSample() + 2 * 44100 * 2);
    rig.middleMan->readAhead()->releaseReadAheadArray(const_cast<ReadAheadRequest*>(request));
}

} // namespace
} // namespace middlemantest
