#pragma once
// What the transport asks of the MIDI clock and time-code sync engine: send
// start, stop, locate and sync up to the playhead, follow an outside clock,
// and take time-code messages from the MIDI thread. This default sends and
// follows nothing; the MIDI subsystem supplies the working one through
// MidiServices. The sequencer thread owns its instance.
#include <cstdint>
#include <memory>

class SyncHost;

class MidiSync {
public:
    virtual ~MidiSync() = default;

    // The transport it serves; null: none.
    virtual void setSyncHost(std::shared_ptr<SyncHost> host) { }
    // Reads the sync settings again.
    virtual void syncChanged() { }
    // True while playback follows an outside MIDI clock.
    virtual bool syncedToClock() { return false; }
    // The outside clock's tempo in beats per minute; 0 without one.
    virtual double getTempo() { return 0.0; }
    virtual void calculateTempo() { }
    // The tempo that follows the outside clock from a beat of the timeline the engine has yet to reach:
    // pulled towards the clock, the pull ending by itself at the beat `until` (0: it has no end), where
    // the clock's own tempo `then` takes over.
    struct ClockTempo {
        double tempo = 0.0; // 0: nothing new to tell (no tempo measured since the last)
        double until = 0.0;
        double then = 0.0;
        double tempoAt(double beat) const { return until > 0.0 && beat >= until ? then : tempo; }
    };
    virtual ClockTempo followClockFrom(double)
    {
        calculateTempo();
        return { getTempo() };
    }
    virtual void sendLocate(double beats, bool immediately) { }
    // Clock and time code up to the playhead, in timeline beats.
    virtual void sendSyncTill(double beats) { }
    virtual void sendStart() { }
    virtual void sendStop() { }
    virtual void MTCMessageTimestamp(std::uint64_t hostTime, double seconds) { }
};
