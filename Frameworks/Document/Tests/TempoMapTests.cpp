/*
 * Checks how CTempoMap turns envelope points into a table of steps, each with a beat, a constant
 * tempo and the seconds elapsed when it begins, and how conversions and tempo queries read that
 * table. Appending, adding, replacing and removing points rebuild the table at once, unless
 * updating is suspended; moving a point leaves it as it was until updateMap is called. An empty
 * table makes the conversions throw, while tempo queries return 0. Further tests feed in tempos
 * and positions that could break the arithmetic and compare the conversions with a plain sum over
 * the steps.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "Document/CTempoMap.h"
#include "Document/Tests/SongFixture.h"
#include "Plinthe/Support/LoopConstants.h"
#include "Zeltrix/CException.h"

using loop::CEnvelopePoint;
using loop::CSequencedObjectRef;
using loop::CTempoMap;
using loop::CTempoMapRef;

namespace {

// One expected row of the table. The tempo holds from beats until the next row, and seconds is the
// time at which the row begins.
struct Step {
    double beats;
    float tempo;
    double seconds;
};

// Beats and tempos must match exactly; seconds are sums of divisions and get a small tolerance.
// The size assertion leaves this helper, not the calling test, before an index could run past the
// shorter table.
void expectSteps(const CTempoMap& map, const std::vector<Step>& expected)
{
    const std::vector<CTempoMap::CTempoStep> steps = map.copyTempoSteps();
    ASSERT_EQ(steps.size(), expected.size());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i].m_beats, expected[i].beats) << "step " << i;
        EXPECT_EQ(steps[i].m_tempo, expected[i].tempo) << "step " << i;
        EXPECT_NEAR(steps[i].m_seconds, expected[i].seconds, 1e-9) << "step " << i;
    }
}

CSequencedObjectRef point(double position, float tempo)
{
    return CSequencedObjectRef(new CEnvelopePoint(position, 0, tempo));
}

} // namespace

TEST(TempoMap, StepTablesOfTheDocumentedExamples)
{
    struct Case {
        std::vector<std::pair<double, float>> points;
        std::vector<Step> steps;
    };
    // Steps lie on whole beats. Between 120 at beat 0 and 140 at beat 4 the tempo climbs 5 per
    // beat, and each beat lasts 60 / tempo: 60/120 = 0.5, then 60/125 = 0.48, so beat 2 begins at
    // 0.98. With the end at 2.5 the slope is 4 per beat, and the final 130 waits for beat 3. Of
    // two points at beat 8 the later one wins. A single point at beat 3 governs from beat 0, and a
    // flat stretch needs no step for each beat.
    const std::vector<Case> cases {
        { { { 0, 120 }, { 4, 140 } },
            { { 0, 120, 0 }, { 1, 125, 0.5 }, { 2, 130, 0.98 }, { 3, 135, 0.98 + 60.0 / 130 },
                { 4, 140, 0.98 + 60.0 / 130 + 60.0 / 135 } } },
        { { { 0, 120 }, { 2.5, 130 } },
            { { 0, 120, 0 }, { 1, 124, 0.5 }, { 2, 128, 0.5 + 60.0 / 124 },
                { 3, 130, 0.5 + 60.0 / 124 + 60.0 / 128 } } },
        { { { 0, 120 }, { 8, 120 }, { 8, 140 } }, { { 0, 120, 0 }, { 8, 140, 4 } } },
        { { { 3, 100 } }, { { 0, 100, 0 } } },
        { { { 0, 120 }, { 4.5, 120 } }, { { 0, 120, 0 }, { 4, 120, 2 }, { 5, 120, 2.5 } } },
        // A jump at a position that is not whole lands on the next whole beat.
        { { { 0, 120 }, { 2.5, 120 }, { 2.5, 90 } }, { { 0, 120, 0 }, { 2, 120, 1 }, { 3, 90, 1.5 } } },
    };
    for (const Case& c : cases) {
        CTempoMapRef map(new CTempoMap());
        for (const auto& [position, tempo] : c.points)
            map->appendObject(point(position, tempo));
        expectSteps(*map, c.steps);
    }
    // These two lines check the sums written in the cases above against decimal figures, not the
    // map itself.
    EXPECT_NEAR(0.98 + 60.0 / 130, 1.44153846, 1e-8);
    EXPECT_NEAR(0.5 + 60.0 / 124 + 60.0 / 128, 1.45262097, 1e-8);
}

TEST(TempoMap, Conversions)
{
    const CTempoMapRef jump = testsong::makeTempoMap({ { 0, 120 }, { 8, 120 }, { 8, 140 } });
    // Eight beats at 120 take 4 seconds and two more at 140 take 120/140 = 0.857142857.
    EXPECT_NEAR(jump->beatsToSeconds(10), 4.857142857142857, 1e-12);
    EXPECT_NEAR(jump->secondsToBeats(4.857142857142857), 10, 1e-9);
    // A jump belongs to the new tempo from its own beat on; just before it the old one still
    // holds.
    EXPECT_EQ(jump->tempoAtBeat(7.99), 120.0f);
    EXPECT_EQ(jump->tempoAtBeat(8), 140.0f);

    const CTempoMapRef single = testsong::makeTempoMap({ { 3, 100 } });
    // Beat 2 lies before the first point, yet that point's tempo applies: 2 * 60 / 100 = 1.2.
    EXPECT_NEAR(single->beatsToSeconds(2), 1.2, 1e-12);

    const CTempoMapRef constant = testsong::makeTempoMap({ { 0, 120 } });
    // The first argument is the length and the second the position: 2 beats at 120 bpm last 1
    // second, while 4 would last 2.
    EXPECT_EQ(constant->beatsToSecondsAtPosition(2, 4), 1.0);
    EXPECT_EQ(constant->secondsToBeatsAtPosition(1, 4), 2.0);
    // Times before the start are held at 0, not extended backwards, and there is no tempo there.
    EXPECT_EQ(constant->beatsToSeconds(-3), 0.0);
    EXPECT_EQ(constant->secondsToBeats(-1), 0.0);
    EXPECT_EQ(constant->secondsToBeats(-0.5), 0.0);
    EXPECT_EQ(constant->tempoAtBeat(-1), 0.0f);
}

TEST(TempoMap, AnEmptyTableRefusesConversions)
{
    const CTempoMapRef map = testsong::makeTempoMap({ { 0, 120 } });
    // Removing the points empties the table without a call to updateMap.
    map->removeAllObjects();
    EXPECT_TRUE(map->copyTempoSteps().empty());
    // The unary plus turns each captureless lambda into a function pointer. Without it each lambda
    // would have its own type and the list could not be formed.
    for (const auto& convert :
        { +[](const CTempoMap& m) { m.beatsToSeconds(1); }, +[](const CTempoMap& m) { m.secondsToBeats(1); },
            +[](const CTempoMap& m) { m.beatsToSecondsAtPosition(1, 1); },
            +[](const CTempoMap& m) { m.secondsToBeatsAtPosition(1, 1); } }) {
        try {
            convert(*map);
            ADD_FAILURE() << "expected an exception";
        } catch (const zeltrix::CParamException& error) {
            EXPECT_STREQ(error.what(), "Number of tempo steps is less than 1.");
        }
    }
    EXPECT_EQ(map->tempoAtBeat(1), 0.0f);
    EXPECT_EQ(map->tempoEventAtBeat(1), 0.0f);
}

TEST(TempoMap, TempoEventsReportStepsAndOnceTheTempoAfterARebuild)
{
    const CTempoMapRef map = testsong::makeTempoMap({ { 0, 120 }, { 4, 140 } });
    // The query remembers what it last reported, so the order of these calls matters. The first
    // one reports the tempo in force even between steps; after that 0 means nothing new, until the
    // step at beat 2 is reached.
    EXPECT_EQ(map->tempoEventAtBeat(0.5), 120.0f);
    EXPECT_EQ(map->tempoEventAtBeat(0.5), 0.0f);
    EXPECT_EQ(map->tempoEventAtBeat(2), 130.0f);
    EXPECT_EQ(map->tempoEventAtBeat(2.5), 0.0f);
    // A rebuild makes the current tempo news once more, even though the points have not changed.
    map->updateMap();
    EXPECT_EQ(map->tempoEventAtBeat(2.5), 130.0f);
}

TEST(TempoMap, SuspendingAndMovingLeaveTheTableUntilUpdateMap)
{
    const CTempoMapRef map = testsong::makeTempoMap({ { 0, 120 } });
    map->setSuspendUpdatingMap(true);
    map->addObject(point(4, 120));
    expectSteps(*map, { { 0, 120, 0 } });
    // Lifting the suspension does not catch up on edits made meanwhile; the new point shows after
    // updateMap.
    map->setSuspendUpdatingMap(false);
    expectSteps(*map, { { 0, 120, 0 } });
    map->updateMap();
    expectSteps(*map, { { 0, 120, 0 }, { 4, 120, 2 } });

    // Moving differs from the other edits: updating is not suspended here, yet the table still has
    // its step at beat 4. After the rebuild the step is at beat 6, which is 6 * 60 / 120 = 3
    // seconds in.
    map->moveObject(map->getObjectAtIndex(1), 6);
    expectSteps(*map, { { 0, 120, 0 }, { 4, 120, 2 } });
    map->updateMap();
    expectSteps(*map, { { 0, 120, 0 }, { 6, 120, 3 } });

    // Replacing and removing take effect at once, with no updateMap in between.
    map->replaceObjectAtIndex(1, point(6, 60));
    EXPECT_EQ(map->tempoAtBeat(6), 60.0f);
    map->removeObjectAtIndex(1);
    expectSteps(*map, { { 0, 120, 0 } });
}

TEST(TempoMap, DumpFormat)
{
    const CTempoMapRef map = testsong::makeTempoMap({ { 0, 120 }, { 2, 130 } });
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    map->dumpTempoMap("song", file);
    // The stream was just written to, and C requires a repositioning call before the same stream
    // may be read.
    std::rewind(file);
    std::string text;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, file))
        text += buffer;
    std::fclose(file);
    // The format is fixed to the character: four dashes before the name and three after it, four
    // decimals for beats and eight for the rest, and an empty line at the end.
    EXPECT_EQ(text,
        "---- song ---\n"
        "0. beats = 0.0000, tempo = 120.00000000, seconds = 0.00000000\n"
        "1. beats = 1.0000, tempo = 125.00000000, seconds = 0.50000000\n"
        "2. beats = 2.0000, tempo = 130.00000000, seconds = 0.98000000\n"
        "\n");
}

TEST(TempoMap, TemposThatCannotBeDividedByAreHeldInRange)
{
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::vector<std::pair<double, float>> points;
        std::vector<Step> steps;
    };
    const float low = loop::kMinimumTempo;
    // Zero and negative tempos are raised to the minimum, so two beats at -50 last 2 * 60 / low =
    // 120 / low seconds. A NaN tempo cannot be raised to a sensible value; its point is skipped,
    // and when it is the sole point the table stays empty.
    const std::vector<Case> cases {
        { { { 0, 0 } }, { { 0, low, 0 } } },
        { { { 0, -50 }, { 2, -50 } }, { { 0, low, 0 }, { 2, low, 120.0 / low } } },
        // A point without a tempo is left out.
        { { { 0, 120 }, { 2, kNaN }, { 4, 120 } }, { { 0, 120, 0 }, { 4, 120, 2 } } },
        { { { 0, kNaN } }, {} },
    };
    for (const Case& c : cases) {
        CTempoMapRef map(new CTempoMap());
        for (const auto& [position, tempo] : c.points)
            map->appendObject(point(position, tempo));
        expectSteps(*map, c.steps);
        // An empty table makes conversions throw, so they are tried just where steps exist. A zero
        // tempo that slipped through would show up as an infinite number of seconds.
        if (!c.steps.empty()) {
            EXPECT_TRUE(std::isfinite(map->beatsToSeconds(100)));
            EXPECT_TRUE(std::isfinite(map->secondsToBeats(100)));
        }
    }
}

TEST(TempoMap, RampsStayInsideTheTempoLimits)
{
    // Down to the floor and up to the ceiling: single-precision steps must not overshoot.
    for (const float end : { 0.0f, 5000.0f }) {
        const CTempoMapRef map = testsong::makeTempoMap({ { 0, 120 }, { 27, end } });
        // The steps in between are computed, not copied from a point, so each one is checked and
        // not just the two ends.
        for (const CTempoMap::CTempoStep& step : map->copyTempoSteps()) {
            EXPECT_GE(step.m_tempo, loop::kMinimumTempo);
            EXPECT_LE(step.m_tempo, loop::kMaximumTempo);
        }
    }
}

TEST(TempoMap, HugeAndNonFinitePositionsKeepTheTableBounded)
{
    CTempoMapRef map(new CTempoMap());
    map->appendObject(point(0, 100));
    // A ramp takes a step on each whole beat, so an unlimited position would ask for about 1e15 of
    // them. Positions are capped, and the + 1 below accounts for the step at beat 0.
    map->appendObject(point(1e15, 200));
    const std::size_t steps = map->copyTempoSteps().size();
    EXPECT_LE(steps, static_cast<std::size_t>(CTempoMap::kMaximumPosition) + 1);
    EXPECT_TRUE(std::isfinite(map->beatsToSeconds(1e9)));

    CTempoMapRef odd(new CTempoMap());
    odd->appendObject(point(0, 120));
    // A NaN position cannot be ordered against the others and an infinite one cannot be stepped
    // towards. The test leaves the resulting tempos open and asks for a usable table.
    odd->appendObject(point(std::numeric_limits<double>::quiet_NaN(), 90));
    odd->appendObject(point(-std::numeric_limits<double>::infinity(), 90));
    odd->appendObject(point(std::numeric_limits<double>::infinity(), 120));
    EXPECT_GE(odd->copyTempoSteps().size(), 1u);
    // Seconds never run backwards as beats grow.
    double previous = -1.0;
    for (double beats = 0; beats < 20; beats += 0.5) {
        const double seconds = odd->beatsToSeconds(beats);
        EXPECT_GE(seconds, previous);
        previous = seconds;
    }
}

TEST(TempoMap, HoldsEnvelopePointsOnly)
{
    const CTempoMapRef map = testsong::makeTempoMap({ { 0, 120 } });
    EXPECT_THROW(map->appendObject(CSequencedObjectRef(new loop::CSequencedObject(1, 0))), zeltrix::CParamException);
    EXPECT_THROW(
        map->replaceObjectAtIndex(0, CSequencedObjectRef(new loop::CSequencedObject(1, 0))), zeltrix::CParamException);
    // Neither refused call has changed the list: nothing was appended, and the replacement did not
    // take out the old point first.
    EXPECT_EQ(map->getNumberOfObjects(), 1u);
    EXPECT_EQ(map->getMinimumValue(), loop::kMinimumTempo);
    EXPECT_EQ(map->getMaximumValue(), loop::kMaximumTempo);
}

// Points added at once, as reading a song adds them, build the table the same points added one by one
// build; a point of another kind among them is refused, and the map still rebuilds after each edit.
TEST(TempoMap, PointsAddedAtOnceBuildTheTableOfPointsAddedOneByOne)
{
    // The points are out of order on purpose, with two at 4.5. Both ways of adding must sort them
    // alike and keep 60 after 150, because the later of two points at one position sets the tempo
    // from there on.
    const std::vector<std::pair<double, float>> points
        = { { 8, 90 }, { 0, 120 }, { 4.5, 150 }, { 4.5, 60 }, { 12, 90 }, { 2, 120 }, { 20.25, 200 } };
    const CTempoMapRef oneByOne(new CTempoMap());
    const CTempoMapRef atOnce(new CTempoMap());
    std::vector<CSequencedObjectRef> batch;
    for (const auto& [position, tempo] : points) {
        oneByOne->addObject(point(position, tempo));
        batch.push_back(point(position, tempo));
    }
    atOnce->addObjects(batch);
    const auto expected = oneByOne->copyTempoSteps();
    const auto steps = atOnce->copyTempoSteps();
    ASSERT_EQ(steps.size(), expected.size());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i].m_beats, expected[i].m_beats) << i;
        EXPECT_EQ(steps[i].m_tempo, expected[i].m_tempo) << i;
        // Exact equality is asked even for seconds, since equal points in equal order go through
        // the same arithmetic.
        EXPECT_EQ(steps[i].m_seconds, expected[i].m_seconds) << i;
    }

    // The first point of the batch is accepted and the second refused, so the exception leaves the
    // map partly extended. The checks that follow pin down that state.
    EXPECT_THROW(atOnce->addObjects({ point(30, 60), CSequencedObjectRef(new loop::CSequencedObject(31, 0)) }),
        zeltrix::CParamException);
    // A suspension left on by the exception would make later edits silently miss the table.
    EXPECT_FALSE(atOnce->getSuspendUpdatingMap());
    // Before the batch the last point was 200 bpm at beat 20.25, so an answer of 200 here would
    // mean the table was not rebuilt after the exception.
    EXPECT_NEAR(atOnce->tempoAtBeat(31), 60.0f, 1e-3) << "the table holds the point added before the refused one";
    atOnce->appendObject(point(40, 100));
    EXPECT_EQ(atOnce->tempoAtBeat(41), 100.0f) << "the map rebuilds after an edit again";
}

// The table against a direct sum over the same steps: each conversion is a
// sum of constant-tempo pieces, and the two directions invert each other.
TEST(TempoMap, ConversionsAgreeWithANaiveSumAndInvertEachOther)
{
    // One map combines a ramp, a jump at beat 6, a flat stretch ending between two beats, and a
    // second ramp. The loop runs to beat 30 so that the open stretch after the last point is
    // covered too.
    const CTempoMapRef map = testsong::makeTempoMap({ { 0, 90 }, { 6, 150 }, { 6, 80 }, { 13.25, 80 }, { 20, 200 } });
    const std::vector<CTempoMap::CTempoStep> steps = map->copyTempoSteps();
    for (double beats = 0; beats <= 30; beats += 0.25) {
        double seconds = 0;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            // A step ends where the next begins; the last has no end and reaches to the beat asked
            // for.
            const double end = i + 1 < steps.size() ? steps[i + 1].m_beats : beats;
            if (steps[i].m_beats >= beats)
                break;
            // The step containing the beat counts in part. For beat 1.5 that is one beat at 90 and
            // half a beat at 100: 60/90 + 0.5 * 60/100 = 0.9667 seconds.
            seconds += (std::min(end, beats) - steps[i].m_beats) * 60.0 / steps[i].m_tempo;
        }
        EXPECT_NEAR(map->beatsToSeconds(beats), seconds, 1e-9) << beats;
        EXPECT_NEAR(map->secondsToBeats(map->beatsToSeconds(beats)), beats, 1e-9) << beats;
    }
}
