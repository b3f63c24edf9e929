#pragma once
// What stands behind the MIDI services: the machine's endpoints, receiving
// from sources, sending to destinations, and this process's virtual endpoints
// as other programs see them. The server (MIDIServer) is its only user; every
// call but the sink's comes from the server, never from a read procedure.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "MIDI/MIDITypes.h"

// An endpoint of the machine (a port of another program or a device).
struct MIDIMachineEndpoint {
    // The backend's name for it, unique while it exists.
    std::string key;
    bool isSource = false;
    std::string name;
    // Empty when the endpoint belongs to no device.
    std::string deviceName;
    // The same on every run while the endpoint keeps its names.
    MIDIUniqueID uniqueID = 0;
    // Unique IDs of the outside devices' endpoints cabled to it.
    std::vector<MIDIUniqueID> connections;
};

// An endpoint of an outside device, known only through the cables to it.
struct MIDIExternalEndpoint {
    MIDIUniqueID uniqueID = 0;
    bool isSource = false;
    std::string name;
    std::string deviceName;
};

// How the backend reaches the server. Any thread but a real-time one.
class MIDIBackendSink {
public:
    virtual ~MIDIBackendSink() = default;
    // One message (or a run of them) from a source or from one of the virtual destinations.
    virtual void backendReceived(const std::string& key, const Byte* bytes, std::size_t length, MIDITimeStamp time) = 0;
    virtual void backendSetupChanged() = 0;
    // Manual clocks only: the time of the next send waiting, and delivering what is due by now.
    virtual std::optional<MIDITimeStamp> backendNextDueTime() = 0;
    virtual void backendDeliverDue(MIDITimeStamp now) = 0;
};

class MIDIBackend {
public:
    virtual ~MIDIBackend() = default;

    virtual std::string name() const = 0;
    virtual MIDITimeStamp now() const;
    // The time up to which what the sources sent has been read and handed to the sink: a backend that
    // hears its sources on another clock (a sound server's cycles, which a loaded machine may hold up)
    // answers where that clock has got to; 0 where input is handed over as it arrives.
    virtual MIDITimeStamp inputHeardUntil() const { return 0; }
    // How much of a span of time that clock did not move (a sound server held still): 0 where input is
    // handed over as it arrives.
    virtual MIDITimeStamp inputHeldBetween(MIDITimeStamp from, MIDITimeStamp to) const { return 0; }
    // Where the sound clock (setSoundClock) was at a time of the backend's recent cycles, such as the time
    // stamp of a message heard in one, in seconds of the sound: false where the backend does not run on a
    // sound server's cycles, or did not know the sound then.
    virtual bool soundSecondsAt(MIDITimeStamp time, double* seconds) const { return false; }
    // True when time moves only when a test moves it: the server then runs no
    // threads and delivers everything when the backend asks it to.
    virtual bool isManual() const { return false; }
    // How long before its time a send is handed over: a backend that places
    // messages at their time itself wants them early.
    virtual MIDITimeStamp sendAhead() const { return 0; }

    // False when the backend cannot run (no server, no sequencer).
    virtual bool start(MIDIBackendSink* sink) = 0;
    // After stop no sink call is running or will come.
    virtual void stop() = 0;

    virtual std::vector<MIDIMachineEndpoint> endpoints() = 0;
    virtual std::vector<MIDIExternalEndpoint> externalEndpoints() { return {}; }
    // Receiving from a machine source; what arrives comes through the sink under its key.
    virtual bool openSource(const std::string& key) = 0;
    virtual void closeSource(const std::string& key) = 0;
    // To a machine destination or out of a virtual source, at time (already due
    // unless the backend sends ahead).
    virtual void send(const std::string& key, const Byte* bytes, std::size_t length, MIDITimeStamp time) = 0;
    // Drops what was handed over for the key and has not left.
    virtual void flush(const std::string& key) { }
    // A backend on the sound server's cycles follows the sound's clock (null: none) and places sends
    // stamped with MIDISoundTime itself, taking them at once; false where it cannot. Returns once the
    // clock it replaces is no longer read.
    virtual bool setSoundClock(MIDISoundClock clock, void* context) { return false; }
    virtual bool followsSoundClock() const { return false; }

    // This process's endpoints as other programs see them; the key names them
    // in send (a source) and in what arrives (a destination).
    virtual bool createVirtualSource(const std::string& name, std::string* key) = 0;
    virtual bool createVirtualDestination(const std::string& name, std::string* key) = 0;
    virtual void disposeVirtual(const std::string& key) = 0;

    // A unique ID from a stable name: never 0 or -1.
    static MIDIUniqueID uniqueIDForName(std::string_view name);
};
