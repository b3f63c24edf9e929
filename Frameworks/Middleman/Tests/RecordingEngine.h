#pragma once
// A stand-in playback engine that does nothing but write down, in order, the
// calls the Middleman makes of it: cues, tempo changes, parameter values and
// transport. Sections are named by the test; tracks by what they are.
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Engine/IEngine.h"
#include "Engine/IEngineManager.h"

namespace middlemantest {

// Numbers as the log writes them (printf's %g).
std::string formatNumber(double value);

class CallLog {
public:
    void add(std::string call);
    std::vector<std::string> take();
    std::vector<std::string> calls() const;
    // The calls that start with the prefix.
    std::vector<std::string> callsStartingWith(const std::string& prefix) const;
    void clear();

    void nameSection(const loop::CAudioSection* section, std::string name);
    std::string nameOf(const loop::CAudioSectionRef& section) const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
    std::map<const loop::CAudioSection*, std::string> m_sectionNames;
};

// Effects made of these component subtypes: their parameter count, or -1 when the engine refuses them.
struct EffectCatalogue {
    std::map<OSType, int> parameterCounts;
};

// A chain of effects (a track's or the master's) that logs its changes under its owner's name.
class RecordedChain {
public:
    RecordedChain(CallLog& log, std::string owner)
        : m_log(log)
        , m_owner(std::move(owner))
    {
    }

    std::vector<loop::IEngineEffectRef>& effects() { return m_effects; }
    loop::IEngineEffectRef insert(loop::IEngineEffectRef effect, unsigned index);
    void remove(const loop::IEngineEffectRef& effect);
    void move(const loop::IEngineEffectRef& effect, unsigned index);

private:
    CallLog& m_log;
    std::string m_owner;
    std::vector<loop::IEngineEffectRef> m_effects;
};

class RecordingEngine : public loop::IEngine {
public:
    RecordingEngine(CallLog& log, const EffectCatalogue& catalogue);
    ~RecordingEngine() override;

    // What the engine answers; the test moves the playhead.
    std::atomic<double> playhead { 0.0 };
    std::atomic<double> playheadSeconds { 0.0 };
    std::atomic<bool> timelinePlaying { false };
    std::atomic<bool> previewPlaying { false };
    // Not noErr: the output refuses to start (its device went away), as the engine then throws.
    std::atomic<OSStatus> startStatus { 0 };
    std::vector<loop::IEngineTrackRef> tracks() const;
    loop::IEngineTrackRef previewTrack() const { return m_previewTrack; }

    loop::IEngineTrackRef getTrackForPreview(const loop::CAudioSectionRef& section) override;
    loop::IEngineTrackRef getTrackForMovie(const loop::CAudioSectionRef& section) override;
    loop::IEngineTrackRef newTrack(const loop::CAudioSectionRef& section) override;
    void reloadSectionsForAudioSource(loop::IAudioSourceRef) override { }
    void startTimelinePlay() override;
    void stopTimelinePlay() override;
    void armForTimelinePlayAtHostTime(std::uint64_t) override { }
    void startPreviewPlay(float tempo) override;
    void stopPreviewPlay() override;
    bool playingPreview() override { return previewPlaying.load(); }
    bool playingTimeline() override { return timelinePlaying.load(); }
    bool getIsAnythingPlaying() override { return playingPreview() || playingTimeline(); }
    void resetCuesAndAutomation() override;
    void setPlayheadLocation(double beats) override;
    double getPlayheadLocation() override { return playhead.load(); }
    double getPlayheadLocationInSeconds() override { return playheadSeconds.load(); }
    void setTempoChange(float tempo) override;
    void setTempoChangeAtBeat(float tempo, double beat) override;
    void setMeterEnable(bool enable) override;
    void getMeterLevels(int* ioCount, float* outLevelsDb) override { }
    loop::IEngineParameterRef getMasterGainParameter() override { return m_masterGain; }
    loop::IEngineParameterRef getMasterMuteParameter() override { return m_masterMute; }
    double getSampleRate() override { return 44100.0; }
    loop::IEngineEffectRef newEffectAtChainStart(ComponentDescription* description) override;
    loop::IEngineEffectRef newEffectAtChainEnd(ComponentDescription* description) override;
    loop::IEngineEffectRef newEffectAtIndex(ComponentDescription* description, unsigned index) override;
    void deleteTrack(loop::IEngineTrackRef track) override;
    void deleteEffect(loop::IEngineEffectRef effect) override;
    void moveEffectToIndex(loop::IEngineEffectRef effect, unsigned index) override;
    std::vector<loop::IEngineEffectRef>* getEffectVector() override { return &m_chain.effects(); }
    double getTailTime() override { return 0.0; }
    // Rates above 96 kHz are beyond this engine: it settles on 96 kHz.
    void setOutputSampleRate(double rate) override { m_outputRate = rate > 96000.0 ? 96000.0 : rate; }
    double getOutputSampleRate() override { return m_outputRate; }
    void setExportSampleRate(double rate) override { m_exportRate = rate; }
    double getExportSampleRate() override { return m_exportRate; }
    void soloPreview(bool) override { }
    std::uint64_t getTransportHostTime() override { return 0; }
    void convertSectionToOneShot(const loop::CAudioSectionRef&) override { }
    loop::IEngineRecorderRef getEngineRecorder(
        loop::EngineRecordingDataProc, void*, AudioStreamBasicDescription*) override
    {
        return {};
    }
    void removeEngineRecorder(loop::IEngineRecorderRef&) override { }
    void setManualPullTimeRange(double, double) override { }
    void setManualPullMode(bool) override { }
    bool manualPullABuffer(double*, double*) override { return false; }
    void engineSetOutputDevice(unsigned long device) override { m_device = device; }
    unsigned long engineGetOutputDevice() override { return m_device; }
    float engineGetOutputDeviceLatency() override { return 0.0f; }
    void setRecordPreviewMode(bool, double, double, double) override { }
    bool getRecordPreviewEnable() override { return false; }
    double getRecordPreviewStart() override { return 0.0; }
    double getRecordPreviewLength() override { return 0.0; }
    double getRecordPreviewLoopStart() override { return 0.0; }

    CallLog& log() { return m_log; }
    // A new effect of the description, named for its place; throws when the catalogue refuses it.
    loop::IEngineEffectRef makeEffect(const std::string& owner, ComponentDescription* description);

private:
    CallLog& m_log;
    const EffectCatalogue& m_catalogue;
    mutable std::mutex m_mutex;
    std::vector<loop::IEngineTrackRef> m_tracks;
    loop::IEngineTrackRef m_previewTrack;
    loop::IEngineTrackRef m_movieTrack;
    loop::IEngineParameterRef m_masterGain;
    loop::IEngineParameterRef m_masterMute;
    RecordedChain m_chain;
    int m_effectsMade = 0;
    double m_outputRate = 44100.0;
    double m_exportRate = 44100.0;
    unsigned long m_device = 0;
};

class RecordingEngineManager : public loop::IEngineManager {
public:
    RecordingEngineManager(CallLog& log, const EffectCatalogue& catalogue)
        : m_log(log)
        , m_catalogue(catalogue)
    {
    }

    loop::IEngineRef newEngine() override;
    void deleteEngine(loop::IEngineRef engine) override;
    void deleteAllEngines() override { m_engines.clear(); }
    RecordingEngine* engine() const { return m_engines.empty() ? nullptr : m_engines.back(); }

private:
    CallLog& m_log;
    const EffectCatalogue& m_catalogue;
    std::vector<RecordingEngine*> m_engines;
    std::vector<loop::IEngineRef> m_held;
};

} // namespace middlemantest
