#include "TestSupport/JackCapture.h"

#include <algorithm>

namespace testsupport {

JackCapture::JackCapture(std::string clientName, std::size_t frames, float threshold)
    : m_name(std::move(clientName))
    , m_threshold(threshold)
    , m_samples(frames)
{
    jack_status_t status;
    m_client = jack_client_open(m_name.c_str(), JackNoStartServer, &status);
    if (!m_client)
        return;
    m_port = jack_port_register(m_client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(m_client, &JackCapture::Process, this);
    jack_activate(m_client);
}

JackCapture::~JackCapture()
{
    if (m_client) {
        jack_deactivate(m_client);
        jack_client_close(m_client);
    }
}

bool JackCapture::Connect(const char* source)
{
    return m_client && jack_connect(m_client, source, (m_name + ":in").c_str()) == 0;
}

int JackCapture::Process(jack_nframes_t frames, void* context)
{
    auto* self = static_cast<JackCapture*>(context);
    const auto* in = static_cast<const float*>(jack_port_get_buffer(self->m_port, frames));
    std::size_t count = self->m_count.load(std::memory_order_relaxed);
    const jack_nframes_t first = jack_last_frame_time(self->m_client);
    if (self->m_running && first != self->m_next && count > 0) {
        // Cycles we missed: their frames never reach us; where they were is noted.
        const std::size_t gaps = self->m_gapCount.load(std::memory_order_relaxed);
        if (gaps < kGapCapacity)
            self->m_gaps[gaps] = count;
        self->m_gapCount.store(gaps + 1, std::memory_order_release);
    }
    self->m_running = true;
    self->m_next = first + frames;
    for (jack_nframes_t f = 0; f < frames && count < self->m_samples.size(); ++f)
        if (count > 0 || in[f] > self->m_threshold)
            self->m_samples[count++] = in[f];
    self->m_count.store(count, std::memory_order_release);
    return 0;
}

std::vector<std::size_t> JackCapture::Gaps() const
{
    const std::size_t count = std::min(m_gapCount.load(std::memory_order_acquire), kGapCapacity);
    return { m_gaps, m_gaps + count };
}

} // namespace testsupport
