#pragma once
// One playback engine over one mixer: the song tracks, the preview and movie
// tracks, the master chain, meter, gain, mute and recorder, the tempo map, the
// render-load monitor, and the transport with its play states, sample rates,
// output device and manual pulling for export. Control operations run on the
// calling thread; only the render notification and the tracks' suppliers run
// on the render thread.
#include <atomic>
#include <cstdint>
#include <vector>

#include "Audio/AUGraph.h"
#include "Audio/AudioHardware.h"
#include "Audio/RealtimeSnapshot.h"
#include "Engine/CEngineHardware.h"
#include "Engine/CEngineTempoMap.h"
#include "Engine/CRenderLoadMonitor.h"
#include "Engine/IEngine.h"
#include "Engine/SRecordPreview.h"
#include "Mixer/API/MixerAPI.h"
#include "Zeltrix/CBuffer.h"
#include "Zeltrix/CMutex.h"

namespace loop {

class CEngineTrack;
class CEngineParameter;
using CEngineTrackRef = zeltrix::CSharedObjectRef<CEngineTrack>;
using CEngineParameterRef = zeltrix::CSharedObjectRef<CEngineParameter>;

class CEngine : public IEngine {
public:
    static constexpr std::size_t kPullBufferBytes = 8192;
    static constexpr UInt32 kPullBufferFrames = 1024;
    // The stop wait polls this often, at most this many times.
    static constexpr std::uint64_t kStopPollMicroseconds = 10000;
    static constexpr int kStopPollCount = 25;
    // Resuming moves the transport on by whole blocks of this many samples.
    static constexpr double kResumeBlockFrames = 512.0;

    // The hardware must outlive the engine.
    explicit CEngine(CEngineHardware& hardware = CEngineHardware::standard());
    ~CEngine() override;
    CEngine(const CEngine&) = delete;
    CEngine& operator=(const CEngine&) = delete;

    IEngineTrackRef getTrackForPreview(const CAudioSectionRef& section) override;
    IEngineTrackRef getTrackForMovie(const CAudioSectionRef& section) override;
    IEngineTrackRef newTrack(const CAudioSectionRef& section) override;
    void reloadSectionsForAudioSource(IAudioSourceRef source) override;
    void startTimelinePlay() override;
    void stopTimelinePlay() override;
    void armForTimelinePlayAtHostTime(std::uint64_t hostTime) override;
    void startPreviewPlay(float tempo) override;
    void stopPreviewPlay() override;
    bool playingPreview() override;
    bool playingTimeline() override;
    bool getIsAnythingPlaying() override;
    void resetCuesAndAutomation() override;
    void setPlayheadLocation(double beats) override;
    double getPlayheadLocation() override;
    double getPlayheadLocationInSeconds() override;
    void setTempoChange(float tempo) override;
    void setTempoChangeAtBeat(float tempo, double beat) override;
    void setMeterEnable(bool enable) override;
    void getMeterLevels(int* ioCount, float* outLevelsDb) override;
    IEngineParameterRef getMasterGainParameter() override;
    IEngineParameterRef getMasterMuteParameter() override;
    double getSampleRate() override;
    IEngineEffectRef newEffectAtChainStart(ComponentDescription* description) override;
    IEngineEffectRef newEffectAtChainEnd(ComponentDescription* description) override;
    IEngineEffectRef newEffectAtIndex(ComponentDescription* description, unsigned index) override;
    void deleteTrack(IEngineTrackRef track) override;
    void deleteEffect(IEngineEffectRef effect) override;
    void moveEffectToIndex(IEngineEffectRef effect, unsigned index) override;
    std::vector<IEngineEffectRef>* getEffectVector() override;
    double getTailTime() override;
    void setOutputSampleRate(double rate) override;
    double getOutputSampleRate() override;
    void setExportSampleRate(double rate) override;
    double getExportSampleRate() override;
    void soloPreview(bool solo) override;
    std::uint64_t getTransportHostTime() override;
    bool playingManually() override { return getManualPullMode(); }
    RenderedBuffer getRenderedBuffer() override;
    void convertSectionToOneShot(const CAudioSectionRef& section) override;
    IEngineRecorderRef getEngineRecorder(
        EngineRecordingDataProc procedure, void* refCon, AudioStreamBasicDescription* format) override;
    void removeEngineRecorder(IEngineRecorderRef& recorder) override;
    void setManualPullTimeRange(double startBeat, double endBeat) override;
    void setManualPullMode(bool manual) override;
    bool manualPullABuffer(double* unused, double* outPosition) override;
    void engineSetOutputDevice(unsigned long deviceID) override;
    unsigned long engineGetOutputDevice() override;
    float engineGetOutputDeviceLatency() override;
    void setRecordPreviewMode(bool enable, double start, double length, double loopStart) override;
    bool getRecordPreviewEnable() override;
    double getRecordPreviewStart() override;
    double getRecordPreviewLength() override;
    double getRecordPreviewLoopStart() override;

    // Inside the engine library only: tracks, effects, recorders and feeders.
    // Stops the transport around a change of tracks or effects; resumeTransport
    // starts it again where it would be had it gone on running.
    virtual void pauseTransport();
    virtual void resumeTransport();
    // Resumes after a change: a transport that will not start again leaves the change as it is
    // and counts as an output that stopped by itself (logged and told).
    void resumeTransportOrTellStopped() noexcept;
    virtual bool getTempoIsConstant();
    virtual double beatsToSamplesWithTempoMap(double beat);
    virtual double samplesToBeatsWithTempoMap(double sample);
    virtual KVMixer* getMasterMixer();
    virtual unsigned getNumEffects();
    virtual void engineIsInvalid();

    // Not virtual: the render thread and the library's own classes.
    bool getManualPullMode() const noexcept { return m_playingManually.load(std::memory_order_acquire); }
    // Render thread: the sequence sample time of the buffer being rendered.
    void setTransportSampleTime(double sampleTime) noexcept
    {
        m_transportSampleTime.store(sampleTime, std::memory_order_relaxed);
    }
    double getTransportSampleTime() const noexcept { return m_transportSampleTime.load(std::memory_order_relaxed); }
    IEngineTrackRef getPreviewTrack() const { return m_previewTrack; }
    IEngineTrackRef getMovieTrack() const { return m_movieTrack; }
    const std::vector<CEngineTrackRef>& getTracks() const noexcept { return m_tracks; }
    double getRenderLoad() const noexcept { return m_renderLoadMonitor.load(); }
    // Render thread: the record preview as one consistent set.
    SRecordPreview getRecordPreview() const noexcept
    {
        RealtimeSnapshot<SRecordPreview>::Reader reader(m_recordPreview);
        return *reader;
    }

    void stopAllPlay();
    void stopTransportWithNotification();
    // The mixer's output stopped running: the end of a stop the engine asked for, or, while the
    // engine plays, its output stopping by itself.
    void transportStopNotification() noexcept;
    void clearTrackPlayState();
    // Loops whose feeders were set up while rendering offline streamed from disk; playback reads them from memory.
    void loadStreamedLoops();
    void setKelvorinSampleRate(double rate);
    void computeTailTime();
    void checkEffectChainIntegrity();

    // The rate setOutputSampleRate settles on among the device's ranges: the
    // rate itself when a range holds it, else the nearest range edge above it,
    // else the nearest below. False when the device offers no range.
    static bool chooseSupportedSampleRate(double rate, std::vector<AudioValueRange> ranges, double* outChosen);

    // The mixer's stop notifier, with the engine as context.
    static void stopNotifierProc(void* context);
    // The graph's render notification, with the engine as context.
    static OSStatus performanceMonitorCallback(void* context, AudioUnitRenderActionFlags* ioActionFlags,
        const AudioTimeStamp* timeStamp, UInt32 bus, UInt32 frames, AudioBufferList* data) noexcept;
    void preRenderTime(double sampleTime) noexcept;
    void postRenderTime(UInt32 frames) noexcept;

private:
    // Render thread: publishes where the buffer of the server cycle begins, after its first slice.
    void noteRenderedSlice() noexcept;
    // Runs a change with the transport paused; the transport resumes whether
    // the change succeeds or throws.
    template <class Change> auto withTransportPaused(Change&& change);
    // Any thread: told once per stop (EngineOutputStoppedNotification), lock-free.
    void outputStoppedByItself() noexcept;
    // Before a start: what still counts as playing after the output stopped by itself is stopped first.
    void stopWhatTheOutputDropped();
    void installStopNotifier();
    void readAndDiscardMasterMeters();
    void resetMixer();
    void startTransport();
    CEngineParameterRef makeMasterParameter(UInt32 index, bool gain);
    // The rate beats convert at: the export rate while pulling manually, else the mix rate.
    double conversionRate();
    IEngineEffectRef insertMasterEffect(ComponentDescription* description, unsigned index, bool atEnd);
    CEngineTrack* previewTrack() const;
    CEngineTrack* movieTrack() const;
    static std::uint64_t hardwareClock(void* context) noexcept;

    CEngineHardware& m_hardware;

    KVMixer* m_masterMixer = nullptr;
    KVTransport* m_transport = nullptr;
    KVModule* m_masterLevelModule = nullptr;
    CEngineParameterRef m_masterGainParameter;
    CEngineParameterRef m_masterMuteParameter;
    IEngineTrackRef m_previewTrack;
    IEngineTrackRef m_movieTrack;
    std::vector<CEngineTrackRef> m_tracks;
    IEngineRecorderRef m_engineRecorder;
    // Holds the tempo-is-constant flag, the cached playhead beats and the tempo lock.
    CEngineTempoMap m_tempoMap;
    std::atomic<bool> m_playingPreview { false };
    std::atomic<bool> m_playingTimeline { false };
    bool m_meterEnabled = false;
    std::atomic<double> m_cachedMixSampleRate { 0.0 };
    std::atomic<double> m_exportSampleRate { 0.0 };
    // Control threads only; its own lock, so that editing the chain never holds up a tempo read.
    std::vector<IEngineEffectRef> m_masterEffects;
    zeltrix::CMutex m_masterEffectsLock;
    // Written by the render thread each buffer, read by the playhead display.
    std::atomic<double> m_transportSampleTime { 0.0 };
    std::uint64_t m_pausedHostTime = 0;
    std::atomic<std::uint64_t> m_armedStartHostTime { 0 };
    // Cleared by the mixer's stop notifier on its own thread.
    std::atomic<bool> m_stopPending { false };
    // Set when the output stopped while the engine played, unasked; cleared by the next start.
    std::atomic<bool> m_outputStopped { false };
    KVTransportStoppedNotifierUPP m_stopNotifier = nullptr;
    zeltrix::CMutexRef m_playheadLock;
    zeltrix::CMutex m_previewLock;
    std::atomic<bool> m_playingManually { false };
    double m_manualStartBeat = -1.0;
    double m_manualEndBeat = -1.0;
    double m_manualStartSample = -1.0;
    double m_manualEndSample = -1.0;
    double m_manualPullPosition = 0.0;
    // Read whole by the preview track's feeders on the render thread.
    RealtimeSnapshot<SRecordPreview> m_recordPreview;
    zeltrix::CBufferRef m_pullBuffer;
    AUGraph m_graph = nullptr;
    // Also keeps the transport host time, stamped at each render cycle's start.
    CRenderLoadMonitor m_renderLoadMonitor;
    // Which start of the timeline's play the renders belong to: counted up by each start.
    std::atomic<std::uint32_t> m_playCount { 0 };
    // The first slice of each server cycle the render thread rendered: written by it alone, read whole on
    // any thread (odd sequence while written).
    std::atomic<std::uint32_t> m_renderedSequence { 0 };
    std::atomic<std::uint32_t> m_renderedPlay { 0 };
    std::atomic<double> m_renderedSampleTime { 0.0 };
    std::atomic<std::uint32_t> m_renderedCycleFrame { 0 };
    // Render thread only: the server cycle of the slice being rendered, and the start it belongs to.
    bool m_sliceOnServerCycle = false;
    std::uint32_t m_sliceCycleFrame = 0;
    std::uint32_t m_slicePlay = 0;
    double m_masterTailTime = 0.0;
};

} // namespace loop
