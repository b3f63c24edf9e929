/*
 * Lets recording code run against loop::IEngine without any audio device. Values flow two ways:
 * the test writes the atomics and recording reads them through the getters, while solo and record
 * preview calls from recording land in plain fields that the test inspects. The remaining calls
 * keep no state, so starting playback does not make the playing queries answer true, and setting a
 * rate does not change the rate reported. Methods that hand out tracks, effects, parameters or a
 * recorder return empty references.
 */
#pragma once
// A playback engine for the recording tests: it answers a sample rate and the transport host
// time the test sets (0 while "not rendering"), notes what recording asks of it, and does
// nothing else.
#include <atomic>
#include <cstdint>

#include "Engine/IEngine.h"

namespace recordingtest {

class RecordingTestEngine : public loop::IEngine {
public:
    // The atomics may be changed by the test while another thread asks for them. The solo and
    // preview fields below are plain, so reading them while another thread sets them needs outside
    // synchronisation.
    std::atomic<std::uint64_t> transportHostTime { 0 };
    std::atomic<double> sampleRate { 44100.0 };
    std::atomic<int> transportQuestions { 0 };
    bool soloed = false;
    bool recordPreview = false;
    double recordPreviewValues[3] = { 0.0, 0.0, 0.0 };

    std::uint64_t getTransportHostTime() override
    {
        // Relaxed order is enough for a mere count; it says how often the host time was asked for
        // and orders no other data. Questions answered with 0 count too.
        transportQuestions.fetch_add(1, std::memory_order_relaxed);
        return transportHostTime.load();
    }
    double getSampleRate() override { return sampleRate.load(); }
    void soloPreview(bool solo) override { soloed = solo; }
    void setRecordPreviewMode(bool enable, double start, double length, double loopStart) override
    {
        // The three numbers are stored in the order start, length, loop start, and also when
        // enable is false, so switching the preview off overwrites the earlier ones with whatever
        // is passed.
        recordPreview = enable;
        recordPreviewValues[0] = start;
        recordPreviewValues[1] = length;
        recordPreviewValues[2] = loopStart;
    }
    bool getRecordPreviewEnable() override { return recordPreview; }
    double getRecordPreviewStart() override { return recordPreviewValues[0]; }
    double getRecordPreviewLength() override { return recordPreviewValues[1]; }
    double getRecordPreviewLoopStart() override { return recordPreviewValues[2]; }

    loop::IEngineTrackRef getTrackForPreview(const loop::CAudioSectionRef&) override { return {}; }
    loop::IEngineTrackRef getTrackForMovie(const loop::CAudioSectionRef&) override { return {}; }
    loop::IEngineTrackRef newTrack(const loop::CAudioSectionRef&) override { return {}; }
    void reloadSectionsForAudioSource(loop::IAudioSourceRef) override { }
    void startTimelinePlay() override { }
    void stopTimelinePlay() override { }
    void armForTimelinePlayAtHostTime(std::uint64_t) override { }
    void startPreviewPlay(float) override { }
    void stopPreviewPlay() override { }
    bool playingPreview() override { return false; }
    bool playingTimeline() override { return false; }
    bool getIsAnythingPlaying() override { return false; }
    void resetCuesAndAutomation() override { }
    void setPlayheadLocation(double) override { }
    double getPlayheadLocation() override { return 0.0; }
    double getPlayheadLocationInSeconds() override { return 0.0; }
    void setTempoChange(float) override { }
    void setTempoChangeAtBeat(float, double) override { }
    void setMeterEnable(bool) override { }
    // Reports zero meters and leaves the level array untouched; a null count is accepted.
    void getMeterLevels(int* count, float*) override
    {
        if (count)
            *count = 0;
    }
    loop::IEngineParameterRef getMasterGainParameter() override { return {}; }
    loop::IEngineParameterRef getMasterMuteParameter() override { return {}; }
    loop::IEngineEffectRef newEffectAtChainStart(ComponentDescription*) override { return {}; }
    loop::IEngineEffectRef newEffectAtChainEnd(ComponentDescription*) override { return {}; }
    loop::IEngineEffectRef newEffectAtIndex(ComponentDescription*, unsigned) override { return {}; }
    void deleteTrack(loop::IEngineTrackRef) override { }
    void deleteEffect(loop::IEngineEffectRef) override { }
    void moveEffectToIndex(loop::IEngineEffectRef, unsigned) override { }
    // The vector belongs to the engine and must not be deleted by the caller. The newEffect
    // methods add nothing to it, so it stays empty unless a caller fills it through this pointer.
    std::vector<loop::IEngineEffectRef>* getEffectVector() override { return &m_effects; }
    double getTailTime() override { return 0.0; }
    void setOutputSampleRate(double) override { }
    // Output and export rate both follow sampleRate, so a test changes all three rates with one
    // store.
    double getOutputSampleRate() override { return sampleRate.load(); }
    void setExportSampleRate(double) override { }
    double getExportSampleRate() override { return sampleRate.load(); }
    void convertSectionToOneShot(const loop::CAudioSectionRef&) override { }
    // The data callback is neither kept nor called: no audio reaches recording through this
    // engine.
    loop::IEngineRecorderRef getEngineRecorder(
        loop::EngineRecordingDataProc, void*, AudioStreamBasicDescription*) override
    {
        return {};
    }
    void removeEngineRecorder(loop::IEngineRecorderRef&) override { }
    void setManualPullTimeRange(double, double) override { }
    void setManualPullMode(bool) override { }
    // Returns false without writing to either pointer, so the caller's values stay as they were.
    bool manualPullABuffer(double*, double*) override { return false; }
    void engineSetOutputDevice(unsigned long) override { }
    unsigned long engineGetOutputDevice() override { return 0; }
    float engineGetOutputDeviceLatency() override { return 0.0f; }

private:
    std::vector<loop::IEngineEffectRef> m_effects;
};

} // namespace recordingtest
