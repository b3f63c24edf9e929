#pragma once
// Builds a playback engine from a song and keeps the two in step while the
// user edits: one engine track per row, one for the movie's sound and one for
// previews, each track's effect chain and header parameters, the master
// effects, the sections each track must know, meters, output device and
// sample rates. It holds the map from row index to engine track that the
// sequencer cues through, and the preview's source and section.
//
// Main thread, except getEngine, getTrackForRow, engineEffectAtIndex,
// trackEffectOnRow and the preview accessors, which the sequencer thread uses
// too: the engine, the track map and the effect tables are guarded by a lock.
//
// Effects are addressed by their index in the song's effect list. An effect
// that the engine cannot make stays in the song (so that saving keeps it); the
// MatchMaker remembers it has no engine effect, so that the effects after it
// still reach the right engine effects.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Audio/Components.h"
#include "Engine/IEngine.h"
#include "Engine/IEngineManager.h"
#include "Foundation/Object.h"
#include "Foundation/Ref.h"

class AudioSection;
class AudioSource;
class LoopEffect;
class LoopModel;
class LoopRow;
class SequencerHost;

// Notification names (queued for an idle main thread, object: the bound song).
extern const char* const MiddleManEngineCantDoSampleRateNotification;
extern const char* const MiddleManEngineFailedEffectLoadNotification;
// Posted at once on the main thread when the bound engine's sound stopped by itself (its output
// went away with the sound server) and play was stopped for it; object: the bound song; user info
// "Playhead" (double: the song position that was heard last) and "Timeline" (bool: the song
// played, not only a preview).
extern const char* const MiddleManSoundOutputStoppedNotification;
// The platform exception raised when play cannot start because the sound output does not: its
// reason is for users, the output's status goes to the log.
extern const char* const MiddleManSoundOutputException;

class MatchMaker : public foundation::Object {
public:
    // Row numbers besides the song's rows.
    static constexpr int kMovieAudioRow = -1;
    static constexpr int kPreviewRow = -2;
    static constexpr float kSilentMeterLevel = -96.0f;
    // The engine track parameters in the order a row's values are given to them:
    // volume, pan, solo, mute, effect-chain bypass.
    static constexpr int kHeaderParameterOrder[] = { 0, 1, 3, 2, 4 };
    // Audio-unit parameter flags: readable and writable.
    static constexpr unsigned long kReadableFlag = 0x40000000ul;
    static constexpr unsigned long kWritableFlag = 0x80000000ul;

    // A manager of one's own is for tests; by default the engine library makes one.
    static foundation::Ref<MatchMaker> create(loop::IEngineManagerRef manager = {});
    ~MatchMaker() override;

    // Binding.
    void newModel(LoopModel* model);
    void releaseModel();
    void releaseEngine();
    void createEngineFromModel(LoopModel* model);
    LoopModel* model() const;
    loop::IEngineRef getEngine() const;
    loop::IEngineTrackRef getTrackForRow(int row) const;
    // Where previews are cued while the sequencer runs (not owned; null: no sequencer). A match maker
    // that leaves its host takes its preview's cue with it.
    void setSequencerHost(SequencerHost* host);
    bool failedToLoadEffect() const { return m_failedToLoadEffect; }

    // Rows. The song's own row list is edited by the caller; for a change the
    // sequencer never sees half made, the caller holds the song's lock around
    // both (these take it too).
    void createRow(int row);
    void insertRow(LoopRow* row, int index);
    void removeRow(int index);
    void setTrackHeaderParams(LoopRow* row, int index);
    void verifyTrackMap() { }
    // The rows that have a track, in order (for tests and checks).
    std::vector<int> trackMapKeys() const;

    // Sections.
    void newAudioSection(AudioSection* section, int row);
    bool newAudioSectionForVideo(AudioSection* section);
    void reloadSectionsForAudioSource(AudioSource* source);
    void replaceAudioSection(AudioSection* oldSection, AudioSection* newSection, int row);
    void convertAudioSectionToOneShot(AudioSection* section);

    // Preview of one file. A URL that cannot be opened leaves no preview.
    foundation::Ref<AudioSource> setPreview(const std::string& fileURL);
    foundation::Ref<AudioSource> preview() const;
    foundation::Ref<AudioSection> previewAudioSection() const;
    void setPreviewAudioSection(AudioSection* section);
    void startPreviewWithTempo(float tempo, int key);
    void startPreviewWithTempo(float tempo, int key, bool isOneshot);
    void stopPreview();
    bool isPreviewing() const;

    // Master chain.
    loop::IEngineEffectRef newEngineEffectAtChainStart(ComponentDescription* description);
    loop::IEngineEffectRef newEngineEffectAtChainEnd(ComponentDescription* description);
    loop::IEngineEffectRef newEngineEffect(ComponentDescription* description, unsigned index);
    void removeEngineEffect(loop::IEngineEffectRef effect);
    void moveEngineEffect(loop::IEngineEffectRef effect, unsigned index);
    loop::IEngineEffectRef engineEffectAtIndex(unsigned index) const;
    // Row chains (row -1: the movie-audio row).
    loop::IEngineEffectRef newTrackEffectAtChainStart(ComponentDescription* description, int row);
    loop::IEngineEffectRef newTrackEffectAtChainEnd(ComponentDescription* description, int row);
    loop::IEngineEffectRef newTrackEffect(ComponentDescription* description, int row, unsigned index);
    void removeTrackEffect(loop::IEngineEffectRef effect, int row);
    loop::IEngineEffectRef trackEffectOnRow(int row, unsigned index) const;
    void moveTrackEffect(loop::IEngineEffectRef effect, unsigned index, int row);

    void createEffectsForRow(LoopRow* row, int index);
    void createMasterEffects(LoopRow* masterRow);
    void synchronizeEffectParameters(LoopEffect* effect, const loop::IEngineEffectRef& engineEffect);

    // Meters, in decibels (-96: silence).
    void setEnableMasterMeter(bool enable);
    void getMasterMeterLeft(float* left, float* right);
    void setEnableMeter(bool enable, int row);
    void getMeterForRow(int row, float* left, float* right);

    // Sample rates and device.
    void setSystemSampleRate(double rate);
    double getSystemSampleRate();
    void setExportSampleRate(double rate);
    double getExportSampleRate();
    void setOutputDevice(unsigned long device);
    void setDefaultOutputDevice();
    // Before play starts. An engine made while the sound system had no device to play into (its
    // server not running) plays into the device without sound, where nothing is heard: it takes the
    // default output device once the sound system has one; until then this raises
    // MiddleManSoundOutputException, as an output that will not start does.
    void requireOutputDevice();
    // Runs a start of the engine's play: an output that will not start raises
    // MiddleManSoundOutputException; the engine's other exceptions leave as platform exceptions.
    static void startPlaying(const std::function<void()>& start);
    unsigned long getOutputDevice();
    float getOutputHardwareLatency();

private:
    // One entry per effect the song and the engine share: the song's effect
    // and the engine effect made for it (empty when the engine could not make it).
    struct EffectBinding {
        foundation::Ref<LoopEffect> effect;
        loop::IEngineEffectRef engineEffect;
    };
    using EffectTable = std::vector<EffectBinding>;
    static constexpr int kMasterTable = -1000;

    explicit MatchMaker(loop::IEngineManagerRef manager);
    // The song's row for a row number (-1: the movie-audio row; the master table: the master row).
    LoopRow* rowForTable(int table) const;
    // The engine effect of the song's effect at the index, looked up with the lock held.
    loop::IEngineEffectRef boundEffectLocked(int table, unsigned index) const;
    // Where in the engine's chain the song's effect at the index goes: the
    // engine effects of the song's effects before it.
    unsigned engineIndexFor(int table, unsigned index, const loop::IEngineEffectRef& excluded) const;
    // Where in the engine's chain an effect moved to the song index goes, the song's effect at
    // its old or its new place.
    unsigned engineIndexForMove(int table, unsigned index, const loop::IEngineEffectRef& moved) const;
    void bind(int table, LoopEffect* effect, const loop::IEngineEffectRef& engineEffect);
    void unbind(int table, const loop::IEngineEffectRef& engineEffect);
    void pruneLocked(int table);
    loop::IEngineEffectRef makeEffect(int table, ComponentDescription* description, unsigned index, bool atEnd);
    void createEffectsFor(LoopRow* row, int table);
    void shiftKeys(int from, int by);
    void makeInterfaceObjects(LoopModel* model);
    // Both levels, -96 dB for silence or when there is nothing to read them from.
    template <class Metered> static void readMeter(const Metered& metered, float* left, float* right);
    void queueNotification(const char* name);

    loop::IEngineManagerRef m_manager;
    mutable std::mutex m_mutex;
    loop::IEngineRef m_engine;
    loop::IEngineTrackRef m_movieTrack;
    std::map<int, loop::IEngineTrackRef> m_trackMap;
    std::map<int, EffectTable> m_effectTables;
    // Held, so that the sequencer thread's lookups never see it go.
    foundation::Ref<LoopModel> m_model;
    foundation::Ref<AudioSource> m_previewAudioSource;
    foundation::Ref<AudioSection> m_previewAudioSection;
    SequencerHost* m_host = nullptr;
    bool m_failedToLoadEffect = false;
    // The engine was given the device without sound in place of a sound system's device (main thread).
    bool m_outputDeviceMissing = false;
};
