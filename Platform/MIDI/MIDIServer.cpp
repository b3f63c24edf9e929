/*
 * Keeps the tables of clients, ports and endpoints and moves MIDI bytes between them and one
 * backend. Outgoing packets pass through scheduleLocked() and usually the scheduler to
 * deliverScheduled(), which hands them to the backend, queues a task for this process's
 * procedures, or both; incoming bytes become tasks in backendReceived(). Tasks run one by one
 * under m_dispatchMutex, on the dispatch thread or inside backendDeliverDue(). m_mutex guards the
 * tables and m_taskMutex the queue, while m_lifecycleMutex covers start and stop and is taken
 * before m_mutex. Methods ending in Locked expect m_mutex to be held.
 */
#include "MIDI/MIDIServer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string_view>
#include <unistd.h>

#include "Foundation/HostTime.h"
#include "Foundation/ThreadKind.h"
#include "MIDI/JackMIDIBackend.h"
#include "MIDI/LoopbackMIDIBackend.h"
#include "MIDI/MIDIServices.h"
#include "MIDI/RtMidiBackend.h"

namespace {

// The backends to try, in order, when none was installed.
std::vector<std::unique_ptr<MIDIBackend>> CandidateBackends()
{
    std::vector<std::unique_ptr<MIDIBackend>> candidates;
    const char* chosen = std::getenv("TESSARYN_MIDI_BACKEND");
    const std::string_view name = chosen ? chosen : "";
    // Nothing is added for this name: with an empty list startLocked() falls through to its own
    // loopback backend.
    if (name == "loopback") {
    } else if (name == "jack") {
        candidates.push_back(std::make_unique<JackMIDIBackend>());
    } else if (name == "rtmidi-jack") {
        candidates.push_back(std::make_unique<RtMidiBackend>(RtMidiBackend::Api::Jack));
    } else if (name == "alsa") {
        candidates.push_back(std::make_unique<RtMidiBackend>(RtMidiBackend::Api::Alsa));
    } else {
        // An unset or unknown name lands here. ALSA is tried just when the sequencer device can be
        // both read and written, so a machine without it goes straight to JACK.
        if (::access("/dev/snd/seq", R_OK | W_OK) == 0)
            candidates.push_back(std::make_unique<RtMidiBackend>(RtMidiBackend::Api::Alsa));
        candidates.push_back(std::make_unique<JackMIDIBackend>());
    }
    return candidates;
}

bool IsEndpoint(MIDIObjectType type)
{
    return type == kMIDIObjectType_Source || type == kMIDIObjectType_Destination
        || type == kMIDIObjectType_ExternalSource || type == kMIDIObjectType_ExternalDestination;
}

bool IsEntity(MIDIObjectType type) { return type == kMIDIObjectType_Entity || type == kMIDIObjectType_ExternalEntity; }

} // namespace

MIDIServer& MIDIServer::Shared()
{
    // Never destroyed: procedures may still run on its threads while the process exits.
    static MIDIServer* server = new MIDIServer;
    return *server;
}

bool MIDIServer::SetBackend(std::unique_ptr<MIDIBackend> backend)
{
    std::lock_guard lifecycle(m_lifecycleMutex);
    std::lock_guard lock(m_mutex);
    // A running backend cannot be exchanged, because the scheduler and the object table are tied
    // to it.
    if (m_started)
        return false;
    m_backend = std::move(backend);
    // Passing null brings back the choice by CandidateBackends(). The flag also tells shutDown()
    // to keep the backend for the next start.
    m_installed = m_backend != nullptr;
    return true;
}

MIDIBackend* MIDIServer::RunningBackend()
{
    std::lock_guard lock(m_mutex);
    // The pointer does not own the backend, and shutDown() may destroy it, so it must not be kept
    // beyond the life of the last client.
    return m_started ? m_backend.get() : nullptr;
}

MIDITimeStamp MIDIServer::Now()
{
    std::lock_guard lock(m_mutex);
    // An installed backend's clock counts even before the start; without a backend the host clock
    // stands in.
    return m_backend ? m_backend->now() : foundation::hostTimeNow();
}

std::size_t MIDIServer::DroppedDeliveries() const
{
    std::lock_guard lock(m_taskMutex);
    return m_dropped;
}

MIDITimeStamp MIDIServer::InputHeardUntil()
{
    std::lock_guard lock(m_mutex);
    const MIDITimeStamp heard = m_backend ? m_backend->inputHeardUntil() : 0;
    // A backend answering 0 has no mark of its own to give, so the present time is used instead.
    return heard ? heard : (m_backend ? m_backend->now() : foundation::hostTimeNow());
}

MIDITimeStamp MIDIServer::InputHeldBetween(MIDITimeStamp from, MIDITimeStamp to)
{
    std::lock_guard lock(m_mutex);
    return m_backend ? m_backend->inputHeldBetween(from, to) : 0;
}

bool MIDIServer::SoundSecondsAt(MIDITimeStamp time, double* seconds)
{
    std::lock_guard lock(m_mutex);
    return m_backend && m_backend->soundSecondsAt(time, seconds);
}

bool MIDIServer::InputWaiting() const
{
    std::lock_guard lock(m_taskMutex);
    return m_inputWaiting > 0;
}

// Needs both m_lifecycleMutex and m_mutex. The backend's start() runs under them, which works with
// input arriving early because backendReceived() and backendSetupChanged() just queue a task and
// take m_taskMutex alone.
bool MIDIServer::startLocked()
{
    std::vector<std::unique_ptr<MIDIBackend>> candidates;
    // An installed backend is the sole candidate: if it fails, the loopback follows and the
    // machine's other backends are not tried.
    if (m_installed && m_backend)
        candidates.push_back(std::move(m_backend));
    else
        candidates = CandidateBackends();
    m_backend.reset();
    for (auto& candidate : candidates) {
        if (candidate->start(this)) {
            m_backend = std::move(candidate);
            break;
        }
        std::fprintf(stderr, "MIDI: the %s backend could not start; trying the next\n", candidate->name().c_str());
    }
    if (!m_backend) {
        m_backend = std::make_unique<LoopbackMIDIBackend>(LoopbackMIDIBackend::Clock::Real);
        m_backend->start(this);
    }
    m_manual = m_backend->isManual();
    // The scheduler's clock holds this plain pointer, so the backend has to outlive the
    // scheduler's thread; shutDown() stops that thread first.
    MIDIBackend* backend = m_backend.get();
    m_scheduler = std::make_unique<MIDIScheduler>([backend] { return backend->now(); },
        [this](MIDIScheduler::Item&& item) { deliverScheduled(std::move(item)); }, backend->sendAhead());
    m_started = true;
    // Scanning before ClientCreate() returns means the first client finds the machine's endpoints
    // at once, without waiting for a change notice.
    rescanLocked();
    // A manual backend gets neither thread; sends and tasks move when it calls
    // backendDeliverDue().
    if (!m_manual) {
        {
            std::lock_guard tasks(m_taskMutex);
            // Set before the thread exists, since dispatchLoop() returns as soon as it finds this
            // false.
            m_dispatchRunning = true;
        }
        m_dispatchThread = std::thread([this] { dispatchLoop(); });
        m_scheduler->startThread();
    }
    return true;
}

void MIDIServer::shutDown()
{
    std::lock_guard lifecycle(m_lifecycleMutex);
    std::unique_ptr<MIDIScheduler> scheduler;
    {
        std::lock_guard lock(m_mutex);
        // Checked again under the locks because ClientDispose() has let go of its own by now. If
        // another thread created a client in between, the server simply stays up.
        if (!m_started || !m_clients.empty())
            return;
        m_started = false;
        // Taken out of the member under the lock, so later callers find null and answer that
        // nothing waits. The stop below must run without m_mutex, which deliverScheduled() needs
        // to finish a send in progress.
        scheduler = std::move(m_scheduler);
    }
    // The sender first, so the backend sees no send after its stop; then no sink call comes.
    scheduler->stopThread();
    m_backend->stop();
    {
        std::lock_guard tasks(m_taskMutex);
        // Changed under m_taskMutex so that dispatchLoop() cannot test the flag, miss the change
        // and then sleep through the wake-up.
        m_dispatchRunning = false;
    }
    m_taskWake.notify_all();
    if (m_dispatchThread.joinable()) {
        // A thread cannot join itself. Once the running procedure returns, the detached loop sees
        // m_dispatchRunning false and ends.
        if (m_dispatchThread.get_id() == std::this_thread::get_id())
            m_dispatchThread.detach(); // the last client went from inside a procedure
        else
            m_dispatchThread.join();
    }
    {
        std::lock_guard tasks(m_taskMutex);
        // Tasks not yet run are dropped; with no client left there is no procedure for them to
        // reach.
        m_tasks.clear();
        m_inputWaiting = 0;
    }
    std::lock_guard lock(m_mutex);
    // Ports and virtual endpoints went with their clients, so what is left here are machine
    // objects. m_nextRef is not set back, so a reference from before the stop does not come to
    // mean something else after a restart.
    m_objects.clear();
    m_objectByKey.clear();
    m_machineOrder.clear();
    m_virtualOrder.clear();
    m_openSources.clear();
    // A backend chosen by CandidateBackends() is let go, and the next start chooses afresh.
    if (!m_installed)
        m_backend.reset();
}

MIDIStatus MIDIServer::ClientCreate(const std::string& name, MIDINotifyProc proc, void* refCon, MIDIClientRef* out)
{
    if (!out)
        return kMIDIParamErr;
    // Taken first so that a create arriving during shutDown() waits for it to finish and then
    // starts the server anew. As long as a client exists, m_backend and m_scheduler are set, and
    // the methods that check for a client or its port rely on that.
    std::lock_guard lifecycle(m_lifecycleMutex);
    std::lock_guard lock(m_mutex);
    if (!m_started && !startLocked())
        return kMIDIServerStartErr;
    const MIDIClientRef ref = m_nextRef++;
    m_clients[ref] = Client { name, proc, refCon };
    *out = ref;
    return kMIDINoErr;
}

MIDIStatus MIDIServer::ClientDispose(MIDIClientRef client)
{
    bool last = false;
    {
        // Waits for a procedure running on another thread to return. Tasks look up their targets
        // while holding this mutex, so a later task no longer finds the client's procedures.
        std::lock_guard dispatch(m_dispatchMutex);
        std::lock_guard lock(m_mutex);
        if (!m_clients.count(client))
            return kMIDIInvalidClient;
        // References are collected first because disposing erases from the map being walked. The
        // same goes for the endpoints below.
        std::vector<MIDIPortRef> ports;
        for (const auto& [ref, port] : m_ports)
            if (port.client == client)
                ports.push_back(ref);
        for (MIDIPortRef port : ports)
            disposePortLocked(port);
        std::vector<MIDIEndpointRef> endpoints;
        for (const auto& [ref, object] : m_objects)
            if (object.owner == client)
                endpoints.push_back(ref);
        for (MIDIEndpointRef endpoint : endpoints)
            disposeEndpointLocked(endpoint);
        m_clients.erase(client);
        last = m_clients.empty();
    }
    // Done after both locks are released: shutDown() joins the dispatch thread, which may need
    // either of them to finish its task.
    if (last)
        shutDown();
    return kMIDINoErr;
}

MIDIStatus MIDIServer::PortCreate(
    MIDIClientRef client, const std::string& name, bool input, MIDIReadProc proc, void* refCon, MIDIPortRef* out)
{
    // An input port without a procedure could never be heard, so it is refused; an output port may
    // leave it null.
    if (!out || (input && !proc))
        return kMIDIParamErr;
    std::lock_guard lock(m_mutex);
    if (!m_clients.count(client))
        return kMIDIInvalidClient;
    const MIDIPortRef ref = m_nextRef++;
    m_ports[ref] = Port { client, input, proc, refCon, {} };
    *out = ref;
    return kMIDINoErr;
}

MIDIStatus MIDIServer::PortDispose(MIDIPortRef port)
{
    // As in ClientDispose(), this waits for a procedure in progress, so the caller may free what
    // refCon points to once this returns on a thread other than the dispatching one.
    std::lock_guard dispatch(m_dispatchMutex);
    std::lock_guard lock(m_mutex);
    if (!m_ports.count(port))
        return kMIDIInvalidPort;
    disposePortLocked(port);
    return kMIDINoErr;
}

void MIDIServer::disposePortLocked(MIDIPortRef ref)
{
    Port& port = m_ports.at(ref);
    // disconnectLocked() removes the entry before anything else, so the loop shrinks by one each
    // time: three sources take three rounds. Going through it also lowers the open counts, which
    // erasing the port alone would not do.
    while (!port.sources.empty())
        disconnectLocked(port, port.sources.begin()->first);
    m_ports.erase(ref);
}

MIDIStatus MIDIServer::PortConnectSource(MIDIPortRef ref, MIDIEndpointRef source, void* connRefCon)
{
    std::lock_guard lock(m_mutex);
    auto port = m_ports.find(ref);
    if (port == m_ports.end() || !port->second.input)
        return kMIDIInvalidPort;
    auto object = m_objects.find(source);
    if (object == m_objects.end() || object->second.type != kMIDIObjectType_Source)
        return kMIDIUnknownEndpoint;
    // Connecting the same source again replaces the connection's refCon and leaves the open count
    // alone, so one disconnect is still enough to undo it.
    if (port->second.sources.count(source)) {
        port->second.sources[source] = connRefCon;
        return kMIDINoErr;
    }
    // A machine source is opened once, however many ports listen to it.
    if (object->second.machine && m_openSources[object->second.key]++ == 0
        && !m_backend->openSource(object->second.key)) {
        // The count went from 0 to 1 before the attempt. Taking the entry out after a failure lets
        // the next connect see 0 and try to open again.
        m_openSources.erase(object->second.key);
        return kMIDINoConnection;
    }
    port->second.sources[source] = connRefCon;
    return kMIDINoErr;
}

MIDIStatus MIDIServer::PortDisconnectSource(MIDIPortRef ref, MIDIEndpointRef source)
{
    std::lock_guard lock(m_mutex);
    auto port = m_ports.find(ref);
    if (port == m_ports.end())
        return kMIDIInvalidPort;
    if (!port->second.sources.count(source))
        return kMIDINoConnection;
    disconnectLocked(port->second, source);
    return kMIDINoErr;
}

void MIDIServer::disconnectLocked(Port& port, MIDIEndpointRef source)
{
    port.sources.erase(source);
    auto object = m_objects.find(source);
    // A source of this process was not opened through the backend, so there is no count to lower.
    if (object == m_objects.end() || !object->second.machine)
        return;
    auto open = m_openSources.find(object->second.key);
    // With two ports listening the count is 2: the first disconnect leaves 1 and the source open,
    // the second reaches 0 and closes it.
    if (open != m_openSources.end() && --open->second == 0) {
        m_backend->closeSource(object->second.key);
        m_openSources.erase(open);
    }
}

// Counts upward from the wanted ID to the first one no object holds, passing over 0 and -1, which
// FindByUniqueID() treats as no ID. Wanting -1 therefore moves through 0 to 1, and further if 1 is
// taken. An ID comes back unchanged exactly when it is usable, and SetInteger() uses that as its
// test.
MIDIUniqueID MIDIServer::freeUniqueIDLocked(MIDIUniqueID wanted) const
{
    auto taken = [this](MIDIUniqueID id) {
        return std::any_of(
            m_objects.begin(), m_objects.end(), [id](const auto& entry) { return entry.second.uniqueID == id; });
    };
    while (wanted == 0 || wanted == -1 || taken(wanted))
        ++wanted;
    return wanted;
}

MIDIStatus MIDIServer::VirtualCreate(
    MIDIClientRef client, const std::string& name, bool source, MIDIReadProc proc, void* refCon, MIDIEndpointRef* out)
{
    // A virtual destination needs a procedure because deliverScheduled() has no other way to hand
    // over its bytes; a source produces them and needs none.
    if (!out || (!source && !proc))
        return kMIDIParamErr;
    std::lock_guard lock(m_mutex);
    auto owner = m_clients.find(client);
    if (owner == m_clients.end())
        return kMIDIInvalidClient;
    std::string key;
    const bool published
        = source ? m_backend->createVirtualSource(name, &key) : m_backend->createVirtualDestination(name, &key);
    if (!published)
        key.clear(); // still reachable within this process
    const MIDIEndpointRef ref = m_nextRef++;
    Object object;
    object.type = source ? kMIDIObjectType_Source : kMIDIObjectType_Destination;
    // The client's name is part of the seed, so an "Out" made by client A and one made by client B
    // start from different strings. If the result is taken, the next free ID is used.
    object.uniqueID = freeUniqueIDLocked(MIDIBackend::uniqueIDForName("virtual:" + owner->second.name + ":" + name));
    object.name = name;
    object.key = key;
    object.owner = client;
    object.readProc = proc;
    object.refCon = refCon;
    m_objects[ref] = std::move(object);
    // Endpoints without a backend port stay out of this index, where they would all share the
    // empty key.
    if (!key.empty())
        m_objectByKey[key] = ref;
    m_virtualOrder.push_back(ref);
    *out = ref;
    return kMIDINoErr;
}

void MIDIServer::publishLocked(MIDIObjectRef ref, Object& object, bool published)
{
    // A private endpoint is this process's alone: other programs get no port for it (the machine has
    // no way of hiding one), while this process still reaches it by its unique ID.
    if (!published && !object.key.empty()) {
        // The key is needed for the backend call and for the index, so it is cleared last. From
        // then on the empty key marks the endpoint as unpublished, and a repeated request to hide
        // it does nothing.
        m_backend->disposeVirtual(object.key);
        m_objectByKey.erase(object.key);
        object.key.clear();
    } else if (published && object.key.empty()) {
        const bool source = object.type == kMIDIObjectType_Source;
        std::string key;
        if (source ? m_backend->createVirtualSource(object.name, &key)
                   : m_backend->createVirtualDestination(object.name, &key)) {
            // Stored on success alone: if the backend refuses, the key stays empty and the
            // endpoint remains reachable inside this process.
            object.key = key;
            m_objectByKey[key] = ref;
        }
    }
}

MIDIStatus MIDIServer::EndpointDispose(MIDIEndpointRef endpoint)
{
    std::lock_guard dispatch(m_dispatchMutex);
    std::lock_guard lock(m_mutex);
    auto object = m_objects.find(endpoint);
    // Machine objects have no owner and cannot be disposed by a program; a rescan removes them
    // once the backend stops listing them.
    if (object == m_objects.end() || object->second.owner == 0)
        return kMIDIUnknownEndpoint;
    disposeEndpointLocked(endpoint);
    return kMIDINoErr;
}

void MIDIServer::disposeEndpointLocked(MIDIEndpointRef endpoint)
{
    // Copied because the object holding it is erased below, by forgetEndpointLocked().
    const std::string key = m_objects.at(endpoint).key;
    if (!key.empty())
        m_backend->disposeVirtual(key);
    forgetEndpointLocked(endpoint);
    std::erase(m_virtualOrder, endpoint);
}

void MIDIServer::forgetEndpointLocked(MIDIEndpointRef endpoint)
{
    // Ports are disconnected while the object is still in the table, since disconnectLocked()
    // reads its key to close a machine source. Erasing the object first would leave that source
    // open and counted.
    for (auto& [ref, port] : m_ports)
        if (port.sources.count(endpoint))
            disconnectLocked(port, endpoint);
    // Sends still waiting for this endpoint are dropped; one already taken out for delivery finds
    // no object in deliverScheduled() and ends there.
    if (m_scheduler)
        m_scheduler->flush(endpoint);
    auto object = m_objects.find(endpoint);
    if (object == m_objects.end())
        return;
    if (!object->second.key.empty())
        m_objectByKey.erase(object->second.key);
    m_objects.erase(object);
}

MIDIObjectRef MIDIServer::objectForLocked(
    MIDIObjectType type, const std::string& key, const std::string& name, MIDIObjectRef parent, MIDIUniqueID uniqueID)
{
    // A known key keeps its reference and unique ID, and the ID passed in is ignored, so
    // references a program holds survive a rescan. The name and parent follow what the backend
    // reports now.
    auto found = m_objectByKey.find(key);
    if (found != m_objectByKey.end()) {
        Object& object = m_objects.at(found->second);
        object.name = name;
        object.parent = parent;
        return found->second;
    }
    const MIDIObjectRef ref = m_nextRef++;
    Object object;
    object.type = type;
    object.uniqueID = freeUniqueIDLocked(uniqueID);
    object.name = name;
    object.parent = parent;
    object.key = key;
    // Marks the object as the backend's: rescanLocked() may remove it, and connecting to it as a
    // source opens it through the backend.
    object.machine = true;
    m_objects[ref] = std::move(object);
    m_objectByKey[key] = ref;
    return ref;
}

void MIDIServer::rescanLocked()
{
    // Collects the keys reported in this pass; machine objects whose key is not among them are
    // removed at the end.
    std::set<std::string> seen;
    auto add = [&](MIDIObjectType type, const std::string& key, const std::string& name, MIDIObjectRef parent,
                   MIDIUniqueID uniqueID) {
        seen.insert(key);
        return objectForLocked(type, key, name, parent, uniqueID);
    };
    // A device and an entity for each endpoint, so the endpoint's device can be named.
    auto place = [&](bool external, const std::string& deviceName, const std::string& endpointKey,
                     const std::string& name) -> MIDIObjectRef {
        // Without a device name the endpoint gets parent 0, and Parent() then reports that no
        // object was found.
        if (deviceName.empty())
            return 0;
        // Keeps the two kinds apart in the shared index: "device:Synth" and "external
        // device:Synth" are different objects. Two endpoints naming the same device share it, but
        // each has its own entity, because the entity key contains the endpoint's key.
        const std::string prefix = external ? "external " : "";
        const std::string deviceKey = prefix + "device:" + deviceName;
        const MIDIObjectRef device = add(external ? kMIDIObjectType_ExternalDevice : kMIDIObjectType_Device, deviceKey,
            deviceName, 0, MIDIBackend::uniqueIDForName(deviceKey));
        const std::string entityKey = prefix + "entity:" + endpointKey;
        return add(external ? kMIDIObjectType_ExternalEntity : kMIDIObjectType_Entity, entityKey, name, device,
            MIDIBackend::uniqueIDForName(entityKey));
    };

    // External endpoints enter the object table but not the order list, so they can be found by
    // unique ID and are not counted by NumberOf().
    for (const MIDIExternalEndpoint& external : m_backend->externalEndpoints()) {
        const std::string key = "external:" + std::to_string(external.uniqueID);
        const MIDIObjectRef entity = place(true, external.deviceName, key, external.name);
        add(external.isSource ? kMIDIObjectType_ExternalSource : kMIDIObjectType_ExternalDestination, key,
            external.name, entity, external.uniqueID);
    }
    std::vector<MIDIEndpointRef> order;
    for (const MIDIMachineEndpoint& endpoint : m_backend->endpoints()) {
        const MIDIObjectRef entity = place(false, endpoint.deviceName, endpoint.key, endpoint.name);
        const MIDIEndpointRef ref = add(endpoint.isSource ? kMIDIObjectType_Source : kMIDIObjectType_Destination,
            endpoint.key, endpoint.name, entity, endpoint.uniqueID);
        m_objects.at(ref).connections = endpoint.connections;
        order.push_back(ref);
    }
    // Replaced as a whole, so indexes follow the backend's present order and may shift after a
    // rescan, while references stay the same.
    m_machineOrder = std::move(order);

    // Gathered first because forgetEndpointLocked() erases from m_objects. Virtual endpoints are
    // not marked as machine objects and are left alone here.
    std::vector<MIDIObjectRef> gone;
    for (const auto& [ref, object] : m_objects)
        if (object.machine && !seen.count(object.key))
            gone.push_back(ref);
    for (MIDIObjectRef ref : gone)
        forgetEndpointLocked(ref);
}

ItemCount MIDIServer::NumberOf(bool sources)
{
    ItemCount count = 0;
    // EndpointAt() takes and releases m_mutex at every step, so this must be called without it,
    // and the count can be out of date by the time the caller uses it.
    while (EndpointAt(sources, count))
        ++count;
    return count;
}

MIDIEndpointRef MIDIServer::EndpointAt(bool sources, ItemCount index)
{
    std::lock_guard lock(m_mutex);
    const MIDIObjectType wanted = sources ? kMIDIObjectType_Source : kMIDIObjectType_Destination;
    // Machine endpoints come before virtual ones, so a program adding a virtual endpoint does not
    // shift the machine's indexes.
    for (const auto* list : { &m_machineOrder, &m_virtualOrder }) {
        for (MIDIEndpointRef ref : *list) {
            auto object = m_objects.find(ref);
            if (object == m_objects.end() || object->second.type != wanted || object->second.isPrivate)
                continue;
            // The index goes down for matching, visible endpoints alone. Index 2 passes two of
            // them and returns the third; running out of endpoints gives 0, which is what ends
            // NumberOf().
            if (index-- == 0)
                return ref;
        }
    }
    return 0;
}

// Runs the given function with m_mutex held, so that function may call Locked helpers but not the
// public methods, which take the mutex themselves.
template <class Use> MIDIStatus MIDIServer::withObject(MIDIObjectRef ref, Use use)
{
    std::lock_guard lock(m_mutex);
    auto object = m_objects.find(ref);
    return object == m_objects.end() ? kMIDIObjectNotFound : use(object->second);
}

MIDIStatus MIDIServer::Parent(MIDIObjectRef ref, MIDIObjectType childType, MIDIObjectRef* out)
{
    if (!out)
        return kMIDIParamErr;
    *out = 0;
    return withObject(ref, [&](const Object& object) {
        // The question is which object is the parent: asking for an entity's parent needs an
        // entity, and any other child type is answered as for an endpoint.
        const bool fits = childType == kMIDIObjectType_Entity ? IsEntity(object.type) : IsEndpoint(object.type);
        if (!fits)
            return kMIDIWrongEndpointType;
        // The parent is held as a bare reference, so it is checked against the table before being
        // handed out.
        if (!object.parent || !m_objects.count(object.parent))
            return kMIDIObjectNotFound;
        *out = object.parent;
        return kMIDINoErr;
    });
}

MIDIStatus MIDIServer::FindByUniqueID(MIDIUniqueID id, MIDIObjectRef* out, MIDIObjectType* type)
{
    std::lock_guard lock(m_mutex);
    // Both results are optional and are reset first, so a failed search leaves no old value
    // behind.
    if (out)
        *out = 0;
    if (type)
        *type = kMIDIObjectType_Other;
    if (id == 0 || id == -1)
        return kMIDIObjectNotFound;
    for (const auto& [ref, object] : m_objects) {
        if (object.uniqueID != id)
            continue;
        if (out)
            *out = ref;
        if (type)
            *type = object.type;
        return kMIDINoErr;
    }
    return kMIDIObjectNotFound;
}

MIDIStatus MIDIServer::GetInteger(MIDIObjectRef ref, MIDIPropertyID property, std::int32_t* out)
{
    if (!out)
        return kMIDIParamErr;
    return withObject(ref, [&](const Object& object) {
        if (property == kMIDIPropertyUniqueID)
            *out = object.uniqueID;
        else if (property == kMIDIPropertyPrivate)
            *out = object.isPrivate;
        else
            return kMIDIUnknownProperty;
        return kMIDINoErr;
    });
}

MIDIStatus MIDIServer::SetInteger(MIDIObjectRef ref, MIDIPropertyID property, std::int32_t value)
{
    return withObject(ref, [&](Object& object) {
        if (property == kMIDIPropertyPrivate) {
            // On a machine object the flag just hides it from EndpointAt(). On an endpoint of this
            // process it also takes away or brings back the backend port.
            object.isPrivate = value;
            if (object.owner)
                publishLocked(ref, object, !value);
            return kMIDINoErr;
        }
        // This process's own endpoints may take a unique ID nothing else has.
        if (property != kMIDIPropertyUniqueID || !object.owner)
            return kMIDIUnknownProperty;
        // freeUniqueIDLocked() returns the value itself only if no object holds it; any other
        // answer means it is taken, and the request is refused instead of being moved to a nearby
        // ID.
        if (value == 0 || value == -1 || freeUniqueIDLocked(value) != value)
            return kMIDIParamErr;
        object.uniqueID = value;
        return kMIDINoErr;
    });
}

MIDIStatus MIDIServer::GetString(MIDIObjectRef ref, MIDIPropertyID property, std::string* out)
{
    if (!out)
        return kMIDIParamErr;
    return withObject(ref, [&](const Object& object) {
        if (property != kMIDIPropertyName)
            return kMIDIUnknownProperty;
        *out = object.name;
        return kMIDINoErr;
    });
}

MIDIStatus MIDIServer::GetIDList(MIDIObjectRef ref, MIDIPropertyID property, std::vector<MIDIUniqueID>* out)
{
    if (!out)
        return kMIDIParamErr;
    return withObject(ref, [&](const Object& object) {
        // An endpoint without cables has no such property, as on the platform.
        if (property != kMIDIPropertyConnectionUniqueID || object.connections.empty())
            return kMIDIUnknownProperty;
        *out = object.connections;
        return kMIDINoErr;
    });
}

MIDIStatus MIDIServer::Send(MIDIPortRef portRef, MIDIEndpointRef destination, const MIDIPacketList* packets)
{
    if (!packets)
        return kMIDIParamErr;
    // A unique_lock, because it has to be released before deliverScheduled(), which takes m_mutex
    // itself and may call into the backend.
    std::unique_lock lock(m_mutex);
    auto port = m_ports.find(portRef);
    if (port == m_ports.end() || port->second.input)
        return kMIDIInvalidPort;
    auto object = m_objects.find(destination);
    // Both machine destinations and this process's own virtual ones have this type; external
    // destinations do not and are refused.
    if (object == m_objects.end() || object->second.type != kMIDIObjectType_Destination)
        return kMIDIUnknownEndpoint;
    std::vector<MIDIScheduler::Item> now;
    scheduleLocked(destination, packets, now);
    lock.unlock();
    for (MIDIScheduler::Item& item : now)
        deliverScheduled(std::move(item));
    return kMIDINoErr;
}

void MIDIServer::scheduleLocked(
    MIDIObjectRef target, const MIDIPacketList* packets, std::vector<MIDIScheduler::Item>& now)
{
    // Three routes follow: an ordinary time goes to the scheduler, a sound time goes to the
    // caller's list if the backend follows that clock, and otherwise a sound time is scheduled as
    // 0.
    const bool soundClock = m_backend->followsSoundClock();
    const MIDIPacket* packet = packets->packet;
    for (std::uint32_t i = 0; i < packets->numPackets; ++i, packet = MIDIPacketNext(packet)) {
        if (!packet->length) // an empty packet carries nothing
            continue;
        if (!MIDIIsSoundTime(packet->timeStamp)) {
            m_scheduler->add(packet->timeStamp, target, packet->data, packet->length);
        } else if (soundClock) {
            // The backend holds it until its time comes; sends of one target reach it in the order made.
            now.push_back(
                { packet->timeStamp, target, std::vector<Byte>(packet->data, packet->data + packet->length) });
        } else {
            // Time 0 is due at the scheduler's next look, so without a sound clock the packet goes
            // out at once instead of waiting on a time the scheduler's clock cannot compare with.
            m_scheduler->add(0, target, packet->data, packet->length);
        }
    }
}

MIDIStatus MIDIServer::SetSoundClock(MIDISoundClock clock, void* context)
{
    // The lifecycle lock keeps the backend from being stopped meanwhile; the table lock is not held,
    // since the backend waits for its cycle to let go of the old clock.
    std::lock_guard lifecycle(m_lifecycleMutex);
    MIDIBackend* backend = nullptr;
    {
        std::lock_guard lock(m_mutex);
        // With nothing running there is no clock to let go of, so clearing succeeds while setting
        // one fails.
        if (!m_started)
            return clock ? kMIDIObjectNotFound : kMIDINoErr;
        backend = m_backend.get();
    }
    // Clearing counts as success whatever the backend answers; setting a clock the backend does
    // not accept is reported.
    return backend->setSoundClock(clock, context) || !clock ? kMIDINoErr : kMIDIObjectNotFound;
}

MIDIStatus MIDIServer::Received(MIDIEndpointRef source, const MIDIPacketList* packets)
{
    if (!packets)
        return kMIDIParamErr;
    std::unique_lock lock(m_mutex);
    auto object = m_objects.find(source);
    // A program may speak just for sources that have an owner; a machine source's bytes come from
    // the backend. The packets are scheduled under the source's own reference, which sends them
    // down the virtual source branch of deliverScheduled().
    if (object == m_objects.end() || object->second.type != kMIDIObjectType_Source || !object->second.owner)
        return kMIDIWrongEndpointType;
    std::vector<MIDIScheduler::Item> now;
    scheduleLocked(source, packets, now);
    lock.unlock();
    for (MIDIScheduler::Item& item : now)
        deliverScheduled(std::move(item));
    return kMIDINoErr;
}

MIDIStatus MIDIServer::Flush(MIDIEndpointRef destination)
{
    std::lock_guard lock(m_mutex);
    if (!m_scheduler)
        return kMIDINoErr;
    // Drops what still waits in the scheduler; the loop below does the same for what the backend
    // already holds. Bytes that have become a task are past both and still arrive.
    m_scheduler->flush(destination);
    // A source of this process's own holds what it was given until its time, as a destination does.
    for (const auto& [ref, object] : m_objects)
        if ((destination == 0 || ref == destination) && !object.key.empty()
            && (object.type == kMIDIObjectType_Destination || (object.type == kMIDIObjectType_Source && object.owner)))
            m_backend->flush(object.key);
    return destination == 0 || m_objects.count(destination) ? kMIDINoErr : kMIDIUnknownEndpoint;
}

// Runs on the scheduler's thread, on the thread that sent a sound-time packet, or on a manual
// backend's caller. A machine destination goes to the backend, and an own destination to its
// procedure. An own source goes to the backend if published, and in either case to this process's
// listening ports.
void MIDIServer::deliverScheduled(MIDIScheduler::Item&& item)
{
    // Copied under the lock so that the backend can be called without it.
    std::string key;
    bool toDestination = false;
    {
        std::lock_guard lock(m_mutex);
        auto object = m_objects.find(item.target);
        if (object == m_objects.end())
            return;
        toDestination = object->second.type == kMIDIObjectType_Destination;
        // This process's own destination is heard only by its procedure.
        if (!toDestination || object->second.machine)
            key = object->second.key;
    }
    if (!key.empty())
        m_backend->send(key, item.bytes.data(), item.bytes.size(), item.time);
    const MIDIObjectRef target = item.target;
    const MIDITimeStamp time = item.time;
    if (toDestination) {
        // Queued instead of called here, so procedures do not run on the sender's thread. The
        // false keeps it from being dropped when the queue is full.
        if (key.empty())
            enqueue([this, target, time, bytes = std::move(item.bytes)] { deliverToDestination(target, time, bytes); },
                false);
    } else {
        // Out of a virtual source: ports of this process that listen to it hear it too.
        enqueue([this, target, time, bytes = std::move(item.bytes)] { deliverInput(target, time, bytes); }, false);
    }
}

void MIDIServer::backendReceived(const std::string& key, const Byte* bytes, std::size_t length, MIDITimeStamp time)
{
    // The bytes are copied because the task runs after this call has returned. The key is looked
    // up inside the task, so the backend's thread does not wait for m_mutex, and a message whose
    // endpoint has gone by then is dropped.
    enqueue(
        [this, key, time, message = std::vector<Byte>(bytes, bytes + length)] {
            MIDIObjectRef ref = 0;
            bool destination = false;
            {
                std::lock_guard lock(m_mutex);
                auto found = m_objectByKey.find(key);
                if (found == m_objectByKey.end())
                    return;
                ref = found->second;
                destination = m_objects.at(ref).type == kMIDIObjectType_Destination;
            }
            // Bytes for a destination were sent by another program to a published virtual endpoint
            // and go to its own procedure; bytes from a source go to the ports connected to it.
            if (destination)
                deliverToDestination(ref, time, message);
            else
                deliverInput(ref, time, message);
        },
        true);
}

void MIDIServer::backendSetupChanged()
{
    // Queued because the backend may report a change while m_mutex is held, and the rescan needs
    // that mutex and calls back into the backend. Marked as not droppable, so a flood of input
    // cannot lose the change.
    enqueue(
        [this] {
            {
                std::lock_guard lock(m_mutex);
                // The server may have been stopped while this waited in the queue.
                if (!m_started)
                    return;
                rescanLocked();
            }
            // Called after the lock is released, since a client's procedure will often ask the
            // server for its endpoints.
            notifySetupChanged();
        },
        false);
}

std::optional<MIDITimeStamp> MIDIServer::backendNextDueTime()
{
    std::lock_guard lock(m_mutex);
    return m_scheduler ? m_scheduler->nextDueTime() : std::nullopt;
}

void MIDIServer::backendDeliverDue(MIDITimeStamp now)
{
    MIDIScheduler* scheduler = nullptr;
    {
        std::lock_guard lock(m_mutex);
        // Just the pointer is read under the lock; deliverScheduled() takes m_mutex for every
        // item, so it cannot be held during the delivery.
        scheduler = m_scheduler.get();
    }
    if (!scheduler)
        return;
    // Repeats because a procedure may send something that is due now as well. If one due send
    // leads to a task whose procedure sends again, the first round counts at least 2, a later
    // round delivers the answer, and a round with 0 ends the loop.
    for (;;) {
        std::size_t worked = scheduler->deliverDue(now);
        while (runOneTask())
            ++worked;
        if (!worked)
            return;
    }
}

void MIDIServer::enqueue(Task task, bool droppable)
{
    {
        std::lock_guard lock(m_taskMutex);
        // The limit looks at the whole queue but turns away backend input alone. At the limit a
        // received message is counted in m_dropped, while a program's own send or a setup change
        // is still added.
        if (droppable && m_tasks.size() >= kMaximumPendingDeliveries) {
            ++m_dropped;
            return;
        }
        m_tasks.push_back({ std::move(task), droppable });
        // Adds 1 for backend input and 0 for other tasks.
        m_inputWaiting += droppable;
    }
    m_taskWake.notify_one();
}

bool MIDIServer::runOneTask()
{
    Queued queued;
    {
        std::lock_guard lock(m_taskMutex);
        if (m_tasks.empty())
            return false;
        // Moved out so that the queue is unlocked while the task runs; the procedures it calls may
        // queue more.
        queued = std::move(m_tasks.front());
        m_tasks.pop_front();
    }
    {
        // Held for the whole task, which is what lets ClientDispose(), PortDispose() and
        // EndpointDispose() wait for a running procedure.
        std::lock_guard dispatch(m_dispatchMutex);
        // Procedures run on the MIDI thread: the dispatch thread, or a manual backend's caller while it delivers.
        foundation::ThreadKindMark midiThread(foundation::ThreadKind::MIDI);
        queued.task();
    }
    // Counted down after the task has run, so InputWaiting() stays true while a procedure is still
    // handling the message.
    if (queued.droppable) {
        std::lock_guard lock(m_taskMutex);
        // If the procedure disposed of the last client, shutDown() has already set the count to 0,
        // and lowering it again would go past that.
        if (m_inputWaiting > 0)
            --m_inputWaiting;
    }
    return true;
}

void MIDIServer::dispatchLoop()
{
    for (;;) {
        {
            std::unique_lock lock(m_taskMutex);
            m_taskWake.wait(lock, [this] { return !m_dispatchRunning || !m_tasks.empty(); });
            // Stopping wins over remaining work: tasks still queued are left for shutDown() to
            // clear.
            if (!m_dispatchRunning)
                return;
        }
        runOneTask();
    }
}

std::vector<MIDIServer::Call> MIDIServer::callsForSourceLocked(MIDIEndpointRef source) const
{
    // Procedures and their refCons are copied out, so invoke() can call them after m_mutex is
    // released and they can call back into the server.
    std::vector<Call> calls;
    for (const auto& [ref, port] : m_ports) {
        auto connection = port.sources.find(source);
        if (port.input && connection != port.sources.end())
            calls.push_back({ port.readProc, port.refCon, connection->second });
    }
    return calls;
}

void MIDIServer::deliverInput(MIDIEndpointRef source, MIDITimeStamp time, const std::vector<Byte>& bytes)
{
    std::vector<Call> calls;
    {
        std::lock_guard lock(m_mutex);
        calls = callsForSourceLocked(source);
        // Time 0 means now, so it is replaced with the backend's present time before a procedure
        // sees it.
        if (!time && m_backend)
            time = m_backend->now();
    }
    invoke(calls, time, bytes);
}

void MIDIServer::deliverToDestination(MIDIEndpointRef destination, MIDITimeStamp time, const std::vector<Byte>& bytes)
{
    std::vector<Call> calls;
    {
        std::lock_guard lock(m_mutex);
        auto object = m_objects.find(destination);
        // The endpoint may have been disposed between queuing and running the task; the message
        // then ends here.
        if (object == m_objects.end() || !object->second.readProc)
            return;
        // A destination is reached without a connection, so there is no connection refCon to pass.
        calls.push_back({ object->second.readProc, object->second.refCon, nullptr });
        if (!time && m_backend)
            time = m_backend->now();
    }
    invoke(calls, time, bytes);
}

void MIDIServer::invoke(const std::vector<Call>& calls, MIDITimeStamp time, const std::vector<Byte>& bytes)
{
    MIDI_THREAD;
    // A packet's length is a 16-bit field, so a message above 65535 bytes is dropped whole instead
    // of being cut.
    if (calls.empty() || bytes.size() > 0xFFFF)
        return;
    // Held in 64-bit words so that the list is suitably aligned, with the size rounded up: 17
    // bytes need (17 + 7) / 8 = 3 words, or 24 bytes.
    std::vector<std::uint64_t> storage((MIDIPacketListSizeFor({ bytes.size() }) + 7) / 8);
    auto* list = reinterpret_cast<MIDIPacketList*>(storage.data());
    MIDIPacketListAdd(list, storage.size() * 8, MIDIPacketListInit(list), time, bytes.size(), bytes.data());
    // The procedures share this one list, which is gone when the function returns, so one that
    // needs the bytes later must copy them.
    for (const Call& call : calls)
        call.proc(list, call.refCon, call.connRefCon);
}

void MIDIServer::notifySetupChanged()
{
    MIDI_THREAD;
    // References are copied and looked up again one by one, because a procedure may create or
    // dispose clients. One disposed by an earlier call is skipped, and one created meanwhile is
    // not told.
    std::vector<MIDIClientRef> clients;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [ref, client] : m_clients)
            clients.push_back(ref);
    }
    const MIDINotification message { kMIDIMsgSetupChanged, sizeof(MIDINotification) };
    for (MIDIClientRef ref : clients) {
        MIDINotifyProc proc = nullptr;
        void* refCon = nullptr;
        {
            std::lock_guard lock(m_mutex);
            auto client = m_clients.find(ref);
            if (client == m_clients.end())
                continue;
            proc = client->second.notifyProc;
            refCon = client->second.refCon;
        }
        if (proc)
            proc(&message, refCon);
    }
}
