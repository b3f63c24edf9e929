#pragma once
// The sequencer thread's hold on the sync engine: the MIDI sync the transport
// asks for, forwarded to the process's one CSync, which it makes and, when it
// goes, frees. It also follows every song's switch for incoming sync.
#include "Foundation/ObserverToken.h"
#include "Middleman/MidiSync.h"

class Sync final : public MidiSync {
public:
    // The engine serves no transport until it is given one.
    Sync();
    ~Sync() override;

    void setSyncHost(std::shared_ptr<SyncHost> host) override;
    void syncChanged() override;
    bool syncedToClock() override;
    double getTempo() override;
    void calculateTempo() override;
    ClockTempo followClockFrom(double timelineBeat) override;
    void sendLocate(double beats, bool firstPassOnly) override;
    void sendSyncTill(double beats) override;
    void sendStart() override;
    void sendStop() override;
    void MTCMessageTimestamp(std::uint64_t hostTime, double seconds) override;

    static void setEnabled(bool enabled);
    static bool isActive();

private:
    foundation::ObserverToken m_incomingSyncChanged;
};
