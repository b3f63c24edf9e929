// What the sync engine sends, byte for byte and stamp for stamp: start,
// continue, song position, clock, the loop wrap, time-code quarter and full
// frames at every rate, the offset, and stop with its flush.
#include <gtest/gtest.h>

#include <cmath>

#include "Document/Envelope.h"
#include "Document/EnvelopePoint.h"
#include "Document/LoopModel.h"
#include "Middleman/Tests/SyncTestRig.h"
#include "Plinthe/Support/LoopPreferences.h"
#include "TestSupport/ThreadScopes.h"

namespace {

using namespace synctest;

// The test's thread stands in for the sequencer thread, where the sync engine sends.
class SyncSending : public ::testing::Test {
    testsupport::SequencerThreadScope m_sequencerThread;
};

// Stamps may differ from the exact value by rounding only.
void ExpectSent(const std::vector<Sent>& sent, const std::vector<Sent>& expected, std::uint64_t origin)
{
    ASSERT_EQ(sent.size(), expected.size()) << describe(sent, origin);
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].bytes, expected[i].bytes) << "message " << i << "\n" << describe(sent, origin);
        EXPECT_NEAR(double(sent[i].time), double(expected[i].time), 2.0) << "message " << i << "\n"
                                                                         << describe(sent, origin);
    }
}

std::uint64_t At(std::uint64_t origin, double seconds)
{
    return std::uint64_t(std::llround(double(origin) + seconds * 1e9));
}

TEST_F(SyncSending, AStartAtZeroRightAfterALocateToZeroContinuesFromThatSongPosition)
{
    struct Case {
        std::uint64_t afterLocate;
        std::uint8_t expected;
    };
    for (const Case& c :
        { Case { 10 * kMillisecond, 0xFB }, Case { 50 * kMillisecond, 0xFB }, Case { 60 * kMillisecond, 0xFA } }) {
        SyncRig rig;
        rig.host->song = makeSong(16);
        CSync& sync = rig.start();
        sync.sendLocate(4, false);
        sync.sendLocate(0, false);
        rig.loopback->advanceBy(c.afterLocate);
        rig.host->at(0);
        sync.sendStart();
        ExpectSent(
            rig.clockSent(), { { 0, { 0xF2, 0x10, 0x00 } }, { 0, { 0xF2, 0x00, 0x00 } }, { 0, { c.expected } } }, 0);
    }
}

TEST_F(SyncSending, AStartAfterALocateContinuesAndTheFirstClockGoesOutAtThatBeat)
{
    SyncRig rig;
    rig.host->song = makeSong(64);
    CSync& sync = rig.start();
    sync.sendLocate(8, false);
    rig.host->at(8);
    rig.host->playing = true;
    sync.sendStart();
    const std::uint64_t now = rig.now();
    sync.sendSyncTill(8);

    // Song position 32, continue, then clocks half a beat ahead, each at the host time the engine plays its beat.
    std::vector<Sent> expected { { 0, { 0xF2, 0x20, 0x00 } }, { 0, { 0xFB } } };
    for (int k = 0; k < 12; ++k)
        expected.push_back({ At(now, k * 0.5 / 24), { 0xF8 } });
    ExpectSent(rig.clockSent(), expected, now);
    // The locate's full frame: 8 beats at 120 BPM is 00:00:04:00 at 30 fps (rate code 3); the time code
    // then runs on from the engine's position, in quarter frames 250 ms / 30 apart.
    auto mtc = rig.mtcSent();
    ASSERT_GE(mtc.size(), 9u);
    mtc.resize(9);
    ExpectSent(mtc,
        { { 0, { 0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x60, 0x00, 0x04, 0x00, 0xF7 } }, { now, { 0xF1, 0x00 } },
            { now + 8'333'333, { 0xF1, 0x10 } }, { now + 2 * 8'333'333, { 0xF1, 0x24 } },
            { now + 3 * 8'333'333, { 0xF1, 0x30 } }, { now + 4 * 8'333'333, { 0xF1, 0x40 } },
            { now + 5 * 8'333'333, { 0xF1, 0x50 } }, { now + 6 * 8'333'333, { 0xF1, 0x60 } },
            { now + 7 * 8'333'333, { 0xF1, 0x76 } } },
        now);
}

TEST_F(SyncSending, ALocateToThePositionLastGivenOutSendsNothing)
{
    SyncRig rig;
    rig.host->song = makeSong(16);
    CSync& sync = rig.start();
    sync.sendLocate(2.3, false); // song position 10 sixteenths: 2.5 beats
    sync.sendLocate(2.5, false);
    // 2.3 beats are 1.15 s: frame 34 at 30 fps.
    ExpectSent(rig.clockSent(), { { 0, { 0xF2, 0x0A, 0x00 } } }, 0);
    ExpectSent(rig.mtcSent(), { { 0, { 0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x60, 0x00, 0x01, 0x04, 0xF7 } } }, 0);

    // Only the first pass: beat 0, and positions a whole-pattern loop would wrap, are left alone.
    rig.host->song->setLoopTransport(true);
    sync.sendLocate(0, true);
    sync.sendLocate(20, true);
    EXPECT_TRUE(rig.clockSent().empty());
    sync.sendLocate(3, true);
    EXPECT_EQ(rig.clockSent().size(), 1u);
}

TEST_F(SyncSending, TheSongPositionsHighByteStaysADataByte)
{
    SyncRig rig;
    rig.host->song = makeSong(16);
    CSync& sync = rig.start();
    sync.sendLocate(5000, false); // 20000 sixteenths do not fit in two data bytes
    sync.sendLocate(4095.75, false); // the last position that does
    const auto sent = rig.clockSent();
    ExpectSent(sent, { { 0, { 0xF2, 0x7F, 0x7F } }, { 0, { 0xF2, 0x7F, 0x7F } } }, 0);
}

TEST_F(SyncSending, TheLoopWrapIsAnnouncedJustBeforeTheClockAtTheLoopEnd)
{
    struct Case {
        double loopStart;
        std::vector<std::pair<double, Bytes>> beforeClock; // milliseconds before the clock at beat 8
    };
    const std::vector<Case> cases {
        { 4, { { 8, { 0xFC } }, { 6, { 0xF2, 0x10, 0x00 } }, { 2, { 0xFB } } } },
        { 0, { { 5, { 0xFC } }, { 2, { 0xFA } } } },
    };
    for (const Case& c : cases) {
        SyncRig rig;
        rig.host->song = makeSong(16);
        rig.host->song->setLoopTransport(true);
        rig.host->song->setLoopRange({ c.loopStart, 8 });
        rig.host->apbLoop = 1;
        CSync& sync = rig.start();
        sync.sendLocate(7.5, false);
        rig.host->at(7.6);
        rig.host->playing = true;
        sync.sendStart();
        const std::uint64_t now = rig.now();
        sync.sendSyncTill(7.6);
        // The engine plays beat 8 at 0.2 s from now.
        const std::uint64_t clockAtEight = At(now, 0.2);
        std::vector<Sent> around;
        for (const Sent& sent : rig.clockSent())
            if (sent.time + 10 * kMillisecond > clockAtEight && sent.time <= clockAtEight)
                around.push_back(sent);
        std::vector<Sent> expected;
        for (const auto& [milliseconds, bytes] : c.beforeClock)
            expected.push_back({ std::uint64_t(clockAtEight - std::uint64_t(milliseconds * 1e6)), bytes });
        expected.push_back({ clockAtEight, { 0xF8 } });
        SCOPED_TRACE("loop from " + std::to_string(c.loopStart));
        ExpectSent(around, expected, now);
    }
}

// A song of 8 beats looping whole, 120 BPM for its first four beats and 60 for the rest. The clocks scheduled
// past the wrap, whether or not the sequencer has moved on to the next pass yet, follow the next pass's own
// tempo from its start, and the wrap is announced just before the clock at the loop's start.
TEST_F(SyncSending, ClocksPastAWrapFollowTheNextPassWhicheverPassTheSequencerIsIn)
{
    for (const double offset : { 0.0, 8.0 }) {
        SCOPED_TRACE(offset == 0 ? "the sequencer still in the first pass" : "the sequencer in the second");
        SyncRig rig;
        rig.host->song = makeSong(8);
        Envelope* tempo = rig.host->song->tempoEnvelope();
        tempo->removeAllObjects();
        for (const auto& [beat, bpm] : { std::pair { 0.0, 120.0 }, std::pair { 4.0, 60.0 } }) {
            Ref<EnvelopePoint> point = EnvelopePoint::create(beat, EnvelopePoint::kCurveSudden, bpm);
            tempo->addObject(point.get());
        }
        rig.host->song->updateTempoMap();
        rig.host->song->setLoopTransport(true);
        rig.host->apbLoop = 1;
        CSync& sync = rig.start();
        sync.sendLocate(7.5, false);
        rig.host->at(7.6);
        rig.host->loopOffset = offset;
        rig.host->playing = true;
        sync.sendStart();
        const std::uint64_t now = rig.now();
        sync.sendSyncTill(7.6);
        std::vector<Sent> clocks;
        bool continued = false;
        for (const Sent& sent : rig.clockSent()) {
            if (sent.bytes == Bytes { 0xF8 })
                clocks.push_back(sent);
            continued = continued || sent.bytes == Bytes { 0xFA };
        }
        EXPECT_TRUE(continued) << "the wrap to the song's start is announced";
        // The clocks from 7.5 to 8 + 2/24 beats: slow before the wrap, fast after it.
        const auto songSeconds = [&](double beat) { return rig.host->song->beatsToSeconds(beat); };
        std::vector<Sent> expected;
        for (int k = 12; k <= 26; ++k) {
            const double beat = 7.0 + k / 24.0;
            const double seconds = beat < 8.0 - 1e-9 ? songSeconds(beat) : songSeconds(8.0) + songSeconds(beat - 8.0);
            expected.push_back({ At(now, seconds - songSeconds(7.6)), { 0xF8 } });
        }
        ASSERT_EQ(clocks.size(), expected.size()) << describe(clocks, now);
        for (std::size_t i = 0; i < clocks.size(); ++i)
            EXPECT_NEAR(double(clocks[i].time), double(expected[i].time), 1000.0) << "clock " << i << "\n"
                                                                                  << describe(clocks, now);
    }
}

TEST_F(SyncSending, QuarterFramesCarryTheTimeCodeAtEveryRate)
{
    struct Case {
        int setting;
        std::uint8_t rateBits; // piece 7's rate code, shifted into place
        std::uint64_t interval; // a quarter frame
        double secondsPerTwoFrames;
    };
    const Case cases[] = {
        { 24, 0 << 1, 10'416'666, 2 / 24.0 },
        { 25, 1 << 1, 10'000'000, 2 / 25.0 },
        { 29, 2 << 1, 8'333'333, 2 / 29.97 },
        { 30, 3 << 1, 8'333'333, 2 / 30.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("rate setting " + std::to_string(c.setting));
        SyncRig rig;
        rig.setting(LoopMTCFrameRate, c.setting);
        rig.setting(LoopMTCOffset, std::string("01:02:03:04"));
        rig.host->song = makeSong(16);
        CSync& sync = rig.start();
        rig.host->at(0);
        rig.host->playing = true;
        sync.sendStart();
        const std::uint64_t now = rig.now();
        sync.sendSyncTill(0);
        // 01:02:03:04, then two frames on for each sequence that starts before the engine is half a second on.
        std::vector<Sent> expected;
        for (int sequence = 0; sequence * c.secondsPerTwoFrames < 0.5; ++sequence) {
            const int frame = 4 + 2 * sequence;
            const std::uint8_t pieces[8] = { std::uint8_t(frame & 0xF), std::uint8_t(0x10 | frame >> 4), 0x23, 0x30,
                0x42, 0x50, 0x61, std::uint8_t(0x70 | c.rateBits) };
            const std::uint64_t first = At(now, sequence * c.secondsPerTwoFrames);
            for (int piece = 0; piece < 8; ++piece)
                expected.push_back({ first + piece * c.interval, { 0xF1, pieces[piece] } });
        }
        ExpectSent(rig.mtcSent(), expected, now);
    }
}

TEST_F(SyncSending, FullFramesCarryTheRateCodeAndTheLocatedTime)
{
    struct Case {
        int setting;
        std::uint8_t hours, seconds, frames;
    };
    // 2.3 beats at 120 BPM: 1.15 s.
    const Case cases[] = { { 24, 0x00, 1, 3 }, { 25, 0x20, 1, 3 }, { 29, 0x40, 1, 4 }, { 30, 0x60, 1, 4 } };
    for (const Case& c : cases) {
        SCOPED_TRACE("rate setting " + std::to_string(c.setting));
        SyncRig rig;
        rig.setting(LoopMTCFrameRate, c.setting);
        rig.host->song = makeSong(16);
        rig.start().sendLocate(2.3, false);
        ExpectSent(
            rig.mtcSent(), { { 0, { 0xF0, 0x7F, 0x7F, 0x01, 0x01, c.hours, 0x00, c.seconds, c.frames, 0xF7 } } }, 0);
    }
}

TEST_F(SyncSending, DropFrameTimeCodeSkipsTheFirstTwoLabelsOfAMinute)
{
    SyncRig rig;
    rig.setting(LoopMTCFrameRate, 29);
    rig.host->song = makeSong(400, 60.0f);
    // 60.1 s at 29.97 fps is frame 1801: 00:01:00;03, since ;00 and ;01 of the minute are not used.
    rig.start().sendLocate(60.1, false);
    ExpectSent(rig.mtcSent(), { { 0, { 0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x40, 0x01, 0x00, 0x03, 0xF7 } } }, 0);
}

TEST_F(SyncSending, AfterTheTimeCodesLoopRestartTheLoopStartsFullFrameComesFirst)
{
    SyncRig rig;
    rig.host->song = makeSong(16);
    rig.host->song->setLoopTransport(true);
    rig.host->song->setLoopRange({ 4, 7.9 }); // 2 s to 3.95 s
    rig.host->apbLoop = 1;
    CSync& sync = rig.start();
    rig.host->at(7.5);
    rig.host->playing = true;
    sync.sendStart();
    const std::uint64_t now = rig.now();
    // Ticks every 0.05 s while the engine plays on.
    for (int tick = 0; tick < 8; ++tick) {
        rig.host->at(7.5 + tick * 0.1);
        sync.sendSyncTill(rig.host->engineBeats);
    }
    const std::uint64_t loopPoint = At(now, 3.95 - 3.75) - 6 * kMillisecond;
    const auto sent = rig.mtcSent();
    std::size_t fullFrame = sent.size();
    for (std::size_t i = 0; i < sent.size(); ++i)
        if (sent[i].bytes.size() == 10)
            fullFrame = i;
    ASSERT_LT(fullFrame + 1, sent.size()) << describe(sent, now);
    // 4 beats: 00:00:02:00, at the loop point.
    EXPECT_EQ(sent[fullFrame], (Sent { loopPoint, { 0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x60, 0x00, 0x02, 0x00, 0xF7 } }));
    for (std::size_t i = 0; i < fullFrame; ++i)
        EXPECT_LT(sent[i].time, loopPoint) << "piece " << i << " of the old pass";
    // The new pass starts with piece 0 of frame 0 of second 2, no sooner than 3 ms after the loop point.
    EXPECT_EQ(sent[fullFrame + 1].bytes, (Bytes { 0xF1, 0x00 }));
    EXPECT_GE(sent[fullFrame + 1].time, loopPoint + 3 * kMillisecond);
    EXPECT_EQ(sent[fullFrame + 3].bytes, (Bytes { 0xF1, 0x22 }));
}

TEST_F(SyncSending, AnOffsetOfOneHourMovesTheOutgoingTimeCodeByAnHourOfFrames)
{
    SyncRig rig;
    rig.host->song = makeSong(16);
    CSync& sync = rig.start();
    sync.sendLocate(2, false);
    const std::int32_t before = sync.transmittedTimeCode().frameNumber();
    rig.setting(LoopMTCOffset, std::string("01:00:00:00"));
    sync.syncChanged();
    EXPECT_EQ(sync.transmittedTimeCode().frameNumber(), before + 30 * 3600);
    EXPECT_DOUBLE_EQ(sync.offsetSeconds(), 3600.0);

    // An offset before zero cannot go out and is refused; so is one that does not parse.
    for (const char* refused : { "-00:00:01:00", "later" }) {
        rig.setting(LoopMTCOffset, std::string(refused));
        sync.syncChanged();
        EXPECT_DOUBLE_EQ(sync.offsetSeconds(), 3600.0) << refused;
    }
}

TEST_F(SyncSending, AnUnknownFrameRateSettingFallsBackToThirty)
{
    SyncRig rig;
    rig.setting(LoopMTCFrameRate, 0);
    rig.host->song = makeSong(16);
    rig.start().sendLocate(2.3, false);
    ExpectSent(rig.mtcSent(), { { 0, { 0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x60, 0x00, 0x01, 0x04, 0xF7 } } }, 0);
}

TEST_F(SyncSending, StopDropsWhatWasScheduledAndSendsStopAtOnce)
{
    SyncRig rig;
    rig.host->song = makeSong(16);
    CSync& sync = rig.start();
    rig.host->at(0);
    rig.host->playing = true;
    sync.sendStart();
    rig.loopback->pump(); // the start leaves
    sync.sendSyncTill(0); // clocks and quarter frames for the next half beat
    rig.host->displayPlayhead = 1.01;
    sync.sendStop();
    ExpectSent(rig.clockSent(), { { 0, { 0xFA } }, { 0, { 0xFC } } }, 0);
    EXPECT_TRUE(rig.mtcSent().empty());

    // The next start goes on from the clock after the stop's position.
    rig.host->at(1.01);
    sync.sendStart();
    const std::uint64_t now = rig.now();
    sync.sendSyncTill(1.01);
    const auto sent = rig.clockSent();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[0].bytes, Bytes { 0xFB });
    EXPECT_NEAR(double(sent[1].time), double(At(now, (25.0 / 24 - 1.01) * 0.5)), 2.0) << describe(sent, now);
}

TEST_F(SyncSending, TheOwnSyncSourceCarriesWhatTheSettingsSendInternally)
{
    SyncRig rig;
    rig.setting(LoopClockExtPort, 0);
    rig.setting(LoopClockIntTransmit, 1);
    rig.host->song = makeSong(16);
    CSync& sync = rig.start();
    sync.sendLocate(1, false);
    rig.loopback->pump();
    const auto emitted = rig.loopback->takeEmittedBy("Tessaryn Sync Source");
    ASSERT_EQ(emitted.size(), 1u);
    EXPECT_EQ(emitted[0].bytes, (Bytes { 0xF2, 0x04, 0x00 }));
    EXPECT_TRUE(rig.clockSent().empty());
}

} // namespace
