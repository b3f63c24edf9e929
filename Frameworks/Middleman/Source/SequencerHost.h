#pragma once
// SequencerHost: the transport that owns the sequencer, as the parts around it ask for it. The sequencer
// reads the playhead, the tempo and the preview at every tick; an export binds its song, stops the
// transport and runs the sequencer by hand while it renders offline; the match maker has a previewed
// section cued at the sequencer's next slice. They hold this in place of the whole Configuration and
// MiddleMan, so they build and test without them. The Configuration implements it.
#include "Engine/IEngine.h"
#include "Foundation/Ref.h"

class AudioSection;
class AudioSource;
class LoopModel;
class MatchMaker;

class SequencerHost {
public:
    virtual ~SequencerHost() = default;

    // What the tick reads (any thread): the playhead in timeline beats, in seconds and as the song
    // position shown, the tempo there, and the preview.
    virtual double getPlayheadLocation() const = 0;
    virtual double getPlayheadLocationSeconds() const = 0;
    virtual double getDisplayPlayheadLocation() const = 0;
    virtual float currentTempo() const = 0;
    virtual bool isPreviewing() const = 0;
    virtual foundation::Ref<AudioSource> preview() const = 0;
    virtual double previewTransportOffset() const = 0;
    virtual double previewSectionOffset() const = 0;
    // The engine's tracks and effects for the song's rows.
    virtual MatchMaker* matchMaker() const = 0;

    // What an export asks, on the main thread: the song bound, the transport and preview stopped, the
    // tempo changes sent, the engine and the rate files are written at.
    virtual loop::IEngineRef getEngine() const = 0;
    virtual double getExportSampleRate() = 0;
    virtual void setCurrentModel(LoopModel* model) = 0;
    virtual void stopTransport() = 0;
    virtual void stopPreview() = 0;
    virtual void sendTempoChangeList() = 0;

    // The sequencer run by hand. False while no MiddleMan (and so no sequencer thread) is bound.
    virtual bool hasSequencerThread() const = 0;
    // True stops the tick timer: ticks then come only from tickSequencer.
    virtual void operateNonRealTime(bool nonRealTime) = 0;
    virtual bool operatingNonRealTime() const = 0;
    // While an export renders, no MIDI leaves with its ticks, start and stop.
    virtual void setRenderingOffline(bool offline) = 0;
    virtual bool prerollSequencer(LoopModel* model, double beats) = 0;
    virtual bool sequencerPrerolling() const = 0;
    virtual bool postSequencerStart() = 0;
    virtual bool postSequencerStop() = 0;
    // One tick on the sequencer thread while the caller waits; false when the thread does not run.
    virtual bool tickSequencer() = 0;

    // The section the preview track plays, cued by the sequencer at its next slice (null: none).
    virtual void cuePreviewSection(AudioSection* section) = 0;
};
