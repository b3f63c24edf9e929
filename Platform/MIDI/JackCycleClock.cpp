/*
 * Places each JACK cycle in time and pairs JACK's clock with host time. current() tests the
 * server's times against the nominal length and the present; good ones become the anchor from
 * which later bad cycles are counted. reset() drops that anchor and must precede cycles at a new
 * rate.
 */
#include "MIDI/JackCycleClock.h"

#include "Audio/Realtime.h"
#include "Foundation/HostTime.h"

JackCycleClock::ClockPairing JackCycleClock::pairClocks()
{
    ClockPairing best;
    for (int i = 0; i < 32; ++i) {
        const std::uint64_t before = foundation::hostTimeNow();
        const jack_time_t jack = jack_get_time();
        const std::uint64_t after = foundation::hostTimeNow();
        if (after - before < best.window) {
            best.window = after - before;
            // JACK's reading is matched to the midpoint, so a 400 ns window errs by at most 200
            // ns.
            best.offset = std::int64_t(before + (after - before) / 2) - std::int64_t(jack * 1000);
        }
    }
    return best;
}

void JackCycleClock::reset(jack_nframes_t sampleRate)
{
    m_nominalMicrosecondsPerFrame = 1e6 / double(sampleRate ? sampleRate : 48000);
    m_known = false;
}

JackCycleClock::Cycle JackCycleClock::current(jack_client_t* client, jack_nframes_t frames)
{
    REALTIME;
    jack_nframes_t cycleFrames = 0;
    jack_time_t start = 0, next = 0;
    float period = 0;
    const bool answered = jack_get_cycle_times(client, &cycleFrames, &start, &next, &period) == 0;
    const jack_time_t now = jack_get_time();
    const double nominalLength = frames * m_nominalMicrosecondsPerFrame;
    // A cycle of about its nominal length that started a little before now (the callback may run late,
    // never half a second late, and never before its cycle).
    const double late = double(now) - double(start);
    // For 480 frames at 48000, nominally 10000 microseconds, lengths between 5000 and 20000 pass.
    const bool sensible = answered && next > start && double(next - start) > 0.5 * nominalLength
        && double(next - start) < 2.0 * nominalLength && late > -1000.0 && late < 500'000.0;
    if (sensible) {
        m_known = true;
        m_lastFrames = cycleFrames;
        m_lastMicroseconds = double(start);
        return { double(start), double(next - start) / double(frames) };
    }
    // Unsigned, so the count survives the frame counter's wrap; a counter that went back gives a
    // huge count, which the ten-second limit normally rejects.
    const jack_nframes_t framesOn = cycleFrames - m_lastFrames;
    if (answered && m_known && double(framesOn) * m_nominalMicrosecondsPerFrame < 10e6)
        return { m_lastMicroseconds + double(framesOn) * m_nominalMicrosecondsPerFrame, m_nominalMicrosecondsPerFrame };
    return { double(now), m_nominalMicrosecondsPerFrame };
}
