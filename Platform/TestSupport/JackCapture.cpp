#include "TestSupport/JackCapture.h"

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
    for (jack_nframes_t f = 0; f < frames && count < self->m_samples.size(); ++f)
        if (count > 0 || in[f] > self->m_threshold)
            self->m_samples[count++] = in[f];
    self->m_count.store(count, std::memory_order_release);
    return 0;
}

} // namespace testsupport
