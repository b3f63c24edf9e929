#pragma once
// MIDI within this process only: a simulated machine whose devices a test
// declares (sources, destinations, names, cables to outside devices), which
// records what is sent to each destination and out of each virtual source,
// and lets sources play. With the manual clock, time stands still until the
// test moves it; every send falls due, and every procedure runs, on the
// test's thread while it does. With the real clock it is the fallback when no
// MIDI system is there: virtual endpoints work between the process's clients.
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "MIDI/MIDIBackend.h"

class LoopbackMIDIBackend final : public MIDIBackend {
public:
    enum class Clock { Manual, Real };
    // Where the manual clock starts: well clear of 0, which means "now" in a time stamp.
    static constexpr MIDITimeStamp kStartTime = 1'000'000'000'000;

    struct Delivery {
        // As sent (0: now).
        MIDITimeStamp stamp = 0;
        // On the backend's clock when it left.
        MIDITimeStamp deliveredAt = 0;
        std::vector<Byte> bytes;
    };

    explicit LoopbackMIDIBackend(Clock clock = Clock::Manual);

    // The simulated machine; changes show after notifySetupChanged. A unique ID of 0 picks one from the names.
    MIDIUniqueID addSource(const std::string& name, const std::string& deviceName = {}, MIDIUniqueID uniqueID = 0,
        std::vector<MIDIUniqueID> connections = {});
    MIDIUniqueID addDestination(const std::string& name, const std::string& deviceName = {}, MIDIUniqueID uniqueID = 0,
        std::vector<MIDIUniqueID> connections = {});
    void addExternalEndpoint(const MIDIExternalEndpoint& endpoint);
    void removeEndpoint(MIDIUniqueID uniqueID);
    // Tells the services the set-up changed, as the machine does (delivered at the next pump).
    void notifySetupChanged();

    // Manual clock: moves time on, delivering every send and every played message at its time.
    void advanceTo(MIDITimeStamp time);
    void advanceBy(MIDITimeStamp nanoseconds) { advanceTo(now() + nanoseconds); }
    // Delivers what is due now.
    void pump() { advanceTo(now()); }

    // A machine source plays bytes at time (0: now); only a source the services opened is heard.
    void play(MIDIUniqueID source, std::vector<Byte> bytes, MIDITimeStamp time = 0);
    // Manual clock: a message of the source stamped at time reaches the services now, and waits there for the
    // next advance or pump to deliver it, as behind a MIDI thread that a loaded machine holds up.
    void arriveUndelivered(MIDIUniqueID source, const std::vector<Byte>& bytes, MIDITimeStamp time);
    bool isOpen(MIDIUniqueID source) const;

    std::vector<Delivery> sentTo(MIDIUniqueID destination) const;
    std::vector<Delivery> takeSentTo(MIDIUniqueID destination);
    // What left through a virtual source of this process, by its name.
    std::vector<Delivery> emittedBy(const std::string& virtualSourceName) const;
    std::vector<Delivery> takeEmittedBy(const std::string& virtualSourceName);

    // MIDIBackend
    std::string name() const override { return "loopback"; }
    MIDITimeStamp now() const override;
    bool isManual() const override { return m_clock == Clock::Manual; }
    bool start(MIDIBackendSink* sink) override;
    void stop() override;
    std::vector<MIDIMachineEndpoint> endpoints() override;
    std::vector<MIDIExternalEndpoint> externalEndpoints() override;
    bool openSource(const std::string& key) override;
    void closeSource(const std::string& key) override;
    void send(const std::string& key, const Byte* bytes, std::size_t length, MIDITimeStamp time) override;
    bool createVirtualSource(const std::string& name, std::string* key) override;
    bool createVirtualDestination(const std::string& name, std::string* key) override;
    void disposeVirtual(const std::string& key) override;

private:
    struct Played {
        std::string key;
        std::vector<Byte> bytes;
    };
    static std::string keyFor(MIDIUniqueID uniqueID) { return "loopback:" + std::to_string(uniqueID); }
    // Records of a virtual source go by its name, so they outlive the endpoint.
    static std::string virtualRecordKey(const std::string& name) { return "virtual source " + name; }
    MIDIUniqueID add(bool isSource, const std::string& name, const std::string& deviceName, MIDIUniqueID uniqueID,
        std::vector<MIDIUniqueID> connections);
    MIDIBackendSink* sink() const;
    std::vector<Delivery>* recordFor(const std::string& key);

    const Clock m_clock;
    std::atomic<MIDITimeStamp> m_now { kStartTime };
    mutable std::mutex m_mutex;
    MIDIBackendSink* m_sink = nullptr;
    std::vector<MIDIMachineEndpoint> m_endpoints;
    std::vector<MIDIExternalEndpoint> m_externals;
    std::map<std::string, bool> m_open;
    std::map<std::string, std::string> m_virtualNames;
    std::map<std::string, std::vector<Delivery>> m_records;
    std::multimap<MIDITimeStamp, Played> m_played;
    int m_nextVirtual = 1;
    // Serialises advancing: one test thread moves time at a time.
    std::mutex m_advanceMutex;
};
