/*
 * Declares the abstract interface through which a client drives one mixer track: sections are
 * announced, cued, swapped or forgotten, and parameters, effects and a recorder are reached
 * through shared references to interfaces of their own. Cues are placed in beats, while the
 * playhead and tempo changes are placed in samples, so a caller must keep the two units apart.
 */
#pragma once
// One mixer track of an engine: plays the sections cued on it, with its own
// parameters, meters, effect chain and recorder.
#include <vector>

#include "Audio/Components.h"
#include "Audio/CoreAudioTypes.h"
#include "Document/DocumentTypes.h"
#include "Engine/IEngineEffect.h"
#include "Engine/IEngineParameter.h"
#include "Engine/IEngineRecorder.h"
#include "Plinthe/Sources/IAudioSource.h"
#include "Zeltrix/CSharedObject.h"
#include "Zeltrix/CSharedObjectRef.h"

namespace loop {

// The enum is unscoped with explicit numbers, so its values also convert silently to the int that
// getIndexedParameter takes; nothing here promises that both methods number the parameters alike.
enum EEngineTrackParamIndex : int {
    kEngineTrackParamVolume = 0,
    kEngineTrackParamPan = 1,
    kEngineTrackParamMute = 2,
    kEngineTrackParamSolo = 3,
    kEngineTrackParamEffectChainBypass = 4,
};

class IEngineTrack : public zeltrix::CSharedObject {
public:
    ~IEngineTrack() override = default;

    virtual void enable() = 0;
    virtual void disable() = 0;
    virtual bool isEnabled() = 0;
    virtual void newAudioSection(const CAudioSectionRef& section) = 0;
    // For a one-shot the offset is taken in seconds, otherwise in beats.
    virtual void cueAudioSectionAtBeat(const CAudioSectionRef& section, double beat, double offsetBeats,
        double offsetSeconds, bool oneShot, double pitchRatio, double speedMultiplier)
        = 0;
    virtual void replaceAudioSection(const CAudioSectionRef& oldSection, const CAudioSectionRef& newSection) = 0;
    virtual void forgetAudioSection(const CAudioSectionRef& section) = 0;
    virtual void reloadSectionsForAudioSource(IAudioSourceRef source) = 0;
    virtual void setPlayheadToSample(double sample) = 0;
    virtual void setTempoChangeAtSample(float tempo, double sample) = 0;
    virtual void setMeterEnable(bool enable) = 0;
    // ioCount is both input and output: it brings the room in outLevelsDb, and readMeterLevels,
    // the reading shared by engine and tracks, sets it to the number of levels it took from the
    // meter unit.
    virtual void getMeterLevels(int* ioCount, float* outLevelsDb) = 0;
    virtual int getNumParameters() = 0;
    virtual IEngineParameterRef getIndexedParameter(int index) = 0;
    virtual IEngineParameterRef getTrackParam(EEngineTrackParamIndex index) = 0;
    virtual unsigned getNumEffects() = 0;
    virtual IEngineEffectRef getEffectAtIndex(unsigned index) = 0;
    virtual IEngineEffectRef newEffectAtChainStart(ComponentDescription* description) = 0;
    virtual IEngineEffectRef newEffectAtChainEnd(ComponentDescription* description) = 0;
    virtual IEngineEffectRef newEffectAtIndex(ComponentDescription* description, unsigned index) = 0;
    // The track's own sequence, not a copy.
    virtual std::vector<IEngineEffectRef>* getEffectVector() = 0;
    virtual void deleteEffect(IEngineEffectRef effect) = 0;
    virtual void moveEffectToIndex(IEngineEffectRef effect, unsigned index) = 0;
    // The procedure is called on the render thread, so it must not block, and whatever it reaches
    // through its context must stay alive while recording runs.
    virtual IEngineRecorderRef getTrackRecorder(
        EngineRecordingDataProc procedure, void* refCon, AudioStreamBasicDescription* format)
        = 0;
    virtual void removeTrackRecorder(IEngineRecorderRef& recorder) = 0;
    virtual double getTailTime() = 0;
};

using IEngineTrackRef = zeltrix::CSharedObjectRef<IEngineTrack>;

} // namespace loop
