#pragma once
// One playback engine over one mixer: song tracks, a preview track, a movie
// track, the master chain, the tempo map and the transport.
#include <cstdint>
#include <vector>

#include "Audio/Components.h"
#include "Audio/CoreAudioTypes.h"
#include "Document/DocumentTypes.h"
#include "Engine/IEngineEffect.h"
#include "Engine/IEngineParameter.h"
#include "Engine/IEngineRecorder.h"
#include "Engine/IEngineTrack.h"
#include "Plinthe/Sources/IAudioSource.h"
#include "Zeltrix/CSharedObject.h"
#include "Zeltrix/CSharedObjectRef.h"

namespace loop {

class IEngine : public zeltrix::CSharedObject {
public:
    ~IEngine() override = default;

    virtual IEngineTrackRef getTrackForPreview(const CAudioSectionRef& section) = 0;
    virtual IEngineTrackRef getTrackForMovie(const CAudioSectionRef& section) = 0;
    virtual IEngineTrackRef newTrack(const CAudioSectionRef& section) = 0;
    virtual void reloadSectionsForAudioSource(IAudioSourceRef source) = 0;
    virtual void startTimelinePlay() = 0;
    virtual void stopTimelinePlay() = 0;
    virtual void armForTimelinePlayAtHostTime(std::uint64_t hostTime) = 0;
    virtual void startPreviewPlay(float tempo) = 0;
    virtual void stopPreviewPlay() = 0;
    virtual bool playingPreview() = 0;
    virtual bool playingTimeline() = 0;
    // The timeline is rendered by manual pull (an export) rather than played.
    virtual bool playingManually() { return false; }
    virtual bool getIsAnythingPlaying() = 0;
    virtual void resetCuesAndAutomation() = 0;
    virtual void setPlayheadLocation(double beats) = 0;
    virtual double getPlayheadLocation() = 0;
    virtual double getPlayheadLocationInSeconds() = 0;
    virtual void setTempoChange(float tempo) = 0;
    virtual void setTempoChangeAtBeat(float tempo, double beat) = 0;
    virtual void setMeterEnable(bool enable) = 0;
    virtual void getMeterLevels(int* ioCount, float* outLevelsDb) = 0;
    virtual IEngineParameterRef getMasterGainParameter() = 0;
    virtual IEngineParameterRef getMasterMuteParameter() = 0;
    virtual double getSampleRate() = 0;
    virtual IEngineEffectRef newEffectAtChainStart(ComponentDescription* description) = 0;
    virtual IEngineEffectRef newEffectAtChainEnd(ComponentDescription* description) = 0;
    virtual IEngineEffectRef newEffectAtIndex(ComponentDescription* description, unsigned index) = 0;
    virtual void deleteTrack(IEngineTrackRef track) = 0;
    virtual void deleteEffect(IEngineEffectRef effect) = 0;
    virtual void moveEffectToIndex(IEngineEffectRef effect, unsigned index) = 0;
    // The engine's own master chain in order, not a copy.
    virtual std::vector<IEngineEffectRef>* getEffectVector() = 0;
    virtual double getTailTime() = 0;
    virtual void setOutputSampleRate(double rate) = 0;
    virtual double getOutputSampleRate() = 0;
    virtual void setExportSampleRate(double rate) = 0;
    virtual double getExportSampleRate() = 0;
    virtual void soloPreview(bool solo) = 0;
    virtual std::uint64_t getTransportHostTime() = 0;
    // The buffer the engine rendered last in a sound server's cycle since the timeline last started to
    // play, read whole: where it begins on the timeline, and the cycle it plays in as the server's count
    // of frames at the cycle's start (which tells a client of the same server exactly whether the buffer
    // for its own cycle has been rendered yet). Not known until such a buffer has been rendered.
    // Busy: the render thread was writing it each time it was read (pre-empted halfway).
    struct RenderedBuffer {
        bool known = false;
        double seconds = 0.0;
        std::uint32_t cycleFrame = 0;
        bool busy = false;
    };
    virtual RenderedBuffer getRenderedBuffer() { return {}; }
    virtual void convertSectionToOneShot(const CAudioSectionRef& section) = 0;
    virtual IEngineRecorderRef getEngineRecorder(
        EngineRecordingDataProc procedure, void* refCon, AudioStreamBasicDescription* format)
        = 0;
    virtual void removeEngineRecorder(IEngineRecorderRef& recorder) = 0;
    virtual void setManualPullTimeRange(double startBeat, double endBeat) = 0;
    virtual void setManualPullMode(bool manual) = 0;
    // The first argument is not used; the second receives the pull position.
    virtual bool manualPullABuffer(double* unused, double* outPosition) = 0;
    virtual void engineSetOutputDevice(unsigned long deviceID) = 0;
    virtual unsigned long engineGetOutputDevice() = 0;
    virtual float engineGetOutputDeviceLatency() = 0;
    virtual void setRecordPreviewMode(bool enable, double start, double length, double loopStart) = 0;
    virtual bool getRecordPreviewEnable() = 0;
    virtual double getRecordPreviewStart() = 0;
    virtual double getRecordPreviewLength() = 0;
    virtual double getRecordPreviewLoopStart() = 0;
};

using IEngineRef = zeltrix::CSharedObjectRef<IEngine>;

} // namespace loop
