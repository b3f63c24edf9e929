#pragma once
// The one object through which applications drive playback: it binds a song
// to the engine (through its MatchMaker), starts, stops, pauses and locates
// the transport, answers the playhead in the forms the interface shows,
// previews single loops, and forwards row, section, effect, meter, sample-rate
// and output-device requests to the MatchMaker; it owns the ExportManager.
// One per process: the application makes it, gives it the MiddleMan and
// registers both with foundation::HostServices, through which every framework
// reaches it.
//
// Main thread, except the getters the sequencer thread and the MIDI sync
// engine use (getPlayheadLocation, getPlayheadLocationSeconds,
// getDisplayPlayheadLocation, currentTempo, calcTempoAtPlayhead, preview,
// isPreviewing, previewTransportOffset, previewSectionOffset, currentModel,
// matchMaker, getEngine, sequencer, syncedToMIDIClock).
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Audio/Components.h"
#include "Engine/IEngine.h"
#include "Engine/IEngineManager.h"
#include "Foundation/Object.h"
#include "Foundation/ObserverToken.h"
#include "Foundation/Ref.h"
#include "Middleman/SequencerHost.h"

class AudioSection;
class AudioSource;
class ExportManager;
class LoopModel;
class LoopRow;
class MatchMaker;
class MiddleMan;
class MiddleManSequencer;
class MiddlemanThread;
class MidiSync;

class Configuration : public foundation::Object, public SequencerHost {
public:
    // A manager of one's own is for tests; by default the engine library makes one.
    static foundation::Ref<Configuration> create(loop::IEngineManagerRef manager = {});
    // Stops the tick timer and the read-ahead, lets go of the song and the engine.
    ~Configuration() override;

    // The Configuration the host registered, or null.
    static Configuration* hostConfiguration();

    // Lifecycle and binding.
    void setMiddleMan(MiddleMan* middleMan);
    MiddleMan* middleMan() const { return m_middleManPointer.load(); }
    // Stops preview and transport and has the engine built for the song; the same song does nothing.
    void setCurrentModel(LoopModel* model) override;
    LoopModel* currentModel() const;
    foundation::Ref<LoopModel> currentModelRef() const;
    void releaseCurrentModel();
    MatchMaker* matchMaker() const override { return m_modelEngineMatchMaker.get(); }
    ExportManager* exportManager() const { return m_exportManager.get(); }
    MiddleManSequencer* sequencer() const;
    loop::IEngineRef getEngine() const override;

    // Transport.
    void startTransport();
    void stopTransport() override;
    void startTransportFromSongStart();
    void pauseTransport();
    void moveTransportToSongStart();
    void moveTransportToSongEnd();
    bool playingTimeline() const;

    // Playhead and tempo.
    double getPlayheadLocation() const override;
    double getPlayheadLocationSeconds() const override;
    // The playhead folded into the song positions the interface shows.
    double getDisplayPlayheadLocation() const override;
    double getDisplayPlayheadLocationInSeconds() const;
    void setPlayheadLocation(double beats);
    void setPlayheadLocationAndStartTransport(double beats);
    void _setPlayheadLocation(double beats, bool startTransport);
    double lastSetPlayheadLocation() const { return m_lastSetPlayheadLocation.load(); }
    void sendTempoChangeList() override;
    float calcTempoAtPlayhead() const;
    float currentTempo() const override { return calcTempoAtPlayhead(); }
    // The time code in the normal form of the preferred frame rate, or nothing.
    std::optional<std::string> validateMTCString(const std::string& text) const;

    // Preview of one loop through the engine's preview track.
    foundation::Ref<AudioSource> setPreview(const std::string& fileURL);
    foundation::Ref<AudioSource> preview() const override;
    void setPreviewAudioSection(AudioSection* section);
    void startPreview();
    void startPreviewWithTempo(float tempo);
    void stopPreview() override;
    bool isPreviewing() const override;
    void previewUserChangedKey();
    void setPreviewTransportOffset(double transportOffset, double sectionOffset);
    double previewTransportOffset() const override { return m_previewTransportOffset.load(); }
    double previewSectionOffset() const override { return m_previewSectionOffset.load(); }

    // Rows and sections.
    void newAudioSection(AudioSection* section, int row);
    bool newAudioSectionForVideo(AudioSection* section);
    void reloadSectionsForAudioSource(AudioSource* source);
    void replaceAudioSection(AudioSection* oldSection, AudioSection* newSection, int row);
    void convertAudioSectionToOneShot(AudioSection* section);
    void insertRow(LoopRow* row, int index);
    void removeRow(int index);
    void createRow(int row);
    void forgetAudioSection(AudioSection* section, int row);
    void setMovieAudioSection(AudioSection* section);
    void forgetMovieAudioSection(AudioSection* section);

    // Effects: the master chain, and the row chains (row -1: the movie-audio row),
    // by the effect's index in the song.
    loop::IEngineEffectRef newEngineEffectAtChainStart(ComponentDescription* description);
    loop::IEngineEffectRef newEngineEffectAtChainEnd(ComponentDescription* description);
    loop::IEngineEffectRef newEngineEffect(ComponentDescription* description, unsigned index);
    void removeEngineEffect(loop::IEngineEffectRef effect);
    loop::IEngineEffectRef engineEffectAtIndex(unsigned index) const;
    void moveEngineEffect(loop::IEngineEffectRef effect, unsigned index);
    loop::IEngineEffectRef newTrackEffectAtChainStart(ComponentDescription* description, int row);
    loop::IEngineEffectRef newTrackEffectAtChainEnd(ComponentDescription* description, int row);
    loop::IEngineEffectRef newTrackEffect(ComponentDescription* description, int row, unsigned index);
    void removeTrackEffect(loop::IEngineEffectRef effect, int row);
    loop::IEngineEffectRef trackEffectOnRow(int row, unsigned index) const;
    void moveTrackEffect(loop::IEngineEffectRef effect, unsigned index, int row);

    // Meters, sample rates and device.
    void setEnableMasterMeter(bool enable);
    void getMasterMeterLeft(float* left, float* right);
    void setEnableMeter(bool enable, int row);
    void getMeterForRow(int row, float* left, float* right);
    void setSystemSampleRate(double rate);
    double getSystemSampleRate();
    void setExportSampleRate(double rate);
    double getExportSampleRate() override;
    void setOutputDevice(unsigned long device);
    unsigned long getOutputDevice();
    float getOutputHardwareLatency();

    // MIDI ports and sync.
    std::vector<std::string> getMIDIOutputPortNames() const;
    int getIndexFromPortID(int portID) const;
    int getPortIDFromIndex(int index) const;
    void syncChanged();
    bool syncedToMIDIClock() const;

private:
    explicit Configuration(loop::IEngineManagerRef manager);

    // The sequencer run by hand and the preview's cue, for the export and the match maker (SequencerHost).
    bool hasSequencerThread() const override;
    void operateNonRealTime(bool nonRealTime) override;
    bool operatingNonRealTime() const override;
    void setRenderingOffline(bool offline) override;
    bool prerollSequencer(LoopModel* model, double beats) override;
    bool sequencerPrerolling() const override;
    bool postSequencerStart() override;
    bool postSequencerStop() override;
    bool tickSequencer() override;
    void cuePreviewSection(AudioSection* section) override;

    // The sequencer and the engine's timeline start, once the sequencer has prerolled.
    void startPrerolled(loop::IEngine& engine, MiddleMan& middleMan);
    // The engine's output stopped by itself: play stops, and the song is told
    // (MiddleManSoundOutputStoppedNotification).
    void soundOutputStopped(const void* engineIdentity);
    MidiSync* sync() const;
    MiddlemanThread* sequencerThread() const;
    void tellSync(std::function<void(MidiSync&)> message, bool wait = false) const;
    double displayPlayheadFor(double playhead, const LoopModel* model) const;

    foundation::Ref<MatchMaker> m_modelEngineMatchMaker;
    foundation::Ref<ExportManager> m_exportManager;
    foundation::Ref<MiddleMan> m_middleMan;
    std::atomic<MiddleMan*> m_middleManPointer { nullptr };
    mutable std::mutex m_modelMutex;
    // Held: the sequencer thread reads it while the main thread may replace it.
    foundation::Ref<LoopModel> m_model;
    std::atomic<double> m_lastSetPlayheadLocation { 0.0 };
    std::atomic<double> m_previewTransportOffset { 0.0 };
    std::atomic<double> m_previewSectionOffset { 0.0 };
    foundation::ObserverToken m_outputStoppedObserver;
};
