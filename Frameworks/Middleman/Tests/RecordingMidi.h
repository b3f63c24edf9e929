/*
 * Collects calls from the services object and the sync objects it makes into one list, in order of
 * arrival and with the calling thread's id. Constructing a RecordingMidi installs it as the
 * current MidiServices and destroying it installs null. Its syncs write through a reference to it
 * and read their clock answers from its atomics, so a test can change those while another thread
 * asks.
 */
#pragma once
// MIDI services that write down what the Middleman asks of the sync engine
// and of the MIDI subsystem, and on which thread.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Middleman/MidiServices.h"

namespace middlemantest {

class RecordingMidi : public MidiServices {
public:
    struct Record {
        std::string call;
        std::thread::id thread;
    };

    RecordingMidi() { MidiServices::install(this); }
    ~RecordingMidi() override { MidiServices::install(nullptr); }

    // The thread id is taken here, so add must run on the thread that made the call.
    void add(std::string call)
    {
        std::lock_guard lock(mutex);
        records.push_back({ std::move(call), std::this_thread::get_id() });
    }
    std::vector<std::string> calls()
    {
        std::lock_guard lock(mutex);
        std::vector<std::string> names;
        for (const Record& record : records)
            names.push_back(record.call);
        return names;
    }
    std::vector<Record> take()
    {
        std::lock_guard lock(mutex);
        return std::exchange(records, {});
    }

    void OpenMidi(MiddleMan*) override { add("open"); }
    void CloseMidi() override { add("close"); }
    std::unique_ptr<MidiSync> newSync() override;

    std::atomic<bool> followsClock { false };
    std::atomic<double> clockTempo { 0.0 };
    std::mutex mutex;
    std::vector<Record> records;
};

class RecordingSync : public MidiSync {
public:
    explicit RecordingSync(RecordingMidi& midi)
        : m_midi(midi)
    {
    }
    // Writes to m_midi, so the sync must be destroyed before its RecordingMidi.
    ~RecordingSync() override { m_midi.add("sync gone"); }

    void syncChanged() override { m_midi.add("syncChanged"); }
    bool syncedToClock() override { return m_midi.followsClock.load(); }
    double getTempo() override { return m_midi.clockTempo.load(); }
    void calculateTempo() override { m_midi.add("calculateTempo"); }
    // std::to_string prints six decimals: beat 1.5 becomes "locate 1.500000".
    void sendLocate(double beats, bool) override { m_midi.add("locate " + std::to_string(beats)); }
    void sendSyncTill(double beats) override { m_midi.add("syncTill"); }
    void sendStart() override { m_midi.add("start"); }
    void sendStop() override { m_midi.add("stop"); }
    void MTCMessageTimestamp(std::uint64_t hostTime, double seconds) override
    {
        m_midi.add("mtc " + std::to_string(hostTime) + " " + std::to_string(seconds));
    }

private:
    RecordingMidi& m_midi;
};

// Defined down here because make_unique needs the complete RecordingSync.
inline std::unique_ptr<MidiSync> RecordingMidi::newSync() { return std::make_unique<RecordingSync>(*this); }

} // namespace middlemantest
