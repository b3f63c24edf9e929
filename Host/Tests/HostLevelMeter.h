#pragma once
// A JACK client of the test's server that sums the squares of what reaches its input, for the level
// over any span of the server's frames, and keeps the largest sample since it was last asked. A meter whose server
// ended is left to the client library (a client of an ended server is never closed); the server started again needs a
// new meter.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>

#include <jack/jack.h>

#include "TestSupport/WaitUntil.h"

namespace hosttest {

class LevelMeter {
public:
    LevelMeter()
    {
        jack_status_t status {};
        m_client = jack_client_open("levelmeter", JackNoStartServer, &status);
        if (!m_client)
            return;
        m_port = jack_port_register(m_client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(m_client, &LevelMeter::Process, this);
        jack_on_shutdown(m_client, &LevelMeter::ServerEnded, this);
        jack_activate(m_client);
    }
    ~LevelMeter()
    {
        if (m_client && !m_serverEnded.load()) {
            jack_deactivate(m_client);
            jack_client_close(m_client);
        }
    }
    LevelMeter(const LevelMeter&) = delete;
    LevelMeter& operator=(const LevelMeter&) = delete;

    // Whether the source is connected to the meter now (the program's ports come and go with its playing).
    bool connect(const char* source)
    {
        return m_client && !m_serverEnded.load()
            && (jack_port_connected_to(m_port, source) || jack_connect(m_client, source, "levelmeter:in") == 0);
    }

    // The RMS level of what comes in over the next second of the server's frames (the song's bursts
    // repeat every second), however long a loaded machine takes to run them.
    double levelOverNextSecond() const
    {
        const double squares = m_squares.load();
        const std::uint64_t frames = m_frames.load();
        testsupport::waitUntil([&] { return m_frames.load() - frames >= kSecond; });
        const std::uint64_t counted = m_frames.load() - frames;
        return counted ? std::sqrt((m_squares.load() - squares) / double(counted)) : 0.0;
    }
    // The level of the first whole second that satisfies the condition, once one does; the last
    // second's level when none does within the patience.
    double levelOnceASecond(const std::function<bool(double)>& condition) const
    {
        double level = 0.0;
        testsupport::waitUntil([&] { return condition(level = levelOverNextSecond()); });
        return level;
    }
    // The largest magnitude that came in since the last call.
    float takePeak() { return m_peak.exchange(0.0f); }
    static constexpr std::uint64_t kSecond = 44100;

private:
    static int Process(jack_nframes_t frames, void* context)
    {
        auto* self = static_cast<LevelMeter*>(context);
        const auto* in = static_cast<const float*>(jack_port_get_buffer(self->m_port, frames));
        double sum = 0.0;
        float peak = 0.0f;
        for (jack_nframes_t f = 0; f < frames; ++f) {
            sum += double(in[f]) * in[f];
            peak = std::max(peak, std::fabs(in[f]));
        }
        // Only the reader lowers it (to 0), so a larger peak found here is never lost.
        float held = self->m_peak.load(std::memory_order_relaxed);
        while (peak > held && !self->m_peak.compare_exchange_weak(held, peak, std::memory_order_relaxed)) { }
        self->m_squares.store(self->m_squares.load(std::memory_order_relaxed) + sum, std::memory_order_relaxed);
        self->m_frames.fetch_add(frames, std::memory_order_release);
        return 0;
    }
    static void ServerEnded(void* context) { static_cast<LevelMeter*>(context)->m_serverEnded.store(true); }

    jack_client_t* m_client = nullptr;
    jack_port_t* m_port = nullptr;
    std::atomic<double> m_squares { 0.0 };
    std::atomic<float> m_peak { 0.0f };
    std::atomic<std::uint64_t> m_frames { 0 };
    std::atomic<bool> m_serverEnded { false };
};

} // namespace hosttest
