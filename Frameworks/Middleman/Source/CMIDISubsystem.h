#pragma once
// The Middleman's one connection to the MIDI services: a process-wide object
// with the client "Tessaryn MIDI Client", an input port to which every source
// of the machine is connected and an output port; in its full form also the
// virtual source "Tessaryn Sync Source", the private destination whose input
// goes out through that source, and the public "Tessaryn Sync Destination".
// The private destination is this process's own: other programs neither see
// nor reach it, and only sync messages pass through it.
// It hands what arrives to the registered callbacks and lists the machine's
// destinations for a settings menu.
//
// Read and notify procedures never make the object: they reach the instance
// that exists, if one does, so closing it while MIDI arrives is safe.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

#include "MIDI/MIDITypes.h"

class CMIDISubsystem {
public:
    // Input callback: the packets and the source they came from (null for the sync destination).
    using Callback = void (*)(const MIDIPacketList* packets, void* source);
    // Called on the MIDI thread after a set-up change, once the sources are connected again.
    using SetupCallback = void (*)();

    static constexpr const char* kClientName = "Tessaryn MIDI Client";
    static constexpr const char* kSyncSourceName = "Tessaryn Sync Source";
    static constexpr const char* kSyncDestinationName = "Tessaryn Sync Destination";
    static constexpr const char* kPrivateDestinationName = "Tessaryn Private Destination";
    static constexpr int kDestinationTableSize = 256;

    // The instance, made first in the asked form when there is none.
    static CMIDISubsystem* getInstance(bool withVirtualEndpoints);
    // The instance, or null: never makes one.
    static CMIDISubsystem* existingInstance();
    static void freeInstance();
    // What a set-up change asks of the host besides reconnecting (re-reading the
    // sync settings); the Middleman installs it. Null: nothing.
    static void setSyncChangedHandler(std::function<void()> handler);

    // Each callback at most once; a callback being removed has returned when this returns
    // (so never remove a callback from inside a callback).
    void registerForMIDI(Callback callback);
    void unregisterForMIDI(Callback callback);
    // The same for set-up changes.
    void registerForSetupChanges(SetupCallback callback);
    void unregisterForSetupChanges(SetupCallback callback);
    // The unique ID of the private destination: what is sent to it leaves through the sync source.
    MIDIUniqueID internalEndpointID() const;
    // "None", then the machine's destinations; rebuilds the table of their unique IDs.
    std::vector<std::string> getOutputNames();
    // 0 for "None" and for an index outside the table.
    int getIDFromIndex(int index) const;
    // -1 when the ID is not in the table.
    int getIndexFromID(long uniqueID) const;
    void connectDevices();
    void incomingMIDI(const MIDIPacketList* packets, void* readContext, void* sourceContext);
    void configChanged(const MIDINotification* message, void* context);

    // What is meant for the private destination, out through the sync source at once: its sync
    // messages only.
    void forwardSyncMessages(const MIDIPacketList& packets);
    MIDIPortRef outputPort() const { return m_outputPort; }
    bool hasVirtualEndpoints() const { return m_syncSource != 0; }
    MIDIEndpointRef syncSource() const { return m_syncSource; }
    MIDIEndpointRef syncDestination() const { return m_syncDestination; }
    std::size_t connectedSourceCount() const;
    // Whether a source context the callbacks were given belongs to a source still connected.
    bool isConnectedSource(void* source) const;

private:
    explicit CMIDISubsystem(bool withVirtualEndpoints);
    ~CMIDISubsystem();
    static void readProc(const MIDIPacketList* packets, void* readContext, void* sourceContext);
    static void notifyProc(const MIDINotification* message, void* context);

    MIDIClientRef m_client = 0;
    MIDIPortRef m_outputPort = 0;
    MIDIPortRef m_inputPort = 0;
    MIDIEndpointRef m_syncSource = 0;
    MIDIEndpointRef m_syncDestination = 0;
    MIDIEndpointRef m_privateDestination = 0;

    mutable std::mutex m_tableMutex;
    std::array<std::int32_t, kDestinationTableSize> m_destinationIDs {};

    std::mutex m_callbacksMutex;
    std::set<Callback> m_callbacks;
    std::set<SetupCallback> m_setupCallbacks;
    // Held shared while callbacks run, so that a removal can wait for them.
    std::shared_mutex m_deliveryMutex;

    mutable std::mutex m_connectMutex;
    std::set<MIDIEndpointRef> m_connectedSources;
};
