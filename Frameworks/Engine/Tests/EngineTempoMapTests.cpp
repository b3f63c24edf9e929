/*
 * Checks a map from beats to tempos that converts between beats and sample positions, comparing
 * both the numbers and the exception texts given for bad input. The fixture hands each test a
 * fresh, empty map, so a test sets a tempo at beat 0 before it converts, unless the refusal itself
 * is its subject. The last two tests cover the playhead read, which answers from cached beats
 * while another thread holds the tempo lock, and which must not allocate while a second thread
 * edits the map.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <thread>

#include "Engine/CEngineTempoMap.h"
#include "TestSupport/AllocationCounter.h"
#include "Zeltrix/CException.h"

namespace {

using loop::CEngineTempoMap;
constexpr double kRate = 44100.0;

// The failure is recorded inside the try block, right after the call, so a call that returns
// normally fails the test. An exception of another type is not caught here and ends the test
// through the framework.
void expectParamError(const std::function<void()>& call, const std::string& message)
{
    try {
        call();
        ADD_FAILURE() << "no exception, expected: " << message;
    } catch (const zeltrix::CParamException& e) {
        EXPECT_EQ(e.getMessage(), message);
    }
}

class EngineTempoMap : public ::testing::Test {
protected:
    // {0 -> 120, 8 -> 60}
    void makeTwoSegments()
    {
        map.setTempoChange(120.0f);
        map.setTempoChangeAtBeat(60.0f, 8.0);
    }
    CEngineTempoMap map;
};

TEST_F(EngineTempoMap, ConvertsThroughEachSegmentAtItsOwnTempo)
{
    makeTwoSegments();
    struct Case {
        double beats;
        double samples;
    };
    // At 120 beats per minute and 44100 Hz a beat lasts 22050 samples, so beat 8 falls at 176400.
    // The two beats after it run at 60 and last 44100 samples apiece, which puts beat 10 at
    // 264600, six seconds in.
    const Case exact[] = { { 0.0, 0.0 }, { 4.0, 88200.0 }, { 8.0, 176400.0 }, { 10.0, 6 * 44100.0 } };
    for (const Case& c : exact) {
        SCOPED_TRACE(c.beats);
        EXPECT_DOUBLE_EQ(map.beatsToSamplesWithTempoMap(c.beats, kRate), c.samples);
        EXPECT_DOUBLE_EQ(map.samplesToBeatsWithTempoMap(c.samples, kRate), c.beats);
    }
    // Inside the first segment, reached by interpolation after the whole segment overshoots.
    EXPECT_NEAR(map.samplesToBeatsWithTempoMap(100000.0, kRate), 100000.0 / 44100.0 * 2.0, 1e-12);
    EXPECT_NEAR(map.samplesToBeatsWithTempoMap(100000.0, kRate), 4.5351, 1e-4);
    // The rate is the caller's: the export rate in manual pull.
    EXPECT_DOUBLE_EQ(map.beatsToSamplesWithTempoMap(10.0, 48000.0), 6 * 48000.0);
}

TEST_F(EngineTempoMap, RoundTripsStayOnTheBeat)
{
    map.setTempoChange(97.0f);
    map.setTempoChangeAtBeat(133.5f, 3.25);
    map.setTempoChangeAtBeat(61.0f, 17.0);
    // The step of 0.37 lands on both sides of the changes at 3.25 and 17. The second check asks
    // that samples strictly grow with beats, as a round trip could not tell two beats apart that
    // shared a sample position.
    for (double beat = 0.0; beat < 40.0; beat += 0.37) {
        const double samples = map.beatsToSamplesWithTempoMap(beat, kRate);
        EXPECT_NEAR(map.samplesToBeatsWithTempoMap(samples, kRate), beat, 1e-6);
        EXPECT_GT(map.beatsToSamplesWithTempoMap(beat + 0.01, kRate), samples);
    }
}

TEST_F(EngineTempoMap, ChangesAtAnExistingBeat)
{
    map.setTempoChange(120.0f);
    map.setTempoChangeAtBeat(90.0f, 16.0);
    EXPECT_FALSE(map.getTempoIsConstant());

    // Repeating a change leaves the map equal, and another tempo at the same beat overwrites the
    // entry instead of adding a second one.
    map.setTempoChangeAtBeat(90.0f, 16.0);
    EXPECT_EQ(map.entries(), (std::map<double, float> { { 0.0, 120.0f }, { 16.0, 90.0f } }));
    map.setTempoChangeAtBeat(80.0f, 16.0);
    EXPECT_EQ(map.entries(), (std::map<double, float> { { 0.0, 120.0f }, { 16.0, 80.0f } }));

    // A change at beat 0 restarts the map.
    map.setTempoChange(100.0f);
    EXPECT_EQ(map.entries(), (std::map<double, float> { { 0.0, 100.0f } }));
    EXPECT_TRUE(map.getTempoIsConstant());
}

TEST_F(EngineTempoMap, EmptyOrBadlyStartedMapsAndBadArguments)
{
    // An empty map does not count as constant, while a single entry does, even one at beat 4. The
    // two conversions also differ on an empty map: samples to beats answers 0, beats to samples
    // throws.
    EXPECT_FALSE(map.getTempoIsConstant());
    EXPECT_EQ(map.samplesToBeatsWithTempoMap(0.0, kRate), 0.0);
    EXPECT_EQ(map.samplesToBeatsWithTempoMap(5000.0, kRate), 0.0);
    expectParamError([&] { map.beatsToSamplesWithTempoMap(1.0, kRate); },
        "CEngine::beatsToSamplesWithTempoMap engine tempo map is empty.");

    // The first change a map gets may be at a later beat; conversions refuse such a map.
    map.setTempoChangeAtBeat(120.0f, 4.0);
    EXPECT_TRUE(map.getTempoIsConstant());
    expectParamError([&] { map.beatsToSamplesWithTempoMap(5.0, kRate); },
        "CEngine::beatsToSamplesWithTempoMap first element of map is at a non-zero beat: 4.000000");
    expectParamError([&] { map.samplesToBeatsWithTempoMap(5.0, kRate); },
        "CEngine::samplesToBeatsWithTempoMap first element of map is at a non-zero beat: 4.000000");

    // No entry exists at beat 0 yet, so this one joins the entry at beat 4, as the last check of
    // the test shows. Only a change over an existing beat 0 entry drops the later ones.
    map.setTempoChange(120.0f);
    EXPECT_EQ(map.beatsToSamplesWithTempoMap(0.0, kRate), 0.0);
    EXPECT_EQ(map.samplesToBeatsWithTempoMap(0.0, kRate), 0.0);
    expectParamError([&] { map.beatsToSamplesWithTempoMap(-1.0, kRate); },
        "CEngine::beatsToSamplesWithTempoMap given beat is negative: -1.000000");
    expectParamError([&] { map.samplesToBeatsWithTempoMap(-2.0, kRate); },
        "CEngine::samplesToBeatsWithTempoMap given sample is negative: -2.000000");

    // NaN compares false with everything, so a check for negative values alone would let it
    // through; infinity passes such a check too. Both must be refused as a beat, a sample and a
    // rate.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (double bad : { nan, inf }) {
        EXPECT_THROW(map.beatsToSamplesWithTempoMap(bad, kRate), zeltrix::CParamException);
        EXPECT_THROW(map.samplesToBeatsWithTempoMap(bad, kRate), zeltrix::CParamException);
        EXPECT_THROW(map.setTempoChangeAtBeat(120.0f, bad), zeltrix::CParamException);
        EXPECT_THROW(map.beatsToSamplesWithTempoMap(1.0, bad), zeltrix::CParamException);
    }
    for (float badTempo :
        { 0.0f, -60.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
        EXPECT_THROW(map.setTempoChangeAtBeat(badTempo, 2.0), zeltrix::CParamException);
    EXPECT_THROW(map.setTempoChangeAtBeat(100.0f, -1.0), zeltrix::CParamException);
    EXPECT_THROW(map.beatsToSamplesWithTempoMap(1.0, 0.0), zeltrix::CParamException);
    // Refused changes leave the map as it was.
    EXPECT_EQ(map.entries(), (std::map<double, float> { { 0.0, 120.0f }, { 4.0, 120.0f } }));
}

TEST_F(EngineTempoMap, PlayheadReadFallsBackAndNeverWaits)
{
    makeTwoSegments();
    EXPECT_EQ(map.playheadBeats(0.0, kRate), 0.0);
    EXPECT_EQ(map.playheadBeats(-5.0, kRate), 0.0);
    // This read also stores 4.0 as the cached beats, which the locked read below must return.
    EXPECT_DOUBLE_EQ(map.playheadBeats(88200.0, kRate), 4.0);

    // Another thread holds the tempo lock: the cached beats answer at once.
    std::atomic<bool> held { false };
    std::atomic<bool> release { false };
    std::thread writer([&] {
        map.tempoLock().lockWithBlocking();
        held = true;
        while (!release)
            std::this_thread::yield();
        map.tempoLock().unlock();
    });
    // The read below has to happen while the lock is held, so wait for the writer to say so. The
    // writer keeps the lock until release is set, which comes after that read; a read that waited
    // for the lock would hang the test.
    while (!held)
        std::this_thread::yield();
    // Sample 176400 is beat 8, so an answer of 4 shows that the cache was used and not the map.
    EXPECT_DOUBLE_EQ(map.playheadBeats(176400.0, kRate), 4.0);
    release = true;
    writer.join();
    EXPECT_DOUBLE_EQ(map.playheadBeats(176400.0, kRate), 8.0);

    // A map that cannot convert, or a useless time, keeps the last answer.
    map.clear();
    map.setTempoChangeAtBeat(120.0f, 2.0);
    EXPECT_DOUBLE_EQ(map.playheadBeats(1000.0, kRate), 8.0);
    EXPECT_DOUBLE_EQ(map.playheadBeats(std::numeric_limits<double>::infinity(), kRate), 8.0);
    // A time of zero is an answer of its own, not a fallback: it gives 0 although this map cannot
    // convert, and it resets the cached beats from 8 to 0.
    EXPECT_EQ(map.playheadBeats(0.0, kRate), 0.0);
    EXPECT_EQ(map.cachedPlayheadBeats(), 0.0);
}

TEST_F(EngineTempoMap, PlayheadPollingRacesTempoWritersSafely)
{
    map.setTempoChange(120.0f);
    std::atomic<bool> done { false };
    std::atomic<std::uint64_t> allocations { 0 };
    std::thread poller([&] {
        testsupport::RealtimeThreadScope realtime;
        // Allocations are counted as a difference from this point, so what earlier tests left in
        // the counter does not matter.
        const std::uint64_t before = testsupport::realtimeAllocationCount();
        double sample = 1.0;
        while (!done) {
            const double beats = map.playheadBeats(sample, kRate);
            EXPECT_TRUE(std::isfinite(beats));
            EXPECT_GE(beats, 0.0);
            sample += 512.0;
        }
        allocations = testsupport::realtimeAllocationCount() - before;
    });
    for (int i = 0; i < 2000; ++i) {
        // Tempos run from 60 to 159 and beats from 1 to 32, so these edits leave beat 0 alone and
        // the map stays convertible. Every 97th step sets beat 0 again, which shrinks the map to
        // one entry while the poller may be reading.
        map.setTempoChangeAtBeat(static_cast<float>(60 + i % 100), static_cast<double>(i % 32 + 1));
        if (i % 97 == 0)
            map.setTempoChange(static_cast<float>(90 + i % 50));
    }
    done = true;
    poller.join();
    EXPECT_EQ(allocations.load(), 0u);
}

} // namespace
