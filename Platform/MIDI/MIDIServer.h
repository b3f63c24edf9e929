#pragma once
// The process's MIDI services behind the MIDIServices functions: the table of
// clients, ports and endpoints (the machine's, from the backend, and this
// process's virtual ones), connections, the send scheduler and the MIDI
// thread on which read and notify procedures run.
//
// Locks: m_dispatchMutex is held while a procedure runs (and by disposal, so
// that nothing is disposed under a running procedure); m_mutex guards the
// tables and is never held while a procedure runs. Order: dispatch, then table.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "MIDI/MIDIBackend.h"
#include "MIDI/MIDIScheduler.h"
#include "MIDI/MIDITypes.h"

class MIDIServer final : private MIDIBackendSink {
public:
    // Procedures that wait on the MIDI thread beyond this many are dropped (a flood).
    static constexpr std::size_t kMaximumPendingDeliveries = 8192;

    static MIDIServer& Shared();

    // Installs a backend for the next clients; refused (false) while a client exists.
    // Null goes back to the choice by TESSARYN_MIDI_BACKEND.
    bool SetBackend(std::unique_ptr<MIDIBackend> backend);
    // The backend in use while a client exists, else null.
    MIDIBackend* RunningBackend();
    MIDITimeStamp Now();
    // Deliveries dropped because the MIDI thread fell too far behind.
    std::size_t DroppedDeliveries() const;
    // Whether what the backend received is still on its way to the read procedures.
    bool InputWaiting() const;
    // The time up to which the backend has handed over what the sources sent (see MIDIInputHeardUntil).
    MIDITimeStamp InputHeardUntil();
    // How much of the span the backend's clock was held still (see MIDIInputHeldBetween).
    MIDITimeStamp InputHeldBetween(MIDITimeStamp from, MIDITimeStamp to);
    // Where the sound was at a time (see MIDISoundSecondsAt).
    bool SoundSecondsAt(MIDITimeStamp time, double* seconds);

    MIDIStatus ClientCreate(const std::string& name, MIDINotifyProc proc, void* refCon, MIDIClientRef* out);
    MIDIStatus ClientDispose(MIDIClientRef client);
    MIDIStatus PortCreate(
        MIDIClientRef client, const std::string& name, bool input, MIDIReadProc proc, void* refCon, MIDIPortRef* out);
    MIDIStatus PortDispose(MIDIPortRef port);
    MIDIStatus PortConnectSource(MIDIPortRef port, MIDIEndpointRef source, void* connRefCon);
    MIDIStatus PortDisconnectSource(MIDIPortRef port, MIDIEndpointRef source);
    MIDIStatus VirtualCreate(MIDIClientRef client, const std::string& name, bool source, MIDIReadProc proc,
        void* refCon, MIDIEndpointRef* out);
    MIDIStatus EndpointDispose(MIDIEndpointRef endpoint);

    ItemCount NumberOf(bool sources);
    MIDIEndpointRef EndpointAt(bool sources, ItemCount index);
    MIDIStatus Parent(MIDIObjectRef object, MIDIObjectType childType, MIDIObjectRef* out);
    MIDIStatus FindByUniqueID(MIDIUniqueID id, MIDIObjectRef* out, MIDIObjectType* type);
    MIDIStatus GetInteger(MIDIObjectRef object, MIDIPropertyID property, std::int32_t* out);
    MIDIStatus SetInteger(MIDIObjectRef object, MIDIPropertyID property, std::int32_t value);
    MIDIStatus GetString(MIDIObjectRef object, MIDIPropertyID property, std::string* out);
    MIDIStatus GetIDList(MIDIObjectRef object, MIDIPropertyID property, std::vector<MIDIUniqueID>* out);

    MIDIStatus SetSoundClock(MIDISoundClock clock, void* context);
    MIDIStatus Send(MIDIPortRef port, MIDIEndpointRef destination, const MIDIPacketList* packets);
    MIDIStatus Received(MIDIEndpointRef source, const MIDIPacketList* packets);
    MIDIStatus Flush(MIDIEndpointRef destination);

private:
    struct Object {
        MIDIObjectType type = kMIDIObjectType_Other;
        MIDIUniqueID uniqueID = 0;
        std::string name;
        MIDIObjectRef parent = 0;
        std::vector<MIDIUniqueID> connections;
        std::int32_t isPrivate = 0;
        // The backend's key (machine and virtual endpoints).
        std::string key;
        bool machine = false;
        // Virtual endpoints.
        MIDIClientRef owner = 0;
        MIDIReadProc readProc = nullptr;
        void* refCon = nullptr;
    };
    struct Client {
        std::string name;
        MIDINotifyProc notifyProc = nullptr;
        void* refCon = nullptr;
    };
    struct Port {
        MIDIClientRef client = 0;
        bool input = false;
        MIDIReadProc readProc = nullptr;
        void* refCon = nullptr;
        std::map<MIDIEndpointRef, void*> sources;
    };
    struct Call {
        MIDIReadProc proc;
        void* refCon;
        void* connRefCon;
    };
    using Task = std::function<void()>;

    MIDIServer() = default;
    ~MIDIServer() override = default;

    // MIDIBackendSink
    void backendReceived(const std::string& key, const Byte* bytes, std::size_t length, MIDITimeStamp time) override;
    void backendSetupChanged() override;
    std::optional<MIDITimeStamp> backendNextDueTime() override;
    void backendDeliverDue(MIDITimeStamp now) override;

    // Runs use on the object under the table lock; kMIDIObjectNotFound without one.
    template <class Use> MIDIStatus withObject(MIDIObjectRef ref, Use use);
    // All with m_mutex held.
    // Starts the backend (or a fallback) and the threads.
    bool startLocked();
    void rescanLocked();
    MIDIObjectRef objectForLocked(MIDIObjectType type, const std::string& key, const std::string& name,
        MIDIObjectRef parent, MIDIUniqueID uniqueID);
    void forgetEndpointLocked(MIDIEndpointRef endpoint);
    // Gives this process's virtual endpoint a port other programs see, or takes it away.
    void publishLocked(MIDIObjectRef ref, Object& object, bool published);
    void disconnectLocked(Port& port, MIDIEndpointRef source);
    void disposePortLocked(MIDIPortRef port);
    void disposeEndpointLocked(MIDIEndpointRef endpoint);
    MIDIUniqueID freeUniqueIDLocked(MIDIUniqueID wanted) const;
    std::vector<Call> callsForSourceLocked(MIDIEndpointRef source) const;

    // After the last client: stops the threads and the backend (without m_mutex or the dispatch lock held).
    void shutDown();
    void deliverScheduled(MIDIScheduler::Item&& item);
    // Hands the packets to the scheduler, or, stamped with the sound's time where the backend follows the
    // sound's clock, collects them for delivery at once (after the table lock is let go); elsewhere
    // such stamps leave now.
    void scheduleLocked(MIDIObjectRef target, const MIDIPacketList* packets, std::vector<MIDIScheduler::Item>& now);
    // Droppable tasks are deliveries of what the backend received.
    void enqueue(Task task, bool droppable);
    bool runOneTask();
    void dispatchLoop();
    void deliverInput(MIDIEndpointRef source, MIDITimeStamp time, const std::vector<Byte>& bytes);
    void deliverToDestination(MIDIEndpointRef destination, MIDITimeStamp time, const std::vector<Byte>& bytes);
    void notifySetupChanged();
    static void invoke(const std::vector<Call>& calls, MIDITimeStamp time, const std::vector<Byte>& bytes);

    // Serialises starting and stopping (first client in, last client out).
    std::mutex m_lifecycleMutex;
    mutable std::mutex m_mutex;
    std::recursive_mutex m_dispatchMutex;
    std::unique_ptr<MIDIBackend> m_backend;
    // The backend was installed (kept over stops) rather than chosen.
    bool m_installed = false;
    bool m_started = false;
    std::unique_ptr<MIDIScheduler> m_scheduler;
    bool m_manual = false;

    std::map<MIDIObjectRef, Object> m_objects;
    std::map<MIDIClientRef, Client> m_clients;
    std::map<MIDIPortRef, Port> m_ports;
    std::map<std::string, MIDIObjectRef> m_objectByKey;
    std::vector<MIDIEndpointRef> m_machineOrder;
    std::vector<MIDIEndpointRef> m_virtualOrder;
    std::map<std::string, int> m_openSources;
    MIDIObjectRef m_nextRef = 1;

    mutable std::mutex m_taskMutex;
    std::condition_variable m_taskWake;
    struct Queued {
        Task task;
        bool droppable = false;
    };
    std::deque<Queued> m_tasks;
    std::size_t m_dropped = 0;
    // Deliveries of received messages queued or running.
    std::size_t m_inputWaiting = 0;
    bool m_dispatchRunning = false;
    std::thread m_dispatchThread;
};
