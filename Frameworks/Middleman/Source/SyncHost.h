#pragma once
// What the MIDI sync engine asks of the transport it follows and drives: the
// song, the engine's playhead and transport time, the sequencer's loop state,
// the time-code message to the sequencer thread, and the song's document,
// which is told to start, stop and move the playhead on the main thread
// later, without the caller waiting. The Middleman supplies the working one;
// tests supply their own.
#include <cstdint>
#include <memory>

#include "Foundation/Ref.h"
#include "MIDI/MIDITypes.h"

class LoopModel;

class SyncHost {
public:
    virtual ~SyncHost() = default;

    // The current song, or null.
    virtual foundation::Ref<LoopModel> currentModel() = 0;

    // The clock of the sound the engine plays (MIDISoundClock: read on the MIDI thread once a cycle),
    // with what keeps its context alive while it is in use; none without an engine.
    struct SoundClock {
        MIDISoundClock read = nullptr;
        void* context = nullptr;
        std::shared_ptr<void> keepAlive;
    };
    virtual SoundClock soundClock() { return {}; }

    // The engine; the rest of its group answers 0 without one.
    virtual bool hasEngine() = 0;
    virtual double enginePlayheadBeats() = 0;
    virtual double enginePlayheadSeconds() = 0;
    virtual std::uint64_t engineTransportHostTime() = 0;
    virtual void armEngineForTimelinePlay(std::uint64_t hostTime) = 0;

    // The playhead as the Configuration gives it: timeline beats, seconds, and the song position shown.
    virtual double playheadLocation() = 0;
    virtual double playheadLocationSeconds() = 0;
    virtual double displayPlayheadLocation() = 0;

    // The sequencer; without one it does not play and its offset is 0.
    virtual bool sequencerIsPlaying() = 0;
    // Non-zero while playback runs in the loop region.
    virtual double inAPBLoop() = 0;
    // Beats by which the engine's timeline is ahead of the song position after loop restarts.
    virtual double mainTimelineLoopOffset() = 0;
    virtual void forceVideoResync() = 0;
    virtual void setMainTimelineLoopOffset(double offset, bool inPlaybackLoopRegion) = 0;
    virtual void resetStartingPlaybackFlags(bool full) = 0;

    // A complete time code, to the sequencer thread (which calls quarterFrameSequenceComplete).
    virtual void postMTCMessage(std::uint64_t hostTime, double seconds) = 0;

    // The song's document, on the main thread, later, in the order told.
    virtual void startTransport() = 0;
    virtual void stopTransport() = 0;
    virtual void setPlayhead(double beats) = 0;
    // A stop and the place it leaves the playhead, carried out together: the song is never seen stopped
    // anywhere else in between.
    virtual void stopTransportAt(double beats)
    {
        stopTransport();
        setPlayhead(beats);
    }
    // The user is told, once, that the clock being followed was lost (after the stop that it caused).
    virtual void clockLost() { }
    // True while the document carries out what it was told (a locate restarts a playing transport):
    // the stops that come of it are not the user's.
    virtual bool performingRequest() { return false; }
};
