#pragma once
// SequencerOwner: what the parts of the sequencer thread (the sequencer, its timer, its message port and
// the read-ahead) ask of the MiddleMan that owns them: the song the transport plays, the other parts,
// whether an export renders, and work run on the sequencer thread. They hold this in place of the
// MiddleMan and its thread, so each builds without the others. The MiddleMan implements it.
#include <functional>

#include "Foundation/Ref.h"

class LoopModel;
class MiddleManSequencer;
class MiddlemanReadAhead;
class MidiSync;

class SequencerOwner {
public:
    virtual ~SequencerOwner() = default;

    // The song of the last preroll; any thread.
    virtual foundation::Ref<LoopModel> modelForPlayback() const = 0;
    virtual MiddlemanReadAhead* readAhead() const = 0;
    // What lives on the sequencer thread; null while it does not run.
    virtual MiddleManSequencer* sequencer() const = 0;
    virtual MidiSync* sync() const = 0;
    // While an export renders the song, no MIDI leaves with its ticks, start and stop.
    virtual bool renderingOffline() const = 0;
    // Runs the work on the sequencer thread and waits (at once on that thread); false when it does not run.
    virtual bool runOnSequencerThread(const std::function<void()>& work) = 0;
    // One tick on the sequencer thread while the caller waits; false when it does not run.
    virtual bool tickOnSequencerThread() = 0;
};
