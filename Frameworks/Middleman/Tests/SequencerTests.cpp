// The sequencer's tick, preroll and loop handling, and the calls its buffering
// steps make, checked against the recording engine with ticks driven by hand.
#include <gtest/gtest.h>

#include <cmath>

#include "Document/Envelope.h"
#include "Document/EnvelopePoint.h"
#include "Document/LoopParameter.h"
#include "Document/LoopParameterList.h"
#include "Document/RowInstance.h"
#include "Document/VideoSection.h"
#include "Middleman/MiddlemanReadAhead.h"
#include "Middleman/MiddlemanThread.h"
#include "Middleman/Tests/MiddlemanRig.h"
#include "Middleman/Tests/PlaybackSong.h"
#include "Plinthe/Support/GainUtilities.h"
#include "Plinthe/Support/KeyUtilities.h"

namespace middlemantest {
namespace {

// Playback tests bind a small song to a rig, start the transport at a beat and move the playhead
// by ticks, then compare the logged engine calls, as text and in order, with the expected ones.
// Starting buffers one beat ahead. A later tick buffers from the last buffered beat to about 150
// ms of music past the playhead, 0.3 beat at 120 BPM, so what a tick sends depends on the ticks
// before it. Taking calls from the log removes them, so a take before a step limits the next check
// to that step. The beat after @ is on the timeline, which keeps counting through loops, while off
// counts inside the section. Numbers in expected texts come from the formatter below.
std::string text(double value) { return formatNumber(value); }

// Prefixes that select calls from the log. They also match the cues and stops of the preview and
// movie tracks, so an exact comparison shows that those stayed silent too.
const std::vector<std::string> kCues { "cue", "stop" };

// Builds the five parameter calls a row sends when it starts playing, each with the value 0. The
// order of the names matters, because the results are compared as ordered lists.
std::vector<std::string> headerParameters(const std::string& track, double beat)
{
    std::vector<std::string> calls;
    for (const char* parameter : { "vol", "pan", "solo", "mute", "bypass" })
        calls.push_back("at " + text(beat) + " " + track + "." + parameter + " 0");
    return calls;
}

// Replaces the envelope's points, so that points it already held cannot affect the result. The
// tuples give position, value, curve, while create takes the curve before the value.
void setPoints(Envelope* envelope, const std::vector<std::tuple<double, float, std::uint8_t>>& points)
{
    envelope->removeAllObjects();
    for (const auto& [position, value, curve] : points) {
        Ref<EnvelopePoint> point = EnvelopePoint::create(position, curve, value);
        envelope->addObject(point.get());
    }
}

// Runs work on the sequencer thread, as its own messages do.
void onSequencer(MiddlemanRig& rig, const std::function<void()>& work)
{
    // Waits until the work has run, so callers may capture locals by reference. A failed ASSERT
    // returns from this helper only; the calling test goes on.
    ASSERT_TRUE(rig.middleMan->thread()->runLoop()->postAndWait(work));
}

TEST(SequencerPreroll, ResetsTheEngineAndCuesTheFirstBeatOfEveryRow)
{
    MiddlemanRig rig;
    // The song writes to the rig's log, so the rig is declared first and outlives the song.
    TestSong song(3, &rig.log);
    song.addSection(0, "A", 0.0, 4.0);
    song.addSection(1, "B", 2.0, 4.0);
    rig.bind(song);
    rig.take();
    rig.startTransportAt(0.0);

    // The tempo is sent twice: once for the start position and once by the first slice. The two
    // can differ, as the test of the first slice after a preroll shows.
    std::vector<std::string> expected { "reset", "tempo 120 @0", "tempo 120 @0", "at 0 master.gain 0" };
    for (const char* track : { "t0", "t1", "t2" }) {
        expected.push_back(std::string("at 0 ") + track + ".vol 0");
        expected.push_back(std::string("at 0 ") + track + ".pan 0");
    }
    // A starting row sends its header parameters before its own cue or stop, row by row. This
    // comes on top of the volume and pan already sent for every track.
    const auto withHeader = [&](const std::string& track, const std::string& cue) {
        for (const std::string& call : headerParameters(track, 0.0))
            expected.push_back(call);
        expected.push_back(cue);
    };
    withHeader("t0", "cue t0 A @0 off=0 sec=0 once=0 pitch=1 speed=1");
    // B starts at beat 2, beyond the one beat the preroll covers, so its row gets a stop at the
    // start beat, just like the row that has no section.
    withHeader("t1", "stop t1 @0");
    withHeader("t2", "stop t2 @0");
    // The timeline may start only after the first beat's calls have all been sent, so this entry
    // must come last.
    expected.push_back("timeline start");
    EXPECT_EQ(rig.take({ "reset", "tempo", "at", "cue", "stop", "timeline" }), expected);
    EXPECT_EQ(rig.sequencer().bufferedUpTo(), 1.0);

    // Nothing is due before the buffered beat; then each section as its slice reaches it.
    rig.tick(0.5);
    EXPECT_TRUE(rig.take().empty());
    rig.tick(0.9);
    // The tick at 0.9 buffered 1.0 to 1.2, and this one buffers 1.2 to 2.2, which holds B's start
    // at 2. In the same way the tick at 3.9 reaches A's end at 4, and the one at 5.9 reaches B's
    // end at 6.
    rig.tick(1.9);
    EXPECT_EQ(rig.take(kCues), (std::vector<std::string> { "cue t1 B @2 off=0 sec=0 once=0 pitch=1 speed=1" }));
    rig.tick(3.9);
    EXPECT_EQ(rig.take(kCues), (std::vector<std::string> { "stop t0 @4" }));
    rig.tick(5.9);
    EXPECT_EQ(rig.take(kCues), (std::vector<std::string> { "stop t1 @6" }));
    EXPECT_EQ(rig.sequencer().bufferedUpTo(), 6.2);
}

TEST(SequencerPreroll, RoundsItsStartToAThousandthOfABeat)
{
    struct Case {
        double asked, start;
    };
    // 0.0734 gives 0 and not 0.073, while 0.1 is kept, so a start very close to the beginning
    // counts as the beginning. Negative starts also become 0.
    for (const Case c : { Case { 0.0734, 0.0 }, Case { 7.12345, 7.123 }, Case { -3.0, 0.0 }, Case { 0.1, 0.1 } }) {
        SCOPED_TRACE(c.asked);
        MiddlemanRig rig;
        TestSong song(1, &rig.log);
        song.addSection(0, "A", 0.0, 16.0);
        rig.bind(song);
        rig.startTransportAt(c.asked);
        EXPECT_DOUBLE_EQ(rig.sequencer().startedAt(), c.start);
        EXPECT_DOUBLE_EQ(rig.sequencer().bufferedUpTo(), c.start + 1.0);
    }
}

TEST(SequencerTick, LooksAheadByTheTempoAndIdlesBelowATenthOfABeat)
{
    for (const float tempo : { 120.0f, 60.0f }) {
        SCOPED_TRACE(tempo);
        MiddlemanRig rig;
        TestSong song(1, &rig.log);
        song.addSection(0, "A", 0.0, 16.0);
        song.setTempoPoints({ { 0.0, tempo } });
        rig.bind(song);
        rig.startTransportAt(0.0);
        const double readAhead = rig.middleMan->readAhead()->tickedUpTo();
        rig.tick(0.05);
        EXPECT_EQ(rig.middleMan->readAhead()->tickedUpTo(), readAhead) << "no read-ahead below a tenth of a beat";
        rig.tick(2.0);
        // The look-ahead is 0.15 s, and tempo / 60 * 0.15 is tempo * 0.0025: 0.3 beat at 120 BPM
        // and 0.15 beat at 60 BPM.
        EXPECT_DOUBLE_EQ(rig.sequencer().bufferedUpTo(), 2.0 + tempo * 0.0025);
    }
}

// 150 ms of music ahead across a tempo step up (0.05 beat at 60 BPM, then 0.1 s at 240): as many beats as the
// step brings, where the tempo at the playhead alone would give 0.15 beat, 75 ms. Across a step down, never fewer
// beats than at the tempo at the playhead.
TEST(SequencerTick, LooksAheadByTheTimeAcrossATempoStep)
{
    struct Case {
        float before, after;
        double bufferedTo;
    };
    // In the step down, 0.05 beat at 240 BPM takes 0.0125 s, and the other 0.1375 s at 60 BPM
    // would reach only 4.1375. The look-ahead at the playhead's tempo, 240 * 0.0025 = 0.6 beat, is
    // longer and wins, giving 4.55.
    for (const Case c : { Case { 60.0f, 240.0f, 4.4 }, Case { 240.0f, 60.0f, 3.95 + 0.6 } }) {
        SCOPED_TRACE(c.before);
        MiddlemanRig rig;
        TestSong song(1, &rig.log);
        song.addSection(0, "A", 0.0, 16.0);
        // Two points at the same beat make a step: the tempo holds up to beat 4 and the later
        // point applies from there.
        song.setTempoPoints({ { 0.0, c.before }, { 4.0, c.before }, { 4.0, c.after } });
        rig.bind(song);
        rig.startTransportAt(0.0);
        rig.tick(3.95);
        EXPECT_NEAR(rig.sequencer().bufferedUpTo(), c.bufferedTo, 1e-9);
    }
}

TEST(SequencerLoop, WholePatternLoopFinishesThePassAtItsEndOrJumpsWithThePlayhead)
{
    MiddlemanRig rig;
    TestSong song(1, &rig.log);
    song.addSection(0, "A", 0.0, 8.0);
    song.model->setLoopTransport(true);
    // With looping on, an empty range makes the whole pattern loop, here 8 beats.
    song.model->setLoopRange({ 0.0, 0.0 });
    rig.bind(song);

    // Target 8.3 passes the end by 0.3 beat, less than 0.25 s at 120 BPM.
    rig.startTransportAt(0.0);
    rig.tick(7.2);
    rig.take();
    rig.tick(8.0);
    EXPECT_EQ(rig.sequencer().mainTimelineLoopOffset(), 8.0);
    EXPECT_EQ(rig.sequencer().inAPBLoop(), 1.0);
    EXPECT_EQ(rig.take(kCues), (std::vector<std::string> { "cue t0 A @8 off=0 sec=0 once=0 pitch=1 speed=1" }));
    // The display subtracts the loop offset from the playhead: 8.0 - 8.0 = 0.
    EXPECT_EQ(rig.configuration->getDisplayPlayheadLocation(), 0.0);

    // Target 9 passes it by a whole beat: the new pass starts where the playhead is.
    rig.startTransportAt(0.0);
    rig.tick(7.2);
    rig.take();
    rig.tick(8.7);
    // The offset is the tick's target, 8.7 + 0.3, so the new pass has its beat 0 at timeline beat
    // 9. That beat lies at the very end of what is buffered, so its cue waits for the next tick.
    EXPECT_EQ(rig.sequencer().mainTimelineLoopOffset(), 9.0);
    EXPECT_TRUE(rig.take(kCues).empty());
    rig.tick(9.0);
    EXPECT_EQ(rig.take(kCues), (std::vector<std::string> { "cue t0 A @9 off=0 sec=0 once=0 pitch=1 speed=1" }));
}

TEST(SequencerLoop, LoopRangeWrapsPassByPassAndNeverWhenStartedBehindIt)
{
    MiddlemanRig rig;
    TestSong song(1, &rig.log);
    song.addSection(0, "A", 0.0, 8.0);
    song.model->setLoopTransport(true);
    song.model->setLoopRange({ 4.0, 6.0 });
    rig.bind(song);

    rig.startTransportAt(4.0);
    EXPECT_EQ(rig.sequencer().inAPBLoop(), 1.0);
    rig.tick(5.5);
    rig.take();
    // A late tick whose target passes the end by more than the loop's length.
    rig.tick(8.5);
    // The tick at 5.5 buffered to 5.8, and this one aims for 8.8. It is cut into 5.8 to 6, 6 to 8
    // and 8 to 8.8, and each wrap adds the loop's 2 beats to the offset, giving 4. Both new passes
    // begin 4 beats into the section, which is 2 s at 120 BPM.
    EXPECT_EQ(rig.sequencer().mainTimelineLoopOffset(), 4.0);
    EXPECT_EQ(rig.take(kCues),
        (std::vector<std::string> {
            "cue t0 A @6 off=4 sec=2 once=0 pitch=1 speed=1", "cue t0 A @8 off=4 sec=2 once=0 pitch=1 speed=1" }));
    // With the loop at [8, 16], offset 8 and playhead 15 (song 7), the display stays in the loop.
    EXPECT_EQ(rig.configuration->getDisplayPlayheadLocation(), 8.5 - 4.0);

    song.model->setLoopRange({ 4.0, 8.0 });
    // The section ended at beat 8. It has to be longer for a start at beat 10 to find something to
    // play behind the loop.
    song.model->patternAtIndex(0)->rowInstanceAtIndex(0)->objectAtIndex(0)->setDuration(16.0);
    rig.startTransportAt(10.0);
    // The preroll cues the first beat even though the loop lies behind.
    EXPECT_EQ(rig.take(kCues), (std::vector<std::string> { "cue t0 A @10 off=10 sec=5 once=0 pitch=1 speed=1" }));
    EXPECT_EQ(rig.sequencer().inAPBLoop(), 0.0);
    rig.tick(11.0);
    rig.tick(12.0);
    EXPECT_EQ(rig.sequencer().mainTimelineLoopOffset(), 0.0);
    EXPECT_EQ(rig.sequencer().inAPBLoop(), 0.0);
    // One cue at the start carries the section on. A further cue here would mean that the playhead
    // had been pulled back into the loop.
    EXPECT_TRUE(rig.take(kCues).empty());
}

TEST(SequencerTransport, StopWritesTheTempoAtTheShownPlayheadAndTellsTheHost)
{
    MiddlemanRig rig;
    TestSong song(1, &rig.log);
    song.addSection(0, "A", 0.0, 16.0);
    song.setTempoPoints({ { 0.0, 100.0f }, { 8.0, 100.0f }, { 8.0, 140.0f } });
    rig.bind(song);
    rig.startTransportAt(0.0);
    rig.events();
    // Only the first beat is buffered, where the tempo is 100 BPM. Moving the engine's playhead to
    // 10 makes 140 the right answer only if the stop reads the tempo there.
    rig.engine().playhead.store(10.0);
    rig.middleMan->postSequencerStop();
    // The stop is only posted. An empty task queued behind it and waited for ensures that the stop
    // has been handled before the checks.
    rig.middleMan->thread()->runLoop()->postAndWait({});
    EXPECT_EQ(song.model->masterRow()->parameterValue(6), 140.0f);
    const std::vector<Event> events = rig.events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().subtype, kMiddlemanTransportChangedEvent);
}

TEST(SequencerTempoLink, ScalesValuesByTheTempoRatioWithinTheRange)
{
    MiddlemanRig rig;
    struct Case {
        std::uint32_t unit;
        float minimum, maximum, link, tempo, value, result;
    };
    // In the first row the index runs over 0 to 126 for 60 to 240 BPM, so 120 BPM is index 42 and
    // 150 BPM is 63. Their ratio 1.5 scales the value. In the last row 60 BPM is index 0, which
    // cannot be divided by. For unit 0 the ratio is turned round: 2 * 120 / 60 = 4, limited to 3.
    const Case cases[] = {
        { 22, 0.0f, 126.0f, 120.0f, 150.0f, 42.0f, 63.0f }, // an index over 60..240 BPM: 1.5 times
        { 22, 20.0f, 300.0f, 120.0f, 150.0f, 120.0f, 150.0f }, // a BPM value follows the tempo
        { 0, 0.0f, 10.0f, 120.0f, 240.0f, 2.0f, 1.0f }, // a time halves as the tempo doubles
        { 0, 0.0f, 3.0f, 120.0f, 60.0f, 2.0f, 3.0f }, // limited to the maximum
        { 0, 1.5f, 3.0f, 120.0f, 240.0f, 2.0f, 1.5f }, // and to the minimum
        { 0, 0.0f, 10.0f, 120.0f, 0.0f, 2.0f, 2.0f }, // no tempo: unchanged
        { 22, 0.0f, 126.0f, 60.0f, 150.0f, 42.0f, 42.0f }, // no ratio from the bottom of the index: unchanged
    };
    for (const Case& c : cases) {
        Ref<LoopParameter> parameter = LoopParameter::create(0, "p", c.value, c.minimum, c.maximum, c.unit);
        parameter->setTempoLinked(true);
        parameter->setTempoAtLinkTime(c.link);
        EXPECT_FLOAT_EQ(rig.sequencer().valueWithTempoLink(c.value, parameter.get(), c.tempo), c.result)
            << "unit " << c.unit << " link " << c.link << " tempo " << c.tempo;
    }
}

TEST(SequencerTempo, TempoEventsTakeEffectAtWholeBeatsEvenWhenASliceSpansSeveral)
{
    MiddlemanRig rig;
    TestSong song(1, &rig.log);
    song.addSection(0, "A", 0.0, 16.0);
    song.setTempoPoints({ { 0.0, 120.0f }, { 8.0, 120.0f }, { 8.0, 140.0f } });
    song.model->tempoEventAtBeat(0.5); // the map answers its first question after a rebuild with the tempo in force
    rig.bind(song);

    rig.startTransportAt(6.5);
    EXPECT_EQ(rig.take({ "tempo" }), (std::vector<std::string> { "tempo 120 @0", "tempo 120 @0" }));
    rig.tick(7.5);
    // The preroll from 6.5 ended at 7.5 and this tick buffers on to 7.8. That stretch holds no
    // tempo event, so nothing is sent again.
    EXPECT_TRUE(rig.take({ "tempo" }).empty());
    rig.tick(7.8); // the slice 7.8 to 8.1 reaches beat 8
    EXPECT_EQ(rig.take({ "tempo" }), (std::vector<std::string> { "tempo 140 @8" }));
    // The master row's tempo parameter takes the sent tempo as soon as the slice is buffered,
    // while the playhead is still before beat 8.
    EXPECT_EQ(song.model->masterRow()->parameterValue(6), 140.0f);
    rig.tick(8.1);
    EXPECT_TRUE(rig.take({ "tempo" }).empty());

    // A stalled tick whose slice runs from 7.9 to 9.1 still sends the event at 8.
    rig.startTransportAt(6.5);
    rig.tick(7.6);
    rig.take();
    rig.tick(8.8);
    EXPECT_EQ(rig.take({ "tempo" }), (std::vector<std::string> { "tempo 140 @8" }));
}

TEST(SequencerTempo, FirstSliceAfterAPrerollSendsTheLastEventAtOrBeforeIt)
{
    struct Case {
        std::vector<std::pair<double, float>> points;
        double start;
        std::vector<std::string> calls;
        float tempo;
    };
    // Calls carry the beat of the tempo event, not that of the start. From 13.5 both calls name
    // the event at 10. From 3.5 the first slice runs to 4.5 and holds the event at 4, so the
    // second call already differs from the first.
    const Case cases[] = {
        { { { 0.0, 100.0f }, { 4.0, 100.0f }, { 4.0, 120.0f }, { 10.0, 120.0f }, { 10.0, 130.0f } }, 13.5,
            { "tempo 130 @10", "tempo 130 @10" }, 130.0f },
        { { { 0.0, 100.0f }, { 4.0, 100.0f }, { 4.0, 140.0f } }, 3.5, { "tempo 100 @0", "tempo 140 @4" }, 140.0f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        MiddlemanRig rig;
        TestSong song(1, &rig.log);
        song.addSection(0, "A", 0.0, 16.0);
        song.setTempoPoints(c.points);
        song.model->tempoEventAtBeat(0.5);
        rig.bind(song);
        rig.startTransportAt(c.start);
        EXPECT_EQ(rig.take({ "tempo" }), c.calls);
        EXPECT_EQ(song.model->masterRow()->parameterValue(6), c.tempo);
    }
}

TEST(SequencerAutomation, VolumeRampIsSampledAtEachSliceStartAlongTheFaderTravel)
{
    MiddlemanRig rig;
    TestSong song(1, &rig.log);
    song.addSection(0, "A", 0.0, 16.0);
    setPoints(song.row(0)->envelopeForParameterID(0), { { 0.0, -24.0f, 0 }, { 4.0, 0.0f, 0 } });
    rig.bind(song);
    // The ramp is straight along the fader's travel, not in decibels: both ends are converted to
    // travel, interpolated there and converted back. Straight decibels would give -18 at beat 1.
    const auto expected = [](double x) {
        const float from = untaperGain(-24.0f), to = untaperGain(0.0f);
        return taperGain(from + (to - from) * static_cast<float>(x / 4.0));
    };
    rig.startTransportAt(0.0);
    EXPECT_EQ(rig.take({ "at 0 t0.vol" }).front(), "at 0 t0.vol -24");
    std::vector<std::string> sent;
    // Four ticks give three volume calls. The first only reaches the already buffered beat 1.0, so
    // its slice is empty. Each other slice sends the value at its own start, not at its end.
    for (double playhead : { 0.7, 1.0, 1.3, 1.6 }) {
        rig.tick(playhead);
        for (const std::string& call : rig.take({ "at" }))
            sent.push_back(call);
    }
    EXPECT_EQ(sent,
        (std::vector<std::string> { "at 1 t0.vol " + text(expected(1.0)), "at 1.3 t0.vol " + text(expected(1.3)),
            "at 1.6 t0.vol " + text(expected(1.6)) }));
    EXPECT_FLOAT_EQ(song.row(0)->parameterValue(0), expected(1.6));
}

TEST(SequencerAutomation, EnvelopeValues)
{
    MiddlemanRig rig;
    MiddleManSequencer& sequencer = rig.sequencer();
    struct Case {
        std::vector<std::tuple<double, float, std::uint8_t>> points;
        double x;
        float ramped, stepped;
        double where;
    };
    // The last column is the position of the last point at or before x, or x itself when there is
    // none. The stepped value is that point's value. The ramped value moves towards the next point
    // unless that point is sudden.
    const Case cases[] = {
        { { { 0.0, 0.0f, 0 }, { 4.0, 1.0f, 0 } }, 1.0, 0.25f, 0.0f, 0.0 },
        { { { 0.0, -1.0f, 0 }, { 2.0, 1.0f, 3 } }, 1.99, -1.0f, -1.0f,
            0.0 }, // a sudden point holds the value before it
        { { { 0.0, -1.0f, 0 }, { 2.0, 1.0f, 3 } }, 2.0, 1.0f, 1.0f, 2.0 },
        { { { 2.0, 5.0f, 0 }, { 4.0, 7.0f, 0 } }, 1.0, 5.0f, 5.0f, 1.0 }, // before the first point: its value
        { { { 0.0, 0.0f, 0 }, { 2.0, 0.0f, 0 }, { 2.0, 1.0f, 0 } }, 2.0, 1.0f, 1.0f, 2.0 }, // coincident points
        { { { 0.0, 0.0f, 0 }, { 2.0, 0.0f, 0 }, { 2.0, 1.0f, 0 } }, 1.5, 0.0f, 0.0f, 0.0 },
        { { { 0.0, 3.0f, 0 } }, 100.0, 3.0f, 3.0f, 0.0 },
        { {}, 1.0, 0.0f, 0.0f, 1.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        Ref<Envelope> envelope = Envelope::create();
        setPoints(envelope.get(), c.points);
        EXPECT_FLOAT_EQ(sequencer.rampedValueAtTime(c.x, envelope.get()), c.ramped);
        EXPECT_FLOAT_EQ(sequencer.steppedValueAtTime(c.x, envelope.get()), c.stepped);
        EXPECT_DOUBLE_EQ(sequencer.whereIsTheEnevelopePoint(c.x, envelope.get()), c.where);
        // Only finiteness is checked here. Coincident points have no distance between them to
        // divide by, and an empty envelope has no values at all.
        EXPECT_TRUE(std::isfinite(sequencer.rampedTaperedValueAtTime(c.x, envelope.get())));
    }
}

TEST(SequencerSections, OneShotCuedLateStartsInsideIt)
{
    MiddlemanRig rig;
    TestSong song(1, &rig.log);
    // Mode 0 makes the section a one-shot, which the cue reports as once=1. Cued at beat 3, it is
    // 1 beat in, or 0.5 s at 120 BPM.
    song.addSection(0, "O", 2.0, 2.0, 0);
    rig.bind(song);
    rig.startTransportAt(3.0);
    EXPECT_EQ(rig.take(kCues), (std::vector<std::string> { "cue t0 O @3 off=1 sec=0.5 once=1 pitch=1 speed=1" }));
}

TEST(SequencerSections, OffsetAndTranspositionChangesRecueAtTheRightBeat)
{
    MiddlemanRig rig;
    TestSong song(1, &rig.log);
    AudioSection* section = song.addSection(0, "A", 0.0, 8.0);
    Envelope* transpose = song.model->masterRow()->envelopeForParameterID(5);
    rig.bind(song);
    rig.startTransportAt(0.0);
    rig.tick(1.0);
    rig.take();

    section->setOffset(1.0);
    rig.tick(1.3);
    // The changed offset is heard from the next slice's start, beat 1.3. off is the beat within
    // the section plus the section's offset, 1.3 + 1.0, while sec leaves the offset out: 1.3 beats
    // are 0.65 s.
    EXPECT_EQ(rig.take(kCues), (std::vector<std::string> { "cue t0 A @1.3 off=2.3 sec=0.65 once=0 pitch=1 speed=1" }));

    Ref<EnvelopePoint> up = EnvelopePoint::create(2.0, EnvelopePoint::kCurveSudden, 12.0f);
    transpose->addObject(up.get());
    rig.tick(1.6);
    EXPECT_TRUE(rig.take(kCues).empty());
    rig.tick(1.9); // the slice 1.9 to 2.2 holds the point at 2
    // The new cue falls on the point's own beat, not on the slice's start. Twelve semitones double
    // the pitch, and off is 2 beats plus the section's offset of 1.
    EXPECT_EQ(rig.take(kCues), (std::vector<std::string> { "cue t0 A @2 off=3 sec=1 once=0 pitch=2 speed=1" }));
    rig.tick(2.2);
    EXPECT_TRUE(rig.take(kCues).empty());
}

TEST(SequencerSections, AnEmptySliceSendsOnlyTheParametersOfStartingRows)
{
    MiddlemanRig rig;
    TestSong song(2, &rig.log);
    song.addSection(0, "A", 0.0, 8.0);
    rig.bind(song);
    rig.startTransportAt(0.0);
    rig.take();
    MiddleManSequencer& sequencer = rig.sequencer();
    // The flags and the slice belong to the sequencer, so they are touched on its own thread.
    // Slicing to the beat already buffered leaves no length. Rows marked as starting still send
    // their header, but no tempo, cue or stop follows, which the unfiltered take proves.
    onSequencer(rig, [&] {
        sequencer.resetStartingPlaybackFlags(true);
        sequencer.bufferSliceEngineTo(sequencer.bufferedUpTo(), 0.0);
    });
    std::vector<std::string> expected { "reset" };
    for (const char* track : { "t0", "t1" })
        for (const std::string& call : headerParameters(track, 0.0))
            expected.push_back(call);
    EXPECT_EQ(rig.take(), expected);
}

TEST(SequencerSections, ThePreviewTrackFollowsThePreviewSection)
{
    MiddlemanRig rig;
    TestSong song(1, &rig.log);
    song.addSection(0, "A", 0.0, 8.0);
    song.model->setLoopTransport(true);
    song.model->setLoopRange({ 0.0, 0.0 });
    // Placed a beat later than where it is cued: the negative offset wraps into its length.
    Ref<AudioSection> preview = AudioSection::create(song.sections[0]->audioSource(), 2.0, 4.0);
    rig.log.nameSection(preview->sectionRef().getPtr(), "P");
    rig.bind(song);
    rig.startTransportAt(0.0);
    rig.take();
    const std::vector<std::string> previewCues { "cue preview", "stop preview" };

    rig.sequencer().setPreviewSection(preview.get());
    rig.tick(1.0);
    // Beat 1 lies one beat before the preview's position at 2, so the offset -1 wraps in its
    // length of 4 to 3. sec is not wrapped and stays at -0.5.
    EXPECT_EQ(
        rig.take(previewCues), (std::vector<std::string> { "cue preview P @1 off=3 sec=-0.5 once=0 pitch=1 speed=1" }));
    rig.sequencer().setPreviewSection(nullptr);
    rig.tick(1.3);
    EXPECT_EQ(rig.take(previewCues), (std::vector<std::string> { "stop preview @1.3" }));
    rig.sequencer().setPreviewSection(preview.get());
    rig.tick(1.6);
    rig.tick(7.5);
    // One cue for two ticks: once cued, the preview plays on and is not cued again by each slice.
    EXPECT_EQ(rig.take(previewCues).size(), 1u);
    rig.tick(7.8); // the song's next pass starts at 8
    // A new pass cues the preview again from song beat 0. That is 2 beats before its position,
    // which wraps to 2, with -1 s unwrapped.
    EXPECT_EQ(
        rig.take(previewCues), (std::vector<std::string> { "cue preview P @8 off=2 sec=-1 once=0 pitch=1 speed=1" }));
}

TEST(SequencerSections, MissingTrackEndsTheStepForTheRowsAfterIt)
{
    MiddlemanRig rig;
    TestSong song(2, &rig.log);
    song.addSection(0, "A", 0.0, 8.0);
    song.addSection(1, "B", 1.5, 8.0);
    rig.bind(song);
    // A row the engine was never told of moves B's row to an index without a track: it waits.
    song.model->createRowWithName("Unknown", 1);
    Ref<AudioSection> preview = AudioSection::create(song.sections[0]->audioSource(), 0.0, 4.0);
    rig.sequencer().setPreviewSection(preview.get());
    rig.startTransportAt(0.0);
    // The full list also shows that no preview cue is sent, although a preview section is set: the
    // step ends at the row without a track.
    EXPECT_EQ(
        rig.take(kCues), (std::vector<std::string> { "cue t0 A @0 off=0 sec=0 once=0 pitch=1 speed=1", "stop t1 @0" }));
}

TEST(SequencerSections, PatternRepeatsJoinWithoutASeamAndEmptyPatternsDivideNothing)
{
    MiddlemanRig rig;
    TestSong song(1, &rig.log);
    song.addSection(0, "A", 0.0, 8.0);
    LoopPattern* repeated = song.model->createPattern("Repeated", 1);
    Ref<AudioSection> r = AudioSection::create(song.sections[0]->audioSource(), 0.0, 2.0);
    repeated->rowInstanceAtIndex(0)->addObject(r.get());
    rig.log.nameSection(r->sectionRef().getPtr(), "R");
    song.model->createPattern("Empty", 2);
    rig.bind(song);

    rig.middleMan->postPatternChange(1.0f);
    rig.startTransportAt(0.0);
    // Steps of 0.3 beat match the look-ahead at 120 BPM, so each slice begins where the one before
    // it ended and the repeats at 2, 4 and 6 fall inside slices.
    for (double playhead = 0.5; playhead < 6.5; playhead += 0.3)
        rig.tick(playhead);
    std::vector<std::string> cues;
    for (const std::string& call : rig.take(kCues))
        if (call.rfind("cue t0 R", 0) == 0)
            cues.push_back(call);
    EXPECT_EQ(cues,
        (std::vector<std::string> { "cue t0 R @0 off=0 sec=0 once=0 pitch=1 speed=1",
            "cue t0 R @2 off=0 sec=0 once=0 pitch=1 speed=1", "cue t0 R @4 off=0 sec=0 once=0 pitch=1 speed=1",
            "cue t0 R @6 off=0 sec=0 once=0 pitch=1 speed=1" }));
    const double playhead = rig.engine().playhead.load();
    // Three repeats of 2 beats have passed, so the display counts from beat 6.
    EXPECT_DOUBLE_EQ(rig.configuration->getDisplayPlayheadLocation(), playhead - 6.0);

    // An empty pattern has no length to wrap the playhead by. No call may carry a NaN that such a
    // division would give, and the display shows the playhead unchanged.
    rig.middleMan->postPatternChange(2.0f);
    rig.startTransportAt(0.0);
    for (double playhead = 0.5; playhead < 3.0; playhead += 0.3)
        rig.tick(playhead);
    for (const std::string& call : rig.take())
        EXPECT_EQ(call.find("nan"), std::string::npos) << call;
    EXPECT_EQ(rig.configuration->getDisplayPlayheadLocation(), rig.engine().playhead.load());
}

TEST(SequencerMovie, MovieSoundPlaysOnceFromTheSongTimeAndWaitsAfterAJump)
{
    MiddlemanRig rig;
    TestSong song(1, &rig.log);
    song.addSection(0, "A", 0.0, 8.0);
    song.model->setLoopTransport(true);
    song.model->setLoopRange({ 0.0, 0.0 });
    Ref<VideoSection> video = VideoSection::create();
    video->setDuration(8.0);
    Ref<AudioSection> sound = AudioSection::create(song.sections[0]->audioSource(), 0.0, 8.0);
    video->audioSequence()->addObject(sound.get());
    song.model->videoSequence()->addObject(video.get());
    rig.log.nameSection(sound->sectionRef().getPtr(), "M");
    rig.bind(song);

    rig.startTransportAt(0.0);
    EXPECT_EQ(
        rig.take({ "cue movie" }), (std::vector<std::string> { "cue movie M @0 off=0 sec=0 once=1 pitch=1 speed=1" }));
    rig.tick(7.2);
    // Drops the events sent so far, so that the resync event found below must come from the jump
    // or the slices after it.
    rig.events();
    rig.tick(8.7); // a jump past the end of the pattern
    EXPECT_EQ(rig.sequencer().mainTimelineLoopOffset(), 9.0);
    double playhead = 8.7;
    for (int slice = 0; slice < 13; ++slice) {
        playhead += 0.3;
        rig.tick(playhead);
    }
    EXPECT_TRUE(rig.take({ "cue movie" }).empty()) << "held for 14 slices";
    rig.tick(playhead + 0.3);
    // The cue falls on the start of the newest slice, one look-ahead of 0.3 beat before the
    // buffered end. With the pass starting at 9 and the slice at about 12.9, the sound starts 3.9
    // beats in, or 1.95 s. That position is carried by sec, while off stays 0.
    EXPECT_EQ(rig.take({ "cue movie" }),
        (std::vector<std::string> { "cue movie M @" + text(rig.sequencer().bufferedUpTo() - 0.3)
            + " off=0 sec=" + text((rig.sequencer().bufferedUpTo() - 0.3 - 9.0) / 2.0) + " once=1 pitch=1 speed=1" }));
    const std::vector<Event> events = rig.events();
    EXPECT_NE(std::find(events.begin(), events.end(), Event { kMiddlemanVideoResyncEvent, 0, 0 }), events.end());

    // A change of the sound's length stops it and waits again.
    sound->setDuration(6.0);
    rig.tick(playhead + 0.6);
    EXPECT_EQ(rig.take({ "cue movie", "stop movie" }), (std::vector<std::string> { "stop movie @0" }));
}

// The song that the real engine renders, against the recording engine: the same
// cues at the same beats, and the tempo sent again at each pass of the loop.
TEST(SequencerScenario, PlaybackSongCuesEverySectionAndTheTempoOfEachPass)
{
    struct Case {
        const char* name;
        double loopStart, loopEnd;
        std::vector<std::string> tempo;
    };
    // In the range case the first pass runs from 0 to 6 and each later one lasts 4 beats. Song
    // beat 4 thus falls at 4, 8, 12, 16 and 20, and the wraps at 6, 10, 14 and 18 send the 120 BPM
    // in force at song beat 2.
    const Case cases[] = {
        { "whole pattern", 0.0, 0.0,
            { "tempo 120 @0", "tempo 120 @0", "tempo 150 @4", "tempo 120 @8", "tempo 150 @12", "tempo 120 @16",
                "tempo 150 @20" } },
        // The range starts between tempo events, at 120 BPM.
        { "range", 2.0, 6.0,
            { "tempo 120 @0", "tempo 120 @0", "tempo 150 @4", "tempo 120 @6", "tempo 150 @8", "tempo 120 @10",
                "tempo 150 @12", "tempo 120 @14", "tempo 150 @16", "tempo 120 @18", "tempo 150 @20" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MiddlemanRig rig;
        PlaybackSong song;
        if (c.loopEnd > c.loopStart)
            song.loopRange(c.loopStart, c.loopEnd);
        else
            song.loopWholePattern();
        rig.middleMan->thread()->operateNonRealTime(true);
        rig.configuration->setCurrentModel(song.model.get());
        rig.take();
        rig.startTransportAt(0.0);
        // Steps of 0.25 beat stay below the shortest look-ahead, 0.3 beat at 120 BPM. The last
        // tick, at about 19.95, reaches past beat 20 but not to 20.5, which is where the expected
        // list ends too.
        for (double playhead = 0.2; playhead < 20.0; playhead += 0.25)
            rig.tick(playhead);

        std::vector<std::string> cues;
        // The prefix picks the cues of the numbered tracks. Each is cut down to its track and
        // beat, for example "t0 @8", after a check that the burst is cued from its very beginning.
        for (const std::string& call : rig.log.callsStartingWith("cue t")) {
            const std::string track = call.substr(4, 2);
            const std::string beat = call.substr(call.find('@'), call.find(' ', call.find('@')) - call.find('@'));
            EXPECT_NE(call.find("off=0 sec=0 once=0 pitch=1 speed=1"), std::string::npos) << call;
            cues.push_back(track + " " + beat);
        }
        std::vector<std::string> expected;
        for (double beat = 0.0; beat < 20.25; beat += 0.5) {
            // Half beats are exact in binary, so comparing them with == and floor is reliable.
            // Timeline beat 7 in the range case is song beat 3.
            const double songBeat = song.songBeat(beat);
            const auto& starts = song.burstBeats();
            if (std::find(starts.begin(), starts.end(), songBeat) == starts.end())
                continue;
            // Bursts between whole beats belong to row 2, those on even beats to row 0 and those
            // on odd beats to row 1.
            const char* track = songBeat != std::floor(songBeat) ? "t2" : int(songBeat) % 2 == 0 ? "t0" : "t1";
            expected.push_back(std::string(track) + " @" + text(beat));
        }
        EXPECT_EQ(cues, expected);
        EXPECT_EQ(rig.take({ "tempo" }), c.tempo);
    }
}

} // namespace
} // namespace middlemantest
