/*
 * Sets up the process's MIDI client, ports and virtual endpoints, and carries packets and set-up
 * notices from them to the registered callbacks. Input enters at readProc and goes on to
 * incomingMIDI, where the read context decides between the sync source and the callbacks. Set-up
 * notices enter at notifyProc and go on to configChanged, which runs the host's handler,
 * reconnects sources and then calls the set-up callbacks. Callbacks are copied under
 * m_callbacksMutex and run under a shared hold of m_deliveryMutex; a removal takes these two one
 * after the other, never together.
 */
#include "Middleman/CMIDISubsystem.h"

#include <algorithm>
#include <cstdint>

#include "Foundation/ThreadKind.h"
#include "MIDI/MIDIServices.h"
#include "Plinthe/Support/LocalizedString.h"

namespace {

// Serialises making and detaching the instance. existingInstance reads the atomic without it, so a
// read or notify procedure does not wait for a getInstance still connecting devices.
std::mutex g_instanceMutex;
std::atomic<CMIDISubsystem*> g_instance { nullptr };
// The handler lives outside the object: it can be installed before there is an instance and
// outlasts freeInstance.
std::mutex g_handlerMutex;
std::function<void()> g_syncChanged;

// The sync destination's read context: not the subsystem, so its input goes to the callbacks.
int g_syncDestinationContext;

std::string NameOf(MIDIObjectRef object)
{
    std::string name;
    MIDIObjectGetStringProperty(object, kMIDIPropertyName, &name);
    return name;
}

// The name of the device the object's entity belongs to, or nothing.
std::string DeviceNameOf(MIDIObjectRef object)
{
    // Goes from endpoint to entity to device. An endpoint without an entity, such as a virtual
    // one, ends at the first step with an empty name.
    MIDIEntityRef entity = 0;
    MIDIDeviceRef device = 0;
    if (MIDIEndpointGetEntity(object, &entity) != kMIDINoErr || !entity)
        return {};
    if (MIDIEntityGetDevice(entity, &device) != kMIDINoErr || !device)
        return {};
    return NameOf(device);
}

} // namespace

// The flag counts only for the call that makes the instance; later calls get the existing one,
// whatever form it has.
CMIDISubsystem* CMIDISubsystem::getInstance(bool withVirtualEndpoints)
{
    std::lock_guard lock(g_instanceMutex);
    CMIDISubsystem* instance = g_instance.load();
    if (!instance) {
        instance = new CMIDISubsystem(withVirtualEndpoints);
        // Published before the sources are connected, because readProc looks the instance up here
        // and would drop input that arrives during connectDevices.
        g_instance.store(instance);
        if (withVirtualEndpoints)
            instance->connectDevices();
    }
    return instance;
}

CMIDISubsystem* CMIDISubsystem::existingInstance() { return g_instance.load(); }

void CMIDISubsystem::freeInstance()
{
    CMIDISubsystem* instance = nullptr;
    {
        std::lock_guard lock(g_instanceMutex);
        // Cleared first, so procedures that start from now on find null. The delete follows
        // outside the lock: its disposals wait for running procedures, and one of those calling
        // getInstance would otherwise deadlock.
        instance = g_instance.exchange(nullptr);
    }
    delete instance;
}

void CMIDISubsystem::setSyncChangedHandler(std::function<void()> handler)
{
    std::lock_guard lock(g_handlerMutex);
    g_syncChanged = std::move(handler);
}

CMIDISubsystem::CMIDISubsystem(bool withVirtualEndpoints)
{
    // Statuses are ignored: a missing port or endpoint makes later sends and connections fail quietly.
    MIDIClientCreate(kClientName, &CMIDISubsystem::notifyProc, this, &m_client);
    // The null read context can never equal the instance, so input from connected sources goes to
    // the callbacks.
    MIDIInputPortCreate(m_client, "Input Port", &CMIDISubsystem::readProc, nullptr, &m_inputPort);
    MIDIOutputPortCreate(m_client, "Output Port", &m_outputPort);
    if (!withVirtualEndpoints)
        return;
    MIDISourceCreate(m_client, kSyncSourceName, &m_syncSource);
    // Passing the instance as read context is the mark by which incomingMIDI knows this
    // destination.
    MIDIDestinationCreate(m_client, kPrivateDestinationName, &CMIDISubsystem::readProc, this, &m_privateDestination);
    MIDIObjectSetIntegerProperty(m_privateDestination, kMIDIPropertyPrivate, 1);
    MIDIDestinationCreate(
        m_client, kSyncDestinationName, &CMIDISubsystem::readProc, &g_syncDestinationContext, &m_syncDestination);
}

CMIDISubsystem::~CMIDISubsystem()
{
    // Each disposal waits for a read or notify procedure that is running.
    for (MIDIEndpointRef endpoint : { m_syncSource, m_syncDestination, m_privateDestination })
        if (endpoint)
            MIDIEndpointDispose(endpoint);
    if (m_inputPort)
        MIDIPortDispose(m_inputPort);
    if (m_outputPort)
        MIDIPortDispose(m_outputPort);
    if (m_client)
        MIDIClientDispose(m_client);
    // Taken only after the disposals: they may be waiting for a notify procedure that needs this
    // mutex in connectDevices.
    std::lock_guard lock(m_connectMutex);
    m_connectedSources.clear();
}

void CMIDISubsystem::readProc(const MIDIPacketList* packets, void* readContext, void* sourceContext)
{
    if (CMIDISubsystem* instance = existingInstance())
        instance->incomingMIDI(packets, readContext, sourceContext);
}

void CMIDISubsystem::notifyProc(const MIDINotification* message, void* context)
{
    if (CMIDISubsystem* instance = existingInstance())
        instance->configChanged(message, context);
}

void CMIDISubsystem::registerForMIDI(Callback callback)
{
    if (!callback)
        return;
    std::lock_guard lock(m_callbacksMutex);
    m_callbacks.insert(callback);
}

void CMIDISubsystem::unregisterForMIDI(Callback callback)
{
    if (!callback)
        return;
    {
        // Released before the wait below. A delivery holds m_deliveryMutex while it takes this
        // mutex, so waiting with it held could deadlock.
        std::lock_guard lock(m_callbacksMutex);
        m_callbacks.erase(callback);
    }
    // Wait for a delivery that may still be calling it.
    std::unique_lock wait(m_deliveryMutex);
}

void CMIDISubsystem::registerForSetupChanges(SetupCallback callback)
{
    if (!callback)
        return;
    std::lock_guard lock(m_callbacksMutex);
    m_setupCallbacks.insert(callback);
}

void CMIDISubsystem::unregisterForSetupChanges(SetupCallback callback)
{
    if (!callback)
        return;
    {
        std::lock_guard lock(m_callbacksMutex);
        m_setupCallbacks.erase(callback);
    }
    // Set-up callbacks run under the same delivery mutex as input callbacks, so this waits for
    // both kinds.
    std::unique_lock wait(m_deliveryMutex);
}

MIDIUniqueID CMIDISubsystem::internalEndpointID() const
{
    // Stays 0 in the form without virtual endpoints; CMIDIRouter::addDest therefore also checks
    // for a sync source before it compares IDs.
    std::int32_t uniqueID = 0;
    if (m_privateDestination)
        MIDIObjectGetIntegerProperty(m_privateDestination, kMIDIPropertyUniqueID, &uniqueID);
    return uniqueID;
}

// Fills the names and the ID table in step, so an index into the returned list is also the index
// getIDFromIndex takes. Entry 0 is "None" with ID 0.
std::vector<std::string> CMIDISubsystem::getOutputNames()
{
    std::vector<std::string> names { LocalizedString::forKey("None") };
    std::array<std::int32_t, kDestinationTableSize> table {};
    int entry = 1;
    const ItemCount count = MIDIGetNumberOfDestinations();
    // The table holds "None", the destinations and an end mark: destinations beyond its room are not offered.
    for (ItemCount i = 0; i < count && entry < kDestinationTableSize - 1; ++i) {
        const MIDIEndpointRef destination = MIDIGetDestination(i);
        // Skipped before entry moves on, so a destination left out makes no gap between names and
        // table.
        if (!destination || destination == m_syncDestination)
            continue;
        std::string name = NameOf(destination);
        std::int32_t uniqueID = 0;
        MIDIObjectGetIntegerProperty(destination, kMIDIPropertyUniqueID, &uniqueID);
        table[entry++] = uniqueID;
        const std::string device = DeviceNameOf(destination);
        if (!device.empty())
            name = device + " " + name;
        // External gear attached to the destination is appended to its name: "Port 1" of device
        // "Box" with two connections becomes "Box Port 1:  Synth, Drums". IDs that no longer
        // resolve are passed over.
        std::vector<MIDIUniqueID> connections;
        if (MIDIObjectGetDataProperty(destination, kMIDIPropertyConnectionUniqueID, &connections) == kMIDINoErr) {
            bool first = true;
            for (MIDIUniqueID connection : connections) {
                MIDIObjectRef object = 0;
                MIDIObjectType type;
                if (MIDIObjectFindByUniqueID(connection, &object, &type) != kMIDINoErr || !object)
                    continue;
                const bool external
                    = type == kMIDIObjectType_ExternalSource || type == kMIDIObjectType_ExternalDestination;
                name += (first ? ":  " : ", ") + (external ? DeviceNameOf(object) : NameOf(object));
                first = false;
            }
        }
        names.push_back(std::move(name));
    }
    // The loop stops with entry at 255 at the latest, so destinations fill at most entries 1 to
    // 254 and the mark always has room.
    table[entry] = -1;
    // Locked only for the copy: readers see the old table or the new one whole, and no MIDI query
    // runs under the lock.
    std::lock_guard lock(m_tableMutex);
    m_destinationIDs = table;
    return names;
}

// The end mark reads as -1 and the unused entries behind it as 0, like "None". Until
// getOutputNames has run, each entry is 0.
int CMIDISubsystem::getIDFromIndex(int index) const
{
    if (index < 0 || index >= kDestinationTableSize)
        return 0;
    std::lock_guard lock(m_tableMutex);
    return m_destinationIDs[index];
}

int CMIDISubsystem::getIndexFromID(long uniqueID) const
{
    std::lock_guard lock(m_tableMutex);
    for (int i = 0; i < kDestinationTableSize; ++i) {
        if (m_destinationIDs[i] == std::int32_t(uniqueID))
            return i;
        // Entries behind the mark are only zero fill, so the search ends here. ID 0 has already
        // matched "None" at index 0.
        if (m_destinationIDs[i] == -1)
            break;
    }
    return -1;
}

// Compares the sources present now with those connected before, drops the ones that went and
// connects the new ones. The mutex is held throughout, so two runs cannot connect the same source
// twice.
void CMIDISubsystem::connectDevices()
{
    std::lock_guard lock(m_connectMutex);
    std::set<MIDIEndpointRef> present;
    // Testing before decrementing suits an unsigned count: 3 sources give indexes 2, 1, 0, and
    // none give no pass. The own sync source is left out, or what the program sends would come
    // back as input.
    for (ItemCount i = MIDIGetNumberOfSources(); i-- > 0;)
        if (const MIDIEndpointRef source = MIDIGetSource(i); source && source != m_syncSource)
            present.insert(source);
    // A source connected stays connected: connecting it again would lose what it sends meanwhile, and on a
    // sound server would have ports of ours go and come, which other programs take for a change of set-up
    // (two copies of this program would set each other off without end).
    std::erase_if(m_connectedSources, [&](MIDIEndpointRef source) {
        if (present.count(source))
            return false;
        MIDIPortDisconnectSource(m_inputPort, source);
        return true;
    });
    for (MIDIEndpointRef source : present) {
        // The source itself is the connection's context: the callbacks learn who sent what. One that cannot
        // be connected now is tried again at the next change.
        if (!m_connectedSources.count(source)
            && MIDIPortConnectSource(m_inputPort, source, reinterpret_cast<void*>(std::uintptr_t(source)))
                == kMIDINoErr)
            m_connectedSources.insert(source);
    }
}

std::size_t CMIDISubsystem::connectedSourceCount() const
{
    std::lock_guard lock(m_connectMutex);
    return m_connectedSources.size();
}

bool CMIDISubsystem::isConnectedSource(void* source) const
{
    std::lock_guard lock(m_connectMutex);
    // The pointer is an endpoint number in disguise, as connectDevices passed it; it is only
    // converted back and looked up, never dereferenced.
    return source && m_connectedSources.count(MIDIEndpointRef(reinterpret_cast<std::uintptr_t>(source))) > 0;
}

void CMIDISubsystem::incomingMIDI(const MIDIPacketList* packets, void* readContext, void* sourceContext)
{
    MIDI_THREAD;
    if (readContext == this) {
        // The private destination: out through the sync source, time stamps unchanged; only the sync
        // engine's own messages take that way.
        if (m_syncSource && packets)
            forwardSyncMessages(*packets);
        return;
    }
    // Held until the last callback has returned, which is what unregisterForMIDI waits for. Being
    // shared, it lets several deliveries run at once.
    std::shared_lock delivering(m_deliveryMutex);
    std::vector<Callback> callbacks;
    {
        std::lock_guard lock(m_callbacksMutex);
        // Called from a copy, with the mutex free again, so a callback may register another; that
        // one is first called at the next delivery.
        callbacks.assign(m_callbacks.begin(), m_callbacks.end());
    }
    for (Callback callback : callbacks)
        callback(packets, sourceContext);
}

namespace {

// Clock, start, continue, stop, song position, time-code quarter and full frames, one to a packet.
bool IsSyncMessage(const Byte* bytes, std::size_t length)
{
    if (length == 0)
        return false;
    // Tests a half-open range for data bytes: data(1, 3) looks at bytes 1 and 2.
    const auto data = [&](std::size_t from, std::size_t to) {
        return std::all_of(bytes + from, bytes + to, [](Byte b) { return b < 0x80; });
    };
    switch (bytes[0]) {
    case 0xF8:
    case 0xFA:
    case 0xFB:
    case 0xFC:
        return length == 1;
    case 0xF1:
        return length == 2 && data(1, 2);
    case 0xF2:
        return length == 3 && data(1, 3);
    case 0xF0:
        // A full frame is 0xF0 0x7F, a device byte, 0x01 0x01, four time bytes and 0xF7. The
        // device byte may have any value below 0x80.
        return length == 10 && bytes[1] == 0x7F && bytes[3] == 0x01 && bytes[4] == 0x01 && data(1, 9)
            && bytes[9] == 0xF7;
    default:
        return false;
    }
}

} // namespace

// Goes through the packets twice with the same test: first to collect the lengths that size the
// new list, then to copy. Callers make sure beforehand that there is a sync source.
void CMIDISubsystem::forwardSyncMessages(const MIDIPacketList& packets)
{
    std::vector<ByteCount> lengths;
    const MIDIPacket* packet = packets.packet;
    for (std::uint32_t i = 0; i < packets.numPackets; ++i, packet = MIDIPacketNext(packet))
        if (IsSyncMessage(packet->data, packet->length))
            lengths.push_back(packet->length);
    if (lengths.empty())
        return;
    const ByteCount size = MIDIPacketListSizeFor(lengths);
    // 64-bit words give the list its alignment, and the size is rounded up to whole words: 20
    // bytes need (20 + 7) / 8 = 3 words.
    std::vector<std::uint64_t> storage((size + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t));
    auto* kept = reinterpret_cast<MIDIPacketList*>(storage.data());
    MIDIPacket* current = MIDIPacketListInit(kept);
    packet = packets.packet;
    for (std::uint32_t i = 0; i < packets.numPackets && current; ++i, packet = MIDIPacketNext(packet))
        if (IsSyncMessage(packet->data, packet->length))
            current = MIDIPacketListAdd(kept, size, current, packet->timeStamp, packet->length, packet->data);
    MIDIReceived(m_syncSource, kept);
}

void CMIDISubsystem::configChanged(const MIDINotification* message, void*)
{
    MIDI_THREAD;
    if (!message || message->messageID != kMIDIMsgSetupChanged)
        return;
    // Copied out so that the handler runs without the mutex and may itself install another. It
    // also runs before m_deliveryMutex is taken, so removing a callback does not wait for it.
    std::function<void()> syncChanged;
    {
        std::lock_guard lock(g_handlerMutex);
        syncChanged = g_syncChanged;
    }
    if (syncChanged)
        syncChanged();
    // Comes before the set-up callbacks, so that isConnectedSource and connectedSourceCount
    // already give them the new state.
    connectDevices();
    std::shared_lock delivering(m_deliveryMutex);
    std::vector<SetupCallback> callbacks;
    {
        std::lock_guard lock(m_callbacksMutex);
        callbacks.assign(m_setupCallbacks.begin(), m_setupCallbacks.end());
    }
    for (SetupCallback callback : callbacks)
        callback();
}
