/*
 * Checks how CLfoSync ties an LFO to the host's tempo and position. The LFO reads the transport
 * through its plug-in's host, so each test sets the host's info and then calls GetSyncPosition,
 * which has to run before the duration, rate, meeting period and MustSync are read.
 */
#include "Harnix/DSP/CLfoSync.h"
#include "Harnix/PlugIn/CHost.h"
#include "Harnix/Tests/RecordingShell.h"

#include <gtest/gtest.h>

namespace {
struct TransportHost : CHost {
    TimeInfo info;
    long AutomationEvent(long, long) override { return 0; }
    long GetTimeInfo(long, long, TimeInfo& out) override
    {
        out = info;
        return 0;
    }
};

// The LFO is built with the address of plugIn, which is why plugIn is declared before it.
struct Synced {
    RecordingShell plugIn { 0 };
    TransportHost host;
    CLfoSync lfo { &plugIn };
    explicit Synced(long selection, long numerator = 4, long denominator = 4)
    {
        // The tempo is in thousandths of a beat per minute, so 120000 means 120 BPM. The last
        // value is the ticks per quarter note.
        host.info = { 120000, numerator, denominator, 0, 0, 480 };
        plugIn.SetHost(&host);
        lfo.SetSampleRate(44100.0f);
        lfo.SetLfoRate(selection, 0.5f);
    }
};
} // namespace

TEST(LfoSync, QuarterNotesAt120BpmCycleTwiceASecond)
{
    Synced s(14);
    s.lfo.GetSyncPosition(0, 512);
    // A quarter at 120 BPM lasts 60000 / 120 = 500 ms, or two cycles a second; the rate below is
    // the same figure per sample.
    EXPECT_FLOAT_EQ(s.lfo.GetCycleDuration(), 500.0f);
    EXPECT_FLOAT_EQ(s.lfo.GetBpmLfoRate(), 2.0f / 44100.0f);
    EXPECT_EQ(s.lfo.GetMeetingPeriod(), 1);
}

TEST(LfoSync, MeetingPeriodsOfTripletsAndDottedValues)
{
    struct Case {
        long selection;
        long bars;
    };
    for (const Case& c :
        { Case { 13, 1 }, Case { 12, 3 }, Case { 0, 32 }, Case { 40, 32 }, Case { 22, 1 }, Case { 19, 2 } }) {
        Synced s(c.selection);
        s.lfo.GetSyncPosition(0, 512);
        EXPECT_EQ(s.lfo.GetMeetingPeriod(), c.bars) << "selection " << c.selection;
    }
}

TEST(LfoSync, DistanceToTheNextMeetingPoint)
{
    Synced s(14);
    // One bar of 4/4 at 480 ticks per quarter is 1920 ticks; at 120 BPM a tick is 44100 * 60 / (120 * 480) samples.
    s.host.info.position = 1920 - 10;
    const long distance = s.lfo.GetSyncPosition(0, 512);
    // A tick is 45.9375 samples. Ten ticks before the bar line the expected distance is nine of
    // them, 413.4 rounded to 413, which falls inside the block of 512.
    EXPECT_EQ(distance, static_cast<long>(9 * (44100.0f * 60.0f / (120.0f * 480.0f)) + 0.5f));
    EXPECT_EQ(s.lfo.MustSync(), 1);
    s.host.info.position = 100;
    EXPECT_GT(s.lfo.GetSyncPosition(0, 512), 512);
    EXPECT_EQ(s.lfo.MustSync(), 0);
}

TEST(LfoSync, WithoutAHostOrATempoNothingIsComputed)
{
    RecordingShell plugIn(0);
    CLfoSync lfo(&plugIn);
    lfo.SetSampleRate(44100.0f);
    lfo.SetLfoRate(14, 0.5f);
    EXPECT_EQ(lfo.GetSyncPosition(0, 512), 0);
    EXPECT_EQ(lfo.GetBpmLfoRate(), 0.0f);

    Synced s(14);
    s.host.info.tempo = 0;
    EXPECT_EQ(s.lfo.GetSyncPosition(0, 512), 0);
    // The tempo is restored so that the zero denominator alone accounts for the next result.
    s.host.info.tempo = 120000;
    s.host.info.denominator = 0;
    EXPECT_EQ(s.lfo.GetSyncPosition(0, 512), 0);
    EXPECT_EQ(s.lfo.MustSync(), 0);
}
