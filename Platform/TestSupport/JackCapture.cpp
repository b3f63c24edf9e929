/*
 * Records one JACK input into a buffer allocated before the client starts, so the process callback
 * only has to fill it. The constructor registers the port and callback, Connect attaches a source,
 * and Process then appends samples on JACK's thread while the test polls Count() and reads
 * Samples() and Gaps(). Each atomic count is published after the data it covers, which lets the
 * test read without a lock.
 */
#include "TestSupport/JackCapture.h"

#include <algorithm>
#include <cctype>

#include "Audio/Devices/JackClientStart.h"

namespace testsupport {

JackCapture::JackCapture(std::string clientName, std::size_t frames, float threshold)
    : m_name(std::move(clientName))
    , m_threshold(threshold)
    , m_samples(frames)
{
    // Started again where a loaded machine ran a thread libjack started for it too late (JackClientStart.h).
    const auto setUp = [this](jack_client_t* client, std::string*) {
        // Process reads m_client, so it is set before the callback is registered and not only once
        // StartJackClient returns.
        m_client = client;
        m_port = jack_port_register(client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client, &JackCapture::Process, this);
        return m_port != nullptr;
    };
    m_client = StartJackClient(m_name, JackNoStartServer, kStarts, setUp, nullptr);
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
    if (!m_client)
        return false;
    const std::string input = m_name + ":in";
    if (jack_connect(m_client, source, input.c_str()) == 0)
        return true;
    const std::string name(source);
    const std::size_t colon = name.find(':');
    if (colon == std::string::npos)
        return false;
    const std::string client = name.substr(0, colon);
    // The colon stays with the port: "synth:out" splits into "synth" and ":out", so a renamed
    // "synth-01:out" must be 5 + 3 + 4 = 12 characters long.
    const std::string port = name.substr(colon);
    bool connected = false;
    const char** ports = jack_get_ports(m_client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
    for (std::size_t i = 0; ports && ports[i] && !connected; ++i) {
        const std::string candidate(ports[i]);
        const bool renamed = candidate.size() == client.size() + 3 + port.size()
            && candidate.compare(0, client.size() + 1, client + "-") == 0
            && std::isdigit(static_cast<unsigned char>(candidate[client.size() + 1]))
            && std::isdigit(static_cast<unsigned char>(candidate[client.size() + 2]))
            && candidate.compare(client.size() + 3, std::string::npos, port) == 0;
        connected = renamed && jack_connect(m_client, ports[i], input.c_str()) == 0;
    }
    jack_free(ports);
    return connected;
}

int JackCapture::Process(jack_nframes_t frames, void* context)
{
    auto* self = static_cast<JackCapture*>(context);
    const auto* in = static_cast<const float*>(jack_port_get_buffer(self->m_port, frames));
    std::size_t count = self->m_count.load(std::memory_order_relaxed);
    const jack_nframes_t first = jack_last_frame_time(self->m_client);
    // With 256-frame cycles, a cycle at 1000 expects the next at 1256; one starting at 1512 means
    // a cycle was missed. Gaps before the first kept sample do not matter.
    if (self->m_running && first != self->m_next && count > 0) {
        // Cycles we missed: their frames never reach us; where they were is noted.
        const std::size_t gaps = self->m_gapCount.load(std::memory_order_relaxed);
        if (gaps < kGapCapacity)
            self->m_gaps[gaps] = count;
        self->m_gapCount.store(gaps + 1, std::memory_order_release);
    }
    self->m_running = true;
    self->m_next = first + frames;
    // The threshold only decides where recording starts; after that quiet samples are kept too,
    // until the buffer is full.
    for (jack_nframes_t f = 0; f < frames && count < self->m_samples.size(); ++f)
        if (count > 0 || in[f] > self->m_threshold)
            self->m_samples[count++] = in[f];
    self->m_count.store(count, std::memory_order_release);
    return 0;
}

std::vector<std::size_t> JackCapture::Gaps() const
{
    // The counter goes on past kGapCapacity although no further positions are stored, so it is
    // clamped before use as a length.
    const std::size_t count = std::min(m_gapCount.load(std::memory_order_acquire), kGapCapacity);
    return { m_gaps, m_gaps + count };
}

} // namespace testsupport
