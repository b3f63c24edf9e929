#pragma once
// One track of an engine: a mixer track whose input the track's feeders
// supply. Cues cross to the render thread through a bounded lock-free queue;
// the render thread keeps the waiting ones ordered by start sample, takes them
// one by one and switches feeders at their exact sample. Its mixing side (mute, meters, parameters, effect chain,
// recorder) is in CEngineTrackMixing.cpp.
#include <array>
#include <atomic>
#include <cstddef>
#include <map>
#include <utility>
#include <vector>

#include "Engine/IEngineTrack.h"
#include "Engine/IFeeder.h"
#include "Engine/SFeederSwitchData.h"
#include "Engine/SPendingFeederParams.h"
#include "Engine/STrackTempoState.h"
#include "Foundation/BoundedQueue.h"
#include "Mixer/API/MixerAPI.h"
#include "Zeltrix/CMutex.h"

class AudioRenderGate;

namespace loop {

class CEngine;
class CEngineParameter;
using CEngineParameterRef = zeltrix::CSharedObjectRef<CEngineParameter>;

class CEngineTrack : public IEngineTrack {
public:
    // Room for the cues a sequencer sends ahead of the playhead, both in the queue to the render
    // thread and in its waiting list. A cue that finds the queue full waits on the control side
    // and crosses, in order, ahead of the next cue.
    static constexpr std::size_t kPendingCueCapacity = 64;

    // Without an engine the track has no mixer track. The tempo state, when
    // given, is copied (the engine passes its first song track's).
    CEngineTrack(CEngine* engine, const STrackTempoState* tempoState);
    ~CEngineTrack() override;
    CEngineTrack(const CEngineTrack&) = delete;
    CEngineTrack& operator=(const CEngineTrack&) = delete;

    void enable() override;
    void disable() override;
    bool isEnabled() override;
    void newAudioSection(const CAudioSectionRef& section) override;
    void cueAudioSectionAtBeat(const CAudioSectionRef& section, double beat, double offsetBeats, double offsetSeconds,
        bool oneShot, double pitchRatio, double speedMultiplier) override;
    void replaceAudioSection(const CAudioSectionRef& oldSection, const CAudioSectionRef& newSection) override;
    void forgetAudioSection(const CAudioSectionRef& section) override;
    void reloadSectionsForAudioSource(IAudioSourceRef source) override;
    void setPlayheadToSample(double sample) override;
    void setTempoChangeAtSample(float tempo, double sample) override;
    void setMeterEnable(bool enable) override;
    void getMeterLevels(int* ioCount, float* outLevelsDb) override;
    int getNumParameters() override;
    IEngineParameterRef getIndexedParameter(int index) override;
    IEngineParameterRef getTrackParam(EEngineTrackParamIndex index) override;
    unsigned getNumEffects() override;
    IEngineEffectRef getEffectAtIndex(unsigned index) override;
    IEngineEffectRef newEffectAtChainStart(ComponentDescription* description) override;
    IEngineEffectRef newEffectAtChainEnd(ComponentDescription* description) override;
    IEngineEffectRef newEffectAtIndex(ComponentDescription* description, unsigned index) override;
    std::vector<IEngineEffectRef>* getEffectVector() override;
    void deleteEffect(IEngineEffectRef effect) override;
    void moveEffectToIndex(IEngineEffectRef effect, unsigned index) override;
    IEngineRecorderRef getTrackRecorder(
        EngineRecordingDataProc procedure, void* refCon, AudioStreamBasicDescription* format) override;
    void removeTrackRecorder(IEngineRecorderRef& recorder) override;
    double getTailTime() override;

    // Locking keeps the mixer track enabled whatever is cued (the preview track).
    virtual void lockEnabled(bool lock);
    virtual CEngine* getOwningEngine();
    virtual void setEffectChainBypassAtBeat(bool bypass, double beat);
    virtual bool getEffectChainBypass();
    virtual void setTrackInputSampleRate(double rate);
    // The section's mode changed: its feeder is replaced by one made for other's
    // source and mode (other = section when empty).
    virtual void sectionChangedMode(const CAudioSectionRef& section, const CAudioSectionRef& other);

    // The feeder playing the section: the silent feeder for the empty section,
    // else the one that refers to it, or empty.
    IFeederRef findFeeder(const CAudioSectionRef& section);
    IFeederRef getSilentFeeder();
    // As findFeeder, making a feeder for the section's source when there is none.
    IFeederRef getFeeder(const CAudioSectionRef& section);
    // Through the first feeder's tempo state; 0 without feeders.
    double beatsToSamples(double beat);
    void setIsPreviewFeeder(bool isPreview);
    bool getIsPreviewTrack() const noexcept { return m_isPreviewTrack; }
    STrackTempoState* getTempoState() noexcept { return &m_tempoState; }
    // The context of the mixer track's input, which the render entry owns while the track plays.
    SFeederSwitchData* getFeederSwitchData() noexcept { return &m_switchData; }
    // Guards the feeders, the parameters and the cues' order on the control side; the render thread never takes it.
    zeltrix::CMutex& getPendingLock() noexcept { return m_pendingLock; }
    // Back to the top with nothing cued: the transport is stopped.
    void clearTempoState();
    // Loads the loops of its feeders that streamed while the engine rendered offline (control thread).
    void loadFeedersForPlayback();

    // Render thread. Takes the queued cues into the waiting list and stages the
    // earliest unless a switch is staged already. Never waits, never allocates.
    void updateFeederSwitchData() noexcept;
    // A one-shot section of the preview ran out.
    void oneShotEnding(const IFeederRef& feeder) noexcept;
    // The sequence sample time of the buffer being rendered.
    void setFrameTimeFromCoreAudio(double sampleTime) noexcept;

    // Mixing side (CEngineTrackMixing.cpp).
    // From the mute parameter: value 0 unmutes.
    void userSettingMute(float value, double beat);
    void checkEffectChainIntegrity();
    void computeTailTime();
    // Detaches the parameters and destroys the mixer track.
    void trackIsInvalid();

private:
    // A cue on its way to the render thread. The same-sample rules are decided where the
    // waiting list is, on the render thread, from what the control side knew when it cued.
    struct QueuedCue {
        double m_start = 0.0;
        SPendingFeederParams m_params;
        // The section, when its own feeder plays it: a later cue for it at the same sample is dropped.
        const void* m_sectionKey = nullptr;
        // Silence (no section) never replaces a cue waiting at its sample.
        bool m_sectionGiven = false;
        // A cue at beat 0 that meets one waiting at its sample discards everything waiting.
        bool m_restart = false;
    };

    void loadBundles();
    // Rates of the mixer side: the export rate while pulling manually.
    double mixSampleRate();
    double outputSampleRate();
    double beatsToSamplesWithTempoMap(double beat);
    void setMixerTrackInput(double rate, const char* failureFormat);
    IFeederRef makeFeeder(const CAudioSectionRef& section);
    void applyPreviewFlag(const IFeederRef& feeder);
    // The render thread may hold the last reference to a feeder the track drops;
    // dropped feeders wait here until only this list holds them, and die on a control thread.
    void retireFeeder(IFeederRef feeder);
    void releaseRetiredFeeders();
    // With the gate held: the feeder reloaded from its file, or a new one of the kind the file
    // now allows (a loop stretches once it has transients), which then replaces it wherever it plays.
    IFeederRef rebuildFeeder(const IFeederRef& old);
    void replaceFeederInSwitchData(const IFeederRef& old, const IFeederRef& replacement);
    void resetSwitchData();
    // Control side, under the pending lock: queues the cue after any that wait for room.
    void queueCue(QueuedCue cue);
    void flushCueBacklog();
    // Render thread (or a control thread while the render gate is held).
    void takeQueuedCues() noexcept;
    void placeWaitingCue(QueuedCue&& cue) noexcept;
    void clearWaitingCues() noexcept;
    void postOneShotFinished() noexcept;
    // Null without a mixer; while it is held no render cycle runs.
    AudioRenderGate* renderGate();

    SFeederSwitchData m_switchData;
    std::map<int, CEngineParameterRef> m_parameters;
    bool m_meterEnabled = false;
    bool m_enabled = true;
    KVMixer* m_mixer = nullptr;
    KVTrack* m_mixerTrack = nullptr;
    KVModule* m_meterModule = nullptr;
    CEngine* m_owningEngine = nullptr;
    IEngineRecorderRef m_trackRecorder;
    STrackTempoState m_tempoState;
    std::vector<IFeederRef> m_feeders;
    IFeederRef m_silentFeeder;
    BoundedQueue<QueuedCue, kPendingCueCapacity> m_cueQueue;
    // Control side: cues that found the queue full, oldest first.
    std::vector<QueuedCue> m_cueBacklog;
    // Render thread only: ordered by start sample, one cue per sample; taken from the front.
    std::array<QueuedCue, kPendingCueCapacity> m_waitingCues;
    std::size_t m_waitingCueCount = 0;
    std::vector<IEngineEffectRef> m_effects;
    bool m_isPreviewTrack = false;
    // Cleared by the render thread when the one-shot's end is posted, so it is posted once.
    std::atomic<bool> m_oneShotPending { false };
    // Written under the pending lock on control threads only; the render thread compares its address.
    IFeederRef m_oneShotFeeder;
    std::atomic<const IFeeder*> m_oneShotFeederAddress { nullptr };
    bool m_bundlesLoaded = false;
    zeltrix::CMutex m_pendingLock;
    zeltrix::CMutexRef m_enableLock;
    double m_tailTime = 0.0;
    bool m_userMuted = false;
    bool m_silencedByCue = false;
    bool m_enableLocked = false;
    std::vector<IFeederRef> m_retiredFeeders;
};

using CEngineTrackRef = zeltrix::CSharedObjectRef<CEngineTrack>;

} // namespace loop
