#include "MIDI/JackMIDIBackend.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>

#include <jack/midiport.h>

#include "Audio/Devices/JackClientStart.h"
#include "Audio/Realtime.h"
#include "Foundation/HostTime.h"

namespace {

constexpr std::size_t kInputRingSize = 1 << 18;
constexpr std::size_t kOutputRingSize = 1 << 16;
constexpr auto kClockOffsetPeriod = std::chrono::seconds(1);
// The server tells of a port going away before its lists leave it out: after a registration or an
// unregistration the ports are looked at again, this often, for this long.
constexpr auto kSetupSettling = std::chrono::seconds(1);
constexpr auto kSetupLook = std::chrono::milliseconds(20);
// A source that is there but cannot be connected (its program not active) is tried again less and less
// often, down to this.
constexpr auto kLongestConnectLook = std::chrono::seconds(1);
// Host-time nanoseconds within which a clock pairing is believed.
constexpr std::uint64_t kClockPairingWindow = 20'000;
// Starts of the client before MIDI goes without the server.
constexpr int kStartAttempts = 3;

void Quiet(const char*) { }

std::string StableName(const std::string& full, bool isSource) { return "jack:" + full + (isSource ? ":in" : ":out"); }

} // namespace

JackMIDIBackend::JackMIDIBackend() { sem_init(&m_inputReady, 0, 0); }

JackMIDIBackend::~JackMIDIBackend()
{
    stop();
    sem_destroy(&m_inputReady);
}

bool JackMIDIBackend::start(MIDIBackendSink* sink)
{
    std::lock_guard lock(m_mutex);
    if (m_client)
        return true;
    // libjack reports a missing server on stderr; not having one is an answer here, not an error.
    jack_set_error_function(Quiet);
    jack_set_info_function(Quiet);
    // On a loaded machine libjack may give up on a thread of the client that was slow to begin: the
    // client is started again (see JackClientStart.h).
    const auto setUp = [&](jack_client_t* client, std::string*) {
        m_client = client;
        if (!m_inputRing) {
            m_inputRing = std::make_unique<InputRing>(kInputRingSize);
            for (OutputSlot& slot : m_outputs) {
                slot.ring = std::make_unique<OutputRing>(kOutputRingSize);
                slot.frameRing = std::make_unique<OutputRing>(kOutputRingSize);
                slot.generation = 0;
            }
        }
        m_soundKnown = false;
        m_sampleRate = double(jack_get_sample_rate(m_client));
        jack_set_process_callback(m_client, &JackMIDIBackend::process, this);
        jack_set_port_registration_callback(m_client, &JackMIDIBackend::portRegistration, this);
        jack_on_shutdown(m_client, &JackMIDIBackend::serverShutdown, this);
        // Handed over two periods and a margin for a sender woken late on a busy machine, a send is in place
        // before its cycle runs (early costs nothing: it waits in the ring for its frame, and a flush drops it).
        const double period = double(jack_get_buffer_size(m_client)) / double(jack_get_sample_rate(m_client));
        m_ahead = MIDITimeStamp((2.0 * period + 0.05) * 1e9);
        m_cycleClock.reset(jack_get_sample_rate(m_client));
        m_clockOffsetKnown = false;
        m_clockPairingWindow = ~std::uint64_t(0);
        m_cycleInputEnd = 0;
        m_inputHeardUntil = 0;
        m_holds.reset();
        for (int round = 0; round < 20 && !m_clockOffsetKnown; ++round)
            measureClockOffset();
        m_sink = sink;
        m_alive = true;
        return true;
    };
    m_client = StartJackClient(kClientName, JackNoStartServer, kStartAttempts, setUp, nullptr);
    if (!m_client) {
        m_alive = false;
        m_sink = nullptr;
        return false;
    }
    m_reading = true;
    m_reader = std::thread([this] { readLoop(); });
    return true;
}

void JackMIDIBackend::stop()
{
    m_reading = false;
    sem_post(&m_inputReady);
    if (m_reader.joinable())
        m_reader.join();
    std::lock_guard lock(m_mutex);
    if (!m_client)
        return;
    // A client whose server ended is left to the client library: closing it can crash or hang it.
    if (m_alive) {
        jack_deactivate(m_client);
        jack_client_close(m_client);
    }
    m_client = nullptr;
    m_alive = false;
    m_sink = nullptr;
    for (InputSlot& slot : m_inputs)
        slot.port = nullptr;
    for (OutputSlot& slot : m_outputs) {
        slot.port = nullptr;
        slot.ring.reset();
        slot.frameRing.reset();
    }
    delete m_soundClock.exchange(nullptr);
    m_inputRing.reset();
    m_sourceInputs.clear();
    m_destinationOutputs.clear();
    m_virtualInputs.clear();
    m_virtualOutputs.clear();
}

void JackMIDIBackend::measureClockOffset()
{
    // A pairing that a loaded machine stretched would shift every stamp: once a good one is known, a
    // stretched one is not taken; before that, the tightest yet.
    const JackCycleClock::ClockPairing pairing = JackCycleClock::pairClocks();
    if (pairing.window < kClockPairingWindow || (!m_clockOffsetKnown && pairing.window < m_clockPairingWindow)) {
        m_clockOffset = pairing.offset;
        m_clockPairingWindow = pairing.window;
        m_clockOffsetKnown = pairing.window < kClockPairingWindow;
    }
}

int JackMIDIBackend::process(jack_nframes_t frames, void* context)
{
    RealtimeThreadMark processThread;
    auto* self = static_cast<JackMIDIBackend*>(context);
    const JackCycleClock::Cycle cycle = self->m_cycleClock.current(self->m_client, frames);
    const std::uint64_t cycleStart
        = std::uint64_t(std::int64_t(std::llround(cycle.microseconds * 1000)) + self->m_clockOffset.load());
    const double nanosecondsPerFrame = cycle.microsecondsPerFrame * 1000.0;
    // Held by the server's own count of frames, at its nominal rate: a cycle's length as the server measured
    // it takes in the while it was held.
    self->m_holds.noteCycle(cycleStart, frames, 1e9 / self->m_sampleRate.load(std::memory_order_relaxed));
    self->followSound(frames);
    self->m_soundTimes.noteCycle(
        cycleStart, frames, nanosecondsPerFrame, self->m_soundKnown ? self->m_soundFrame : -1.0);
    self->processInputs(frames, cycleStart, nanosecondsPerFrame);
    self->m_cycleInputEnd.store(cycleStart + std::uint64_t(frames * nanosecondsPerFrame), std::memory_order_release);
    self->processOutputs(frames, cycleStart, nanosecondsPerFrame);
    self->m_cycles.fetch_add(1, std::memory_order_release);
    return 0;
}

bool JackMIDIBackend::soundSecondsAt(MIDITimeStamp time, double* seconds) const
{
    const double rate = m_sampleRate.load(std::memory_order_relaxed);
    double frame = 0;
    if (!m_alive || !(rate > 0) || !m_soundTimes.soundFrameAt(time, &frame))
        return false;
    *seconds = frame / rate;
    return true;
}

void JackMIDIBackend::followSound(jack_nframes_t frames)
{
    REALTIME;
    const SoundClock* clock = m_soundClock.load(std::memory_order_acquire);
    m_soundWaiting = false;
    if (!clock) {
        m_soundKnown = false;
        return;
    }
    const MIDISoundPosition sound = clock->read(clock->context);
    if (sound.seconds < 0) {
        // Not started yet: what is stamped on its clock waits for it, the first beat's messages included.
        m_soundKnown = false;
        m_soundWaiting = true;
        return;
    }
    const double position = sound.seconds * m_sampleRate.load(std::memory_order_relaxed);
    const jack_nframes_t cycleFrame = jack_last_frame_time(m_client);
    const jack_nframes_t elapsed = cycleFrame - m_soundCycleStart;
    m_soundCycleStart = cycleFrame;
    // Where the sound says which of the server's cycles its latest buffer plays in, this cycle's sound is
    // known exactly, whichever of us the server ran first: the buffer itself when it is this cycle's; the
    // buffer after it when it was an earlier cycle's (the sound's client runs after us, or missed cycles,
    // in which its time stood still); nothing yet when its first buffer plays in a later cycle.
    const std::int32_t since = std::int32_t(cycleFrame - sound.cycleFrame);
    switch (sound.cycle) {
    case MIDISoundPosition::Cycle::kRenderedFor:
        m_soundFrame = since > 0 ? position + frames : position;
        m_soundKnown = true;
        return;
    case MIDISoundPosition::Cycle::kNotBefore:
        m_soundKnown = since >= 0;
        m_soundWaiting = since < 0;
        m_soundFrame = position;
        return;
    case MIDISoundPosition::Cycle::kUnknown:
        break;
    }
    // Elsewhere the sound's latest buffer plays in this cycle or began in the last: counted on from where
    // the last cycle found it (by the frames since our last cycle, so that a cycle the server ran without
    // us moves the sound on as well), the sound is where it was expected, held between the two.
    const double passed = elapsed > 0 && elapsed <= 64 * frames ? double(elapsed) : double(frames);
    const double expected = m_soundKnown ? m_soundFrame + passed : position;
    m_soundFrame = std::clamp(expected, position, position + frames);
    m_soundKnown = true;
}

bool JackMIDIBackend::setSoundClock(MIDISoundClock clock, void* context)
{
    // The server's stopping and starting wait for this (the MIDI services' lifecycle): without a client
    // no clock is taken, so none is left for a later one to read.
    if (clock && !m_client)
        return false;
    SoundClock* fresh = clock ? new SoundClock { clock, context } : nullptr;
    SoundClock* old = m_soundClock.exchange(fresh, std::memory_order_acq_rel);
    if (old) {
        waitForCycles();
        delete old;
    }
    return true;
}

void JackMIDIBackend::waitForCycles()
{
    const std::uint64_t start = m_cycles.load(std::memory_order_acquire);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (
        m_alive && m_cycles.load(std::memory_order_acquire) < start + 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void JackMIDIBackend::processInputs(jack_nframes_t frames, std::uint64_t cycleStart, double nanosecondsPerFrame)
{
    REALTIME;
    bool wrote = false;
    for (std::uint32_t i = 0; i < kMaximumPorts; ++i) {
        jack_port_t* port = m_inputs[i].port.load(std::memory_order_acquire);
        if (!port)
            continue;
        void* buffer = jack_port_get_buffer(port, frames);
        const std::uint32_t count = jack_midi_get_event_count(buffer);
        for (std::uint32_t e = 0; e < count; ++e) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, buffer, e) != 0 || event.size == 0 || event.size > kMaximumMessage)
                continue;
            const InputRecord record { cycleStart + std::uint64_t(event.time * nanosecondsPerFrame), i,
                m_inputs[i].generation.load(std::memory_order_relaxed) };
            // A reader that fell behind loses the message rather than have this wait.
            wrote = m_inputRing->write(record, event.buffer, event.size) || wrote;
        }
    }
    if (wrote)
        sem_post(&m_inputReady);
}

void JackMIDIBackend::processOutputs(jack_nframes_t frames, std::uint64_t cycleStart, double nanosecondsPerFrame)
{
    REALTIME;
    // The frame within this cycle of the next message of a ring, dropping what a flush left behind;
    // false when the ring holds nothing due in this cycle.
    const auto nextDue = [&](OutputRing& ring, bool framed, std::uint32_t generation, OutputRecord& record,
                             std::size_t& size, jack_nframes_t& frame) {
        while (ring.peek(record, size)) {
            if (record.generation != generation) {
                ring.skip();
                continue;
            }
            if (framed && m_soundWaiting)
                return false;
            double offset = 0;
            if (framed && m_soundKnown)
                offset
                    = MIDISoundTimeSeconds(record.time) * m_sampleRate.load(std::memory_order_relaxed) - m_soundFrame;
            else if (!framed && record.time > cycleStart)
                offset = double(record.time - cycleStart) / nanosecondsPerFrame;
            if (offset >= double(frames))
                return false; // a later cycle's
            frame = offset > 0 ? jack_nframes_t(offset) : 0; // a late one goes out first thing
            return true;
        }
        return false;
    };
    for (OutputSlot& slot : m_outputs) {
        jack_port_t* port = slot.port.load(std::memory_order_acquire);
        if (!port)
            continue;
        void* buffer = jack_port_get_buffer(port, frames);
        jack_midi_clear_buffer(buffer);
        const std::uint32_t generation = slot.generation.load(std::memory_order_acquire);
        jack_nframes_t last = 0;
        // The two rings each hold their records in order: the earlier of their fronts goes out first.
        for (;;) {
            OutputRecord timed {}, framed {};
            std::size_t timedSize = 0, framedSize = 0;
            jack_nframes_t timedFrame = 0, framedFrame = 0;
            const bool hasTimed = nextDue(*slot.ring, false, generation, timed, timedSize, timedFrame);
            const bool hasFramed = nextDue(*slot.frameRing, true, generation, framed, framedSize, framedFrame);
            if (!hasTimed && !hasFramed)
                break;
            const bool takeFramed = hasFramed && (!hasTimed || framedFrame < timedFrame);
            OutputRing& ring = takeFramed ? *slot.frameRing : *slot.ring;
            const std::size_t size = takeFramed ? framedSize : timedSize;
            const jack_nframes_t frame = std::max(takeFramed ? framedFrame : timedFrame, last);
            if (jack_midi_data_t* place = jack_midi_event_reserve(buffer, frame, size)) {
                ring.read(place);
                last = frame;
            } else {
                ring.skip();
            }
        }
    }
}

void JackMIDIBackend::portRegistration(jack_port_id_t, int, void* context)
{
    // No server calls from here: the reader thread looks at what changed.
    auto* self = static_cast<JackMIDIBackend*>(context);
    self->m_setupMayHaveChanged = true;
    sem_post(&self->m_inputReady);
}

void JackMIDIBackend::serverShutdown(void* context) { static_cast<JackMIDIBackend*>(context)->m_alive = false; }

std::string JackMIDIBackend::signature()
{
    std::string text;
    for (const MIDIMachineEndpoint& endpoint : endpoints())
        text += endpoint.key + (endpoint.isSource ? "<\n" : ">\n");
    return text;
}

void JackMIDIBackend::readLoop()
{
    std::string lastSignature = signature();
    auto lastOffset = std::chrono::steady_clock::now();
    auto settledBy = lastOffset, lastLook = lastOffset;
    std::chrono::steady_clock::duration connectLook = kSetupLook;
    bool allConnected = true;
    std::vector<Byte> bytes;
    while (m_reading) {
        timespec deadline;
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        deadline.tv_nsec += 100'000'000;
        if (deadline.tv_nsec >= 1'000'000'000) {
            deadline.tv_nsec -= 1'000'000'000;
            ++deadline.tv_sec;
        }
        sem_clockwait(&m_inputReady, CLOCK_MONOTONIC, &deadline);
        // Whatever the cycles up to this one received is in the ring: once handed over, it is heard.
        const MIDITimeStamp cyclesEnd = m_cycleInputEnd.load(std::memory_order_acquire);
        InputRecord record;
        std::size_t size = 0;
        while (m_inputRing->peek(record, size)) {
            bytes.resize(size);
            m_inputRing->read(bytes.data());
            std::string key;
            {
                std::lock_guard lock(m_mutex);
                if (record.slot < kMaximumPorts && m_inputs[record.slot].generation == record.generation)
                    key = m_inputs[record.slot].key;
            }
            if (!key.empty())
                m_sink->backendReceived(key, bytes.data(), bytes.size(), record.time);
        }
        m_inputHeardUntil.store(cyclesEnd, std::memory_order_release);
        const auto now = std::chrono::steady_clock::now();
        const bool told = m_setupMayHaveChanged.exchange(false);
        if (told)
            settledBy = now + kSetupSettling;
        const auto look = now < settledBy ? kSetupLook : connectLook;
        if (told || ((now < settledBy || !allConnected) && now - lastLook >= look)) {
            lastLook = now;
            allConnected = reconnectSources();
            connectLook = told || allConnected
                ? kSetupLook
                : std::min<std::chrono::steady_clock::duration>(2 * connectLook, kLongestConnectLook);
            std::string current = signature();
            if (current != lastSignature)
                m_sink->backendSetupChanged();
            lastSignature = std::move(current);
        }
        if (std::chrono::steady_clock::now() - lastOffset > kClockOffsetPeriod) {
            measureClockOffset();
            lastOffset = std::chrono::steady_clock::now();
        }
    }
}

std::vector<MIDIMachineEndpoint> JackMIDIBackend::endpoints()
{
    std::lock_guard lock(m_mutex);
    std::vector<MIDIMachineEndpoint> endpoints;
    if (!m_client || !m_alive)
        return endpoints;
    const char** names = jack_get_ports(m_client, nullptr, JACK_DEFAULT_MIDI_TYPE, 0);
    for (const char** name = names; name && *name; ++name) {
        jack_port_t* port = jack_port_by_name(m_client, *name);
        if (!port || jack_port_is_mine(m_client, port))
            continue;
        MIDIMachineEndpoint endpoint;
        endpoint.key = *name;
        endpoint.isSource = (jack_port_flags(port) & JackPortIsOutput) != 0;
        const auto colon = endpoint.key.find(':');
        endpoint.deviceName = colon == std::string::npos ? std::string() : endpoint.key.substr(0, colon);
        endpoint.name = colon == std::string::npos ? endpoint.key : endpoint.key.substr(colon + 1);
        endpoint.uniqueID = uniqueIDForName(StableName(endpoint.key, endpoint.isSource));
        endpoints.push_back(std::move(endpoint));
    }
    jack_free(names);
    return endpoints;
}

jack_port_t* JackMIDIBackend::registerPortLocked(const std::string& name, bool input)
{
    if (!m_client || !m_alive)
        return nullptr;
    return jack_port_register(
        m_client, name.c_str(), JACK_DEFAULT_MIDI_TYPE, input ? JackPortIsInput : JackPortIsOutput, 0);
}

void JackMIDIBackend::retirePortLocked(std::atomic<jack_port_t*>& slot)
{
    jack_port_t* port = slot.exchange(nullptr, std::memory_order_acq_rel);
    // A port of a server that ended went with it: the client library must not be asked about it.
    if (!port || !m_client || !m_alive)
        return;
    // Two cycles on, no process callback still holds the port.
    waitForCycles();
    jack_port_unregister(m_client, port);
}

int JackMIDIBackend::openInputLocked(const std::string& portName, const std::string& key)
{
    for (int i = 0; i < int(kMaximumPorts); ++i) {
        InputSlot& slot = m_inputs[i];
        if (slot.port.load() || !slot.key.empty())
            continue;
        jack_port_t* port = registerPortLocked(portName, true);
        if (!port)
            return -1;
        slot.key = key;
        slot.generation.fetch_add(1);
        slot.port.store(port, std::memory_order_release);
        return i;
    }
    return -1;
}

int JackMIDIBackend::reserveInputLocked(const std::string& key)
{
    for (int i = 0; i < int(kMaximumPorts); ++i) {
        InputSlot& slot = m_inputs[i];
        if (slot.port.load() || !slot.key.empty())
            continue;
        slot.key = key;
        slot.generation.fetch_add(1);
        // Without a port now (the server refused one), the reader thread makes it later.
        if (jack_port_t* port = registerPortLocked("Input Port " + std::to_string(m_portNumber++), true))
            slot.port.store(port, std::memory_order_release);
        return i;
    }
    return -1;
}

int JackMIDIBackend::openOutputLocked(const std::string& portName, const std::string& key)
{
    for (int i = 0; i < int(kMaximumPorts); ++i) {
        OutputSlot& slot = m_outputs[i];
        if (slot.port.load() || !slot.key.empty())
            continue;
        jack_port_t* port = registerPortLocked(portName, false);
        if (!port)
            return -1;
        slot.key = key;
        // The port is not in the process callback's hands: neither side uses its rings now.
        slot.ring->clear();
        slot.frameRing->clear();
        slot.port.store(port, std::memory_order_release);
        return i;
    }
    return -1;
}

void JackMIDIBackend::closeInputLocked(int slot)
{
    retirePortLocked(m_inputs[slot].port);
    m_inputs[slot].key.clear();
}

void JackMIDIBackend::closeOutputLocked(int slot)
{
    retirePortLocked(m_outputs[slot].port);
    m_outputs[slot].key.clear();
}

bool JackMIDIBackend::openSource(const std::string& key)
{
    std::lock_guard lock(m_mutex);
    if (m_sourceInputs.count(key))
        return true;
    if (!m_client || !m_alive)
        return false;
    const int slot = reserveInputLocked(key);
    if (slot < 0)
        return false;
    m_sourceInputs[key] = slot;
    // A program's port is there before the program is active, and the server connects no port of an inactive
    // client; a program that could not activate goes, and its next start makes the port again under the same
    // name; our own port may not have been made: the reader thread connects such a source as soon as it can.
    jack_port_t* input = m_inputs[slot].port.load();
    if (!input || jack_connect(m_client, key.c_str(), jack_port_name(input)) != 0) {
        m_setupMayHaveChanged = true;
        sem_post(&m_inputReady);
    }
    return true;
}

bool JackMIDIBackend::reconnectSources()
{
    // A program that made its port again under the same name between two looks keeps its key, but the
    // server let go of the connection to the port that went.
    std::lock_guard lock(m_mutex);
    if (!m_client || !m_alive)
        return true;
    bool allConnected = true;
    for (const auto& [key, slot] : m_sourceInputs) {
        if (!jack_port_by_name(m_client, key.c_str()))
            continue; // connected when it comes: its registration is a notice
        jack_port_t* input = m_inputs[slot].port.load();
        if (!input) {
            input = registerPortLocked("Input Port " + std::to_string(m_portNumber++), true);
            if (!input) {
                allConnected = false;
                continue;
            }
            m_inputs[slot].port.store(input, std::memory_order_release);
        }
        if (!jack_port_connected_to(input, key.c_str())
            && jack_connect(m_client, key.c_str(), jack_port_name(input)) != 0)
            allConnected = false;
    }
    return allConnected;
}

void JackMIDIBackend::closeSource(const std::string& key)
{
    std::lock_guard lock(m_mutex);
    auto found = m_sourceInputs.find(key);
    if (found == m_sourceInputs.end())
        return;
    closeInputLocked(found->second);
    m_sourceInputs.erase(found);
}

void JackMIDIBackend::send(const std::string& key, const Byte* bytes, std::size_t length, MIDITimeStamp time)
{
    if (length == 0 || length > kMaximumMessage)
        return;
    std::lock_guard lock(m_mutex);
    if (!m_client || !m_alive)
        return;
    int slot = -1;
    if (auto found = m_virtualOutputs.find(key); found != m_virtualOutputs.end()) {
        slot = found->second;
    } else if (auto open = m_destinationOutputs.find(key); open != m_destinationOutputs.end()) {
        slot = open->second;
    } else {
        slot = openOutputLocked("Output Port " + std::to_string(m_portNumber++), key);
        if (slot < 0)
            return;
        if (jack_connect(m_client, jack_port_name(m_outputs[slot].port.load()), key.c_str()) != 0) {
            closeOutputLocked(slot);
            return;
        }
        m_destinationOutputs[key] = slot;
    }
    OutputSlot& output = m_outputs[slot];
    OutputRing& ring = MIDIIsSoundTime(time) ? *output.frameRing : *output.ring;
    ring.write(OutputRecord { time, output.generation.load() }, bytes, length);
}

void JackMIDIBackend::flush(const std::string& key)
{
    std::lock_guard lock(m_mutex);
    for (const auto* table : { &m_destinationOutputs, &m_virtualOutputs })
        if (auto found = table->find(key); found != table->end())
            m_outputs[found->second].generation.fetch_add(1, std::memory_order_acq_rel);
}

bool JackMIDIBackend::createVirtualSource(const std::string& name, std::string* key)
{
    std::lock_guard lock(m_mutex);
    const std::string made = "virtual source " + std::to_string(m_portNumber++);
    const int slot = openOutputLocked(name, made);
    if (slot < 0)
        return false;
    m_virtualOutputs[made] = slot;
    *key = made;
    return true;
}

bool JackMIDIBackend::createVirtualDestination(const std::string& name, std::string* key)
{
    std::lock_guard lock(m_mutex);
    const std::string made = "virtual destination " + std::to_string(m_portNumber++);
    const int slot = openInputLocked(name, made);
    if (slot < 0)
        return false;
    m_virtualInputs[made] = slot;
    *key = made;
    return true;
}

void JackMIDIBackend::disposeVirtual(const std::string& key)
{
    std::lock_guard lock(m_mutex);
    if (auto found = m_virtualOutputs.find(key); found != m_virtualOutputs.end()) {
        closeOutputLocked(found->second);
        m_virtualOutputs.erase(found);
    }
    if (auto found = m_virtualInputs.find(key); found != m_virtualInputs.end()) {
        closeInputLocked(found->second);
        m_virtualInputs.erase(found);
    }
}
