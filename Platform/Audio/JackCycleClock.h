#pragma once
// JACK's time for a process cycle. The server's account of the cycle
// (jack_get_cycle_times) now and then makes no sense on a loaded machine: a
// cycle ending before it starts, or lying far from the server's present. Such a
// cycle is placed by its frame count from the last one that made sense, at the
// nominal rate, so that what is stamped with it keeps its time. Every clock of
// the process places a cycle where the first of them to place it did: its
// clients ask at different moments of a cycle, one of them late on a loaded
// machine, and would otherwise judge the server's account differently (a take
// would begin where the input's client placed the engine's cycle, not where the
// engine did). current() runs in the process callback: no allocation, no lock,
// no wait.
#include <atomic>
#include <cmath>
#include <cstdint>

#include <jack/jack.h>

#include "Audio/Realtime.h"
#include "Foundation/HostTime.h"

class JackCycleClock {
public:
    struct Cycle {
        // JACK's time (microseconds) of the cycle's first frame, and that frame's number.
        double microseconds = 0;
        double microsecondsPerFrame = 0;
        jack_nframes_t frame = 0;
    };

    // Host time minus JACK's time (jack_get_time) in nanoseconds, from the tightest of a run of paired
    // readings; window is that pairing's width, which a thread pre-empted between its readings widens.
    struct ClockPairing {
        std::int64_t offset = 0;
        std::uint64_t window = ~std::uint64_t(0);
    };
    static ClockPairing pairClocks()
    {
        ClockPairing best;
        for (int i = 0; i < 32; ++i) {
            const std::uint64_t before = foundation::hostTimeNow();
            const jack_time_t jack = jack_get_time();
            const std::uint64_t after = foundation::hostTimeNow();
            if (after - before < best.window) {
                best.window = after - before;
                best.offset = std::int64_t(before + (after - before) / 2) - std::int64_t(jack * 1000);
            }
        }
        return best;
    }

    // Host time less JACK's time now, in nanoseconds, for a process callback: read between two host times so
    // that a thread pre-empted between the reads is noticed and reads again, so that one cycle's frames are
    // counted from the same moment by every client that asks. A thread pre-empted at every reading (a
    // loaded machine) takes the last tight one of the process from the second before: the clocks drift
    // apart far slower than such a reading errs.
    static std::int64_t offsetNow()
    {
        std::int64_t offset = 0;
        std::int64_t before = 0;
        for (int attempt = 0; attempt < 4; ++attempt) {
            before = std::int64_t(foundation::hostTimeNow());
            const auto jack = std::int64_t(jack_get_time()) * 1000;
            const auto after = std::int64_t(foundation::hostTimeNow());
            offset = before + (after - before) / 2 - jack;
            if (after - before < 20'000) {
                tightOffset().store(offset, std::memory_order_relaxed);
                tightOffsetAt().store(before, std::memory_order_release);
                return offset;
            }
        }
        const std::int64_t tightAt = tightOffsetAt().load(std::memory_order_acquire);
        if (tightAt != 0 && before - tightAt < 1'000'000'000)
            return tightOffset().load(std::memory_order_relaxed);
        return offset;
    }

    // Forgets the last good cycle (a new server or a new rate).
    void reset(jack_nframes_t sampleRate)
    {
        m_nominalMicrosecondsPerFrame = 1e6 / double(sampleRate ? sampleRate : 48000);
        m_known = false;
    }

    Cycle current(jack_client_t* client, jack_nframes_t frames)
    {
        REALTIME;
        jack_nframes_t cycleFrames = 0;
        jack_time_t start = 0, next = 0;
        float period = 0;
        const bool answered = jack_get_cycle_times(client, &cycleFrames, &start, &next, &period) == 0;
        const jack_time_t now = jack_get_time();
        if (!answered)
            cycleFrames = jack_last_frame_time(client);
        return place(frames, answered, cycleFrames, start, next, now);
    }

    // A cycle of this many frames, from what the server told of it (if it answered) and its time now, to
    // the microsecond: where another clock of the process placed it first, there.
    Cycle place(jack_nframes_t frames, bool answered, jack_nframes_t cycleFrames, jack_time_t start, jack_time_t next,
        jack_time_t now)
    {
        return agreed(placeAlone(frames, answered, cycleFrames, start, next, now));
    }

private:
    // The cycle the process placed last, for its other clocks: its frame in the high 32 bits, and in the
    // low 32 those of its time in microseconds (the time is within seconds of any clock that asks of it).
    // One for the whole process (defined in the audio layer), whichever library or program places a cycle.
    static std::atomic<std::uint64_t>& lastPlaced();
    // The process's last offset read between host times close together, and the host time it was read at.
    static std::atomic<std::int64_t>& tightOffset();
    static std::atomic<std::int64_t>& tightOffsetAt();

    Cycle agreed(Cycle own) const
    {
        own.microseconds = std::round(own.microseconds);
        const auto ownLow = std::uint32_t(std::int64_t(own.microseconds));
        const std::uint64_t mine = (std::uint64_t(own.frame) << 32) | ownLow;
        std::atomic<std::uint64_t>& shared = lastPlaced();
        std::uint64_t seen = shared.load(std::memory_order_acquire);
        for (;;) {
            const auto seenFrame = jack_nframes_t(seen >> 32);
            const auto apart = std::int32_t(std::uint32_t(seen) - ownLow);
            // A placement of another server (one before a restart) is far from this one's.
            const bool recent = seen != 0 && std::abs(double(apart)) < 10e6;
            if (recent && seenFrame == own.frame) {
                own.microseconds += double(apart);
                return own;
            }
            // A client late for a cycle the server has gone on from leaves the newer cycle's place alone;
            // a cycle far behind it is a restarted server's, whose count began again.
            const jack_nframes_t behind = seenFrame - own.frame;
            if (recent && std::int32_t(behind) > 0 && double(behind) * m_nominalMicrosecondsPerFrame < 1e6)
                return own;
            if (shared.compare_exchange_weak(seen, mine, std::memory_order_acq_rel, std::memory_order_acquire))
                return own;
        }
    }

    Cycle placeAlone(jack_nframes_t frames, bool answered, jack_nframes_t cycleFrames, jack_time_t start,
        jack_time_t next, jack_time_t now)
    {
        const double nominalLength = frames * m_nominalMicrosecondsPerFrame;
        // A cycle of about its nominal length that started a little before now (the callback may run late,
        // never half a second late, and never before its cycle).
        const double late = double(now) - double(start);
        const bool sensible = answered && next > start && double(next - start) > 0.5 * nominalLength
            && double(next - start) < 2.0 * nominalLength && late > -1000.0 && late < 500'000.0;
        if (sensible) {
            m_known = true;
            m_lastFrames = cycleFrames;
            m_lastMicroseconds = double(start);
            return { double(start), double(next - start) / double(frames), cycleFrames };
        }
        const jack_nframes_t framesOn = cycleFrames - m_lastFrames;
        if (answered && m_known && double(framesOn) * m_nominalMicrosecondsPerFrame < 10e6)
            return { m_lastMicroseconds + double(framesOn) * m_nominalMicrosecondsPerFrame,
                m_nominalMicrosecondsPerFrame, cycleFrames };
        return { double(now), m_nominalMicrosecondsPerFrame, cycleFrames };
    }

    double m_nominalMicrosecondsPerFrame = 1e6 / 48000.0;
    bool m_known = false;
    jack_nframes_t m_lastFrames = 0;
    double m_lastMicroseconds = 0;
};
