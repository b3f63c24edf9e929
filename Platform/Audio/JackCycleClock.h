#pragma once
// JACK's time for a process cycle. The server's account of the cycle
// (jack_get_cycle_times) now and then makes no sense on a loaded machine: a
// cycle ending before it starts, or lying far from the server's present. Such a
// cycle is placed by its frame count from the last one that made sense, at the
// nominal rate, so that what is stamped with it keeps its time. current() runs
// in the process callback: no allocation, no lock, no wait.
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
    // counted from the same moment by every client that asks.
    static std::int64_t offsetNow()
    {
        std::int64_t offset = 0;
        for (int attempt = 0; attempt < 4; ++attempt) {
            const auto before = std::int64_t(foundation::hostTimeNow());
            const auto jack = std::int64_t(jack_get_time()) * 1000;
            const auto after = std::int64_t(foundation::hostTimeNow());
            offset = before + (after - before) / 2 - jack;
            if (after - before < 20'000)
                break;
        }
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

    // A cycle of this many frames, from what the server told of it (if it answered) and its time now.
    Cycle place(jack_nframes_t frames, bool answered, jack_nframes_t cycleFrames, jack_time_t start, jack_time_t next,
        jack_time_t now)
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

private:
    double m_nominalMicrosecondsPerFrame = 1e6 / 48000.0;
    bool m_known = false;
    jack_nframes_t m_lastFrames = 0;
    double m_lastMicroseconds = 0;
};
