#pragma once
// JACK's time for the MIDI of a process cycle. The server's account of the
// cycle (jack_get_cycle_times) now and then makes no sense on a loaded
// machine: a cycle ending before it starts, or lying far from the server's
// present. Such a cycle is placed by its frame count from the last one that
// made sense, at the nominal rate, so that its messages keep their times.
// current() runs in the process callback: no allocation, no lock, no wait.
#include <cstdint>

#include <jack/jack.h>

class JackCycleClock {
public:
    struct Cycle {
        // JACK's time (microseconds) of the cycle's first frame.
        double microseconds = 0;
        double microsecondsPerFrame = 0;
    };

    // Host time minus JACK's time (jack_get_time) in nanoseconds, from the tightest of a run of paired
    // readings; window is that pairing's width, which a thread pre-empted between its readings widens.
    struct ClockPairing {
        std::int64_t offset = 0;
        std::uint64_t window = ~std::uint64_t(0);
    };
    static ClockPairing pairClocks();

    // Forgets the last good cycle (a new server or a new rate).
    void reset(jack_nframes_t sampleRate);
    Cycle current(jack_client_t* client, jack_nframes_t frames);

private:
    double m_nominalMicrosecondsPerFrame = 1e6 / 48000.0;
    bool m_known = false;
    jack_nframes_t m_lastFrames = 0;
    double m_lastMicroseconds = 0;
};
