/*
 * Lists, opens and creates MIDI ports through RtMidi and passes what they receive to a
 * MIDIBackendSink. start() makes two lister objects and a polling thread that compares port lists
 * and tells the sink when they differ. Incoming messages take another path, from RtMidi's callback
 * straight to the sink. m_mutex guards the port maps, the listers and the set of own ports, and
 * methods ending in Locked expect it to be held; m_pollMutex guards only the flag that keeps the
 * thread running. stop() joins that thread before it releases the ports.
 */
#include "MIDI/RtMidiBackend.h"

#include <chrono>

#include <rtmidi/RtMidi.h>

#include "Foundation/HostTime.h"

namespace {

constexpr auto kPollPeriod = std::chrono::milliseconds(500);

RtMidi::Api ToRtMidi(RtMidiBackend::Api api)
{
    return api == RtMidiBackend::Api::Alsa ? RtMidi::LINUX_ALSA : RtMidi::UNIX_JACK;
}

// Errors after construction come here instead of as exceptions; the callers check the outcome.
void IgnoreError(RtMidiError::Type, const std::string&, void*) { }

// The error type is not looked at, so a mere warning also sets the flag. The bool behind the
// pointer must outlive this callback's registration.
void NoteError(RtMidiError::Type, const std::string&, void* failed) { *static_cast<bool*>(failed) = true; }

// Gives the first port with exactly this name, or -1. Port numbers shift as ports come and go, so
// callers look the name up right before opening.
template <class Port> int IndexOf(Port& port, const std::string& name)
{
    const unsigned count = port.getPortCount();
    for (unsigned i = 0; i < count; ++i)
        if (port.getPortName(i) == name)
            return int(i);
    return -1;
}

} // namespace

struct RtMidiBackend::Input {
    RtMidiBackend* backend = nullptr;
    std::string key;
    // Declared last and so destroyed first: the callback it runs still finds key and backend
    // intact while it shuts down.
    std::unique_ptr<RtMidiIn> in;

    // Runs on RtMidi's side without m_mutex. RtMidi's delta time is dropped, and the message is
    // stamped with the host time at which it arrives here.
    static void received(double, std::vector<unsigned char>* message, void* context)
    {
        auto* input = static_cast<Input*>(context);
        if (!message || message->empty())
            return;
        const MIDITimeStamp now = foundation::hostTimeNow();
        if (MIDIBackendSink* sink = input->backend->m_sink)
            sink->backendReceived(input->key, message->data(), message->size(), now);
    }
};

RtMidiBackend::RtMidiBackend(Api api)
    : m_api(api)
{
}

RtMidiBackend::~RtMidiBackend() { stop(); }

void RtMidiBackend::splitPortName(Api api, const std::string& full, std::string* device, std::string* port)
{
    std::string name = full;
    if (api == Api::Alsa) {
        // "Client:Port 14:0": the trailing client and port numbers change from boot to boot.
        const auto space = name.rfind(' ');
        // Only a last word holding a colon is cut: "Synth:Port 1 14:0" becomes "Synth:Port 1",
        // while a plain "Synth:Port 1" keeps its "1".
        if (space != std::string::npos && name.find(':', space) != std::string::npos)
            name.resize(space);
    }
    // The first colon divides, so later ones stay in the port name. Without a colon the whole name
    // is the port and the device is empty.
    const auto colon = name.find(':');
    if (colon == std::string::npos) {
        device->clear();
        *port = name;
        return;
    }
    *device = name.substr(0, colon);
    *port = name.substr(colon + 1);
}

// A second start needs a stop() between, since assigning over a joinable std::thread terminates
// the program. On failure both listers are released and no thread runs.
bool RtMidiBackend::start(MIDIBackendSink* sink)
{
    std::lock_guard lock(m_mutex);
    try {
        m_sourceLister = std::make_unique<RtMidiIn>(ToRtMidi(m_api), kClientName);
        m_destinationLister = std::make_unique<RtMidiOut>(ToRtMidi(m_api), kClientName);
        // Without a server RtMidi's JACK client only warns, when it first lists.
        bool failed = m_sourceLister->getCurrentApi() != ToRtMidi(m_api);
        m_sourceLister->setErrorCallback(NoteError, &failed);
        m_sourceLister->getPortCount();
        // Replaces the callback that points at the local flag before that flag goes out of scope.
        m_sourceLister->setErrorCallback(IgnoreError);
        m_destinationLister->setErrorCallback(IgnoreError);
        if (failed)
            throw RtMidiError("no MIDI system", RtMidiError::DRIVER_ERROR);
    } catch (const RtMidiError&) {
        m_sourceLister.reset();
        m_destinationLister.reset();
        return false;
    }
    m_sink = sink;
    {
        std::lock_guard polling(m_pollMutex);
        m_polling = true;
    }
    m_pollThread = std::thread([this] { poll(); });
    return true;
}

// Harmless without a start, or twice. It must not be called from backendSetupChanged(), which runs
// on the very thread joined here.
void RtMidiBackend::stop()
{
    {
        std::lock_guard polling(m_pollMutex);
        m_polling = false;
    }
    m_pollWake.notify_all();
    // Joined before m_mutex is taken, because poll() needs that mutex to finish its round.
    if (m_pollThread.joinable())
        m_pollThread.join();
    std::lock_guard lock(m_mutex);
    m_inputs.clear();
    m_virtualInputs.clear();
    m_outputs.clear();
    m_virtualOutputs.clear();
    m_sourceLister.reset();
    m_destinationLister.reset();
    // Cleared after the inputs are gone, as their callbacks read it without the lock.
    m_sink = nullptr;
}

// The "in " and "out " tags keep a source and a destination of the same name apart. Being a set,
// the result does not depend on the order in which RtMidi lists the ports.
std::set<std::string> RtMidiBackend::portNamesLocked()
{
    std::set<std::string> names;
    if (!m_sourceLister)
        return names;
    for (unsigned i = 0, n = m_sourceLister->getPortCount(); i < n; ++i)
        names.insert("in " + m_sourceLister->getPortName(i));
    for (unsigned i = 0, n = m_destinationLister->getPortCount(); i < n; ++i)
        names.insert("out " + m_destinationLister->getPortName(i));
    return names;
}

template <class Make> void RtMidiBackend::noteOwnPortsLocked(Make make)
{
    // Own ports are told by difference, so make must do the opening itself, between the two
    // listings.
    const std::set<std::string> before = portNamesLocked();
    make();
    for (const std::string& name : portNamesLocked())
        if (!before.count(name))
            m_ownPorts.insert(name);
}

std::vector<MIDIMachineEndpoint> RtMidiBackend::endpoints()
{
    std::lock_guard lock(m_mutex);
    return endpointsLocked();
}

std::vector<MIDIMachineEndpoint> RtMidiBackend::endpointsLocked()
{
    std::vector<MIDIMachineEndpoint> endpoints;
    for (const std::string& tagged : portNamesLocked()) {
        if (m_ownPorts.count(tagged))
            continue;
        MIDIMachineEndpoint endpoint;
        endpoint.isSource = tagged.starts_with("in ");
        // Drops the tag, 3 characters for "in " and 4 for "out ". The key stays the full RtMidi
        // name, which IndexOf needs to find the port again.
        endpoint.key = tagged.substr(endpoint.isSource ? 3 : 4);
        splitPortName(m_api, endpoint.key, &endpoint.deviceName, &endpoint.name);
        // The ID is built from the split names: "in Synth:Port 1 14:0" gives "alsa:Synth:Port
        // 1:in", the same after ALSA renumbers the client.
        const std::string stable = (m_api == Api::Alsa ? "alsa:" : "jack:") + endpoint.deviceName + ":" + endpoint.name
            + (endpoint.isSource ? ":in" : ":out");
        endpoint.uniqueID = uniqueIDForName(stable);
        endpoints.push_back(std::move(endpoint));
    }
    return endpoints;
}

std::unique_ptr<RtMidiBackend::Input> RtMidiBackend::makeInput(const std::string& key)
{
    auto input = std::make_unique<Input>();
    input->backend = this;
    input->key = key;
    try {
        input->in = std::make_unique<RtMidiIn>(ToRtMidi(m_api), kClientName);
    } catch (const RtMidiError&) {
        return nullptr;
    }
    input->in->setErrorCallback(IgnoreError);
    // The flags stand for system-exclusive, timing and active sensing: the first two pass, active
    // sensing is dropped.
    input->in->ignoreTypes(false, false, true);
    // The raw pointer stays valid when the unique_ptr is moved into a map, since the Input itself
    // does not move.
    input->in->setCallback(&Input::received, input.get());
    return input;
}

bool RtMidiBackend::openSource(const std::string& key)
{
    std::lock_guard lock(m_mutex);
    if (m_inputs.count(key))
        return true;
    std::unique_ptr<Input> input = makeInput(key);
    if (!input)
        return false;
    noteOwnPortsLocked([&] {
        const int index = IndexOf(*input->in, key);
        if (index >= 0)
            input->in->openPort(unsigned(index), "Input Port");
    });
    // Covers both a name no longer listed and a failed openPort, whose error went to IgnoreError.
    // The unopened Input is then discarded.
    if (!input->in->isPortOpen())
        return false;
    m_inputs[key] = std::move(input);
    return true;
}

void RtMidiBackend::closeSource(const std::string& key)
{
    std::lock_guard lock(m_mutex);
    m_inputs.erase(key);
}

// The time stamp is unused: the message goes out at once. A destination is opened on its first
// message and kept; if opening fails, the message is dropped and the next send tries again.
void RtMidiBackend::send(const std::string& key, const Byte* bytes, std::size_t length, MIDITimeStamp)
{
    std::lock_guard lock(m_mutex);
    RtMidiOut* out = nullptr;
    if (auto virtualOut = m_virtualOutputs.find(key); virtualOut != m_virtualOutputs.end()) {
        out = virtualOut->second.get();
    } else if (auto open = m_outputs.find(key); open != m_outputs.end()) {
        out = open->second.get();
    } else {
        std::unique_ptr<RtMidiOut> made;
        try {
            made = std::make_unique<RtMidiOut>(ToRtMidi(m_api), kClientName);
        } catch (const RtMidiError&) {
            return;
        }
        made->setErrorCallback(IgnoreError);
        noteOwnPortsLocked([&] {
            const int index = IndexOf(*made, key);
            if (index >= 0)
                made->openPort(unsigned(index), "Output Port");
        });
        if (!made->isPortOpen())
            return;
        out = made.get();
        m_outputs[key] = std::move(made);
    }
    out->sendMessage(bytes, length);
}

bool RtMidiBackend::createVirtualSource(const std::string& name, std::string* key)
{
    std::lock_guard lock(m_mutex);
    // A source of this program is an output to RtMidi, so send() with its key writes to whoever is
    // connected.
    std::unique_ptr<RtMidiOut> out;
    try {
        out = std::make_unique<RtMidiOut>(ToRtMidi(m_api), kClientName);
    } catch (const RtMidiError&) {
        return false;
    }
    // RtMidi does not count a virtual port as open: its errors tell.
    bool failed = false;
    out->setErrorCallback(NoteError, &failed);
    noteOwnPortsLocked([&] { out->openVirtualPort(name); });
    out->setErrorCallback(IgnoreError);
    if (failed)
        return false;
    *key = "virtual source " + std::to_string(m_nextVirtual++);
    m_virtualOutputs[*key] = std::move(out);
    return true;
}

bool RtMidiBackend::createVirtualDestination(const std::string& name, std::string* key)
{
    std::lock_guard lock(m_mutex);
    // The key is needed before the port exists, because the Input reports under it. Both kinds
    // share one counter: a source numbered 1 is followed by "virtual destination 2", and a failure
    // here uses up a number.
    const std::string made = "virtual destination " + std::to_string(m_nextVirtual++);
    std::unique_ptr<Input> input = makeInput(made);
    if (!input)
        return false;
    bool failed = false;
    input->in->setErrorCallback(NoteError, &failed);
    noteOwnPortsLocked([&] { input->in->openVirtualPort(name); });
    input->in->setErrorCallback(IgnoreError);
    if (failed)
        return false;
    *key = made;
    m_virtualInputs[made] = std::move(input);
    return true;
}

void RtMidiBackend::disposeVirtual(const std::string& key)
{
    std::lock_guard lock(m_mutex);
    // The two kinds of key differ in their prefix, so at most one erase finds something; an
    // unknown key does nothing.
    m_virtualInputs.erase(key);
    m_virtualOutputs.erase(key);
}

// One line per foreign port, with its direction. It uses the full key, so a port that is merely
// renumbered also counts as a change.
std::string RtMidiBackend::signatureLocked()
{
    std::string signature;
    for (const MIDIMachineEndpoint& endpoint : endpointsLocked())
        signature += endpoint.key + (endpoint.isSource ? "<\n" : ">\n");
    return signature;
}

void RtMidiBackend::poll()
{
    std::string last;
    {
        std::lock_guard lock(m_mutex);
        last = signatureLocked();
    }
    std::unique_lock polling(m_pollMutex);
    while (m_polling) {
        // An early wake does no harm: it only brings the next comparison forward.
        m_pollWake.wait_for(polling, kPollPeriod);
        if (!m_polling)
            break;
        // Released while listing, so stop() can clear the flag meanwhile. It also keeps the lock
        // order: start() takes m_pollMutex while holding m_mutex, so the reverse nesting here
        // could deadlock.
        polling.unlock();
        std::string now;
        MIDIBackendSink* sink = nullptr;
        {
            std::lock_guard lock(m_mutex);
            now = signatureLocked();
            sink = m_sink;
        }
        // Called with neither mutex held, so the sink can call endpoints() or openSource() from
        // its handler.
        if (now != last && sink)
            sink->backendSetupChanged();
        last = std::move(now);
        polling.lock();
    }
}
