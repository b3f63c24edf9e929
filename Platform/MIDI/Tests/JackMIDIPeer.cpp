#include "MIDI/Tests/JackMIDIPeer.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>

#include <jack/midiport.h>

#include "Audio/Devices/JackClientStart.h"
#include "Audio/JackCycleClock.h"
#include "Audio/RealtimeThreadMark.h"
#include "MIDI/MIDIServices.h"
#include "TestSupport/WaitUntil.h"

namespace miditest {

JackMIDIPeer::JackMIDIPeer(const char* name)
{
    // Started again where a loaded machine ran a thread libjack started for it too late (JackClientStart.h).
    m_client = StartJackClient(
        name, JackNoStartServer, kStartAttempts,
        [this](jack_client_t* client, std::string*) {
            m_in = jack_port_register(client, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
            m_out = jack_port_register(client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
            m_cycleClock.reset(jack_get_sample_rate(client));
            jack_set_process_callback(client, &JackMIDIPeer::process, this);
            return m_in && m_out;
        },
        &m_why);
}

JackMIDIPeer::~JackMIDIPeer()
{
    if (m_client)
        jack_client_close(m_client);
}

std::string JackMIDIPeer::portName(const char* shortName) const
{
    return m_client ? std::string(jack_get_client_name(m_client)) + ":" + shortName : std::string();
}

std::string JackMIDIPeer::findPort(const std::string& pattern, const std::function<bool()>& gone) const
{
    std::string found;
    testsupport::waitUntil([&] {
        const char** names = m_client ? jack_get_ports(m_client, pattern.c_str(), JACK_DEFAULT_MIDI_TYPE, 0) : nullptr;
        found = names && names[0] ? names[0] : "";
        jack_free(names);
        return !m_client || !found.empty() || (gone && gone());
    });
    return found;
}

bool JackMIDIPeer::connect(const std::string& from, const std::string& to, const std::function<bool()>& gone) const
{
    if (!m_client || from.empty() || to.empty())
        return false;
    // A client that has only just started may not be active yet.
    bool made = false;
    testsupport::waitUntil([&] {
        const int status = jack_connect(m_client, from.c_str(), to.c_str());
        made = status == 0 || status == EEXIST;
        return made || (gone && gone());
    });
    // In the server's graph from the next cycle on: two of this client's cycles later it holds,
    // however late a loaded server runs them.
    return made && passCycles(2);
}

bool JackMIDIPeer::awaitOutputConnected() const
{
    return m_client && testsupport::waitUntil([&] { return jack_port_connected(m_out) > 0; }) && passCycles(2);
}

bool JackMIDIPeer::passCycles(std::size_t count) const
{
    const std::size_t cycle = m_cycles.load();
    return testsupport::waitUntil([&] { return m_cycles.load() >= cycle + count || !JackServerTest::Broken().empty(); })
        && m_cycles.load() >= cycle + count;
}

void JackMIDIPeer::play(Byte status, int count, jack_nframes_t spacing)
{
    m_status = status;
    m_spacing = spacing;
    m_next = 0;
    m_remaining.store(count);
}

std::vector<JackMIDIPeer::Event> JackMIDIPeer::heard(std::size_t atLeast) const
{
    if (atLeast > 0)
        testsupport::waitUntil([&] { return m_count.load() >= atLeast; });
    return std::vector<Event>(m_events.begin(), m_events.begin() + std::min(m_count.load(), m_events.size()));
}

bool JackMIDIPeer::rewindTransport() const
{
    jack_transport_locate(m_client, 0);
    return testsupport::waitUntil([&] {
        jack_position_t position {};
        jack_transport_query(m_client, &position);
        return position.frame == 0;
    });
}

std::vector<double> JackMIDIPeer::played() const
{
    return std::vector<double>(m_played.begin(), m_played.begin() + std::min(m_playedCount.load(), m_played.size()));
}

double JackMIDIPeer::serverTime(MIDITimeStamp hostTime) const
{
    // One reading pre-empted between its two clocks would be off by as long as the pause.
    return (double(hostTime) - double(JackCycleClock::pairClocks().offset)) / 1e3;
}

int JackMIDIPeer::process(jack_nframes_t frames, void* context)
{
    RealtimeThreadMark processThread;
    auto* self = static_cast<JackMIDIPeer*>(context);
    self->m_cycles.fetch_add(1);
    const jack_nframes_t base = jack_last_frame_time(self->m_client);
    const JackCycleClock::Cycle cycle = self->m_cycleClock.current(self->m_client, frames);
    auto timeOf = [&](jack_nframes_t offset) { return cycle.microseconds + offset * cycle.microsecondsPerFrame; };
    void* in = jack_port_get_buffer(self->m_in, frames);
    for (std::uint32_t i = 0, n = jack_midi_get_event_count(in); i < n; ++i) {
        jack_midi_event_t event;
        const std::size_t index = self->m_count.load();
        if (jack_midi_event_get(&event, in, i) == 0 && event.size > 0 && index < self->m_events.size()) {
            self->m_events[index] = { base + event.time, event.buffer[0], timeOf(event.time),
                Byte(event.size > 1 ? event.buffer[1] : 0), Byte(event.size > 2 ? event.buffer[2] : 0) };
            self->m_count.store(index + 1);
        }
    }
    void* out = jack_port_get_buffer(self->m_out, frames);
    jack_midi_clear_buffer(out);
    if (self->m_remaining.load() > 0 && self->m_next == 0)
        self->m_next = base + 4 * frames; // a few cycles on, once new connections hold
    // A loaded server may skip cycles: what fell due in them goes out at the start of this one.
    if (self->m_remaining.load() > 0 && std::int32_t(self->m_next - base) < 0)
        self->m_next = base;
    while (self->m_remaining.load() > 0 && self->m_next < base + frames) {
        jack_midi_event_write(out, self->m_next - base, &self->m_status, 1);
        const std::size_t index = self->m_playedCount.load();
        if (index < self->m_played.size()) {
            self->m_played[index] = timeOf(self->m_next - base);
            self->m_playedCount.store(index + 1);
        }
        self->m_next += self->m_spacing;
        self->m_remaining.fetch_sub(1);
    }
    return 0;
}

testsupport::JackTestServer* JackServerTest::s_server = nullptr;

void JackServerTest::StartServer(testsupport::JackTestServer::Cycles cycles)
{
    s_server = new testsupport::JackTestServer(2, cycles);
}

void JackServerTest::TearDownTestSuite()
{
    delete s_server;
    s_server = nullptr;
}

void JackServerTest::SetUp()
{
    // A server whose cycles broke under the test before (it said so) serves the next one anew: all that
    // test's clients have gone.
    if (s_server && !s_server->Broken().empty()) {
        std::fprintf(stderr, "the JACK test server is started anew: its cycles broke under the test before\n");
        s_server->StartFresh();
    }
    // Only a machine without jackd is excused; a server that is there but does not start is a failure.
    TESSARYN_ASSERT_JACK_SERVER_READY(*s_server);
}

std::vector<double> Misses(const std::vector<double>& times, const std::vector<double>& others)
{
    std::vector<double> misses;
    for (double time : times) {
        double nearest = 1e12;
        for (double other : others)
            nearest = std::min(nearest, std::abs(other - time));
        misses.push_back(nearest);
    }
    return misses;
}

} // namespace miditest
