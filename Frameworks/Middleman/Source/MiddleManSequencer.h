#pragma once
// Keeps the engine supplied a little ahead of the audible playhead with what
// it must play: tempo changes, automation values, the movie's sound and the
// sections of every row and of the preview. It lives on the sequencer thread:
// its tick, preroll and immediate parameter changes run there, and calls made
// on other threads that change its state are carried there and waited for.
//
// Two beat scales: timeline beats (the engine's playhead, growing across loop
// repeats) and song beats (timeline beats minus the loop offset).
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "Engine/IEngine.h"
#include "Foundation/Object.h"
#include "Foundation/Ref.h"

class AudioSection;
class Envelope;
class LoopModel;
class LoopParameter;
class LoopPattern;
class SequencerOwner;
class SequencerHost;

class MiddleManSequencer : public foundation::Object {
public:
    // Look-ahead: the music of the next 150 ms beyond the playhead, at any tempo and across tempo steps.
    static constexpr double kLookAheadSeconds = 0.15;
    // A pass that overshot the end of a whole-pattern loop by less than 0.25 s
    // of music is finished exactly at the end.
    static constexpr double kLoopEndMarginSeconds = 0.25;
    // The tick does nothing before the playhead reaches this beat: the preroll covers it.
    static constexpr double kIdleBelowBeat = 0.1;
    static constexpr double kPrerollBeats = 1.0;
    // Half the step (1/1000 beat) to which a preroll's start is rounded.
    static constexpr double kStartRounding = 0.0005;
    // Loop passes one slice buffers one by one, at most; beyond, it skips ahead.
    static constexpr int kMaximumPassesPerSlice = 64;
    static constexpr double kPrerollReadAheadBeats = 4.0;
    static constexpr int kEffectRefreshSlices = 5;
    static constexpr int kVideoResyncSlices = 15;
    static constexpr std::uint32_t kBeatsPerMinuteUnit = 22;
    // Whole beats a tempo search looks at, at most (the song's tempo map ends at 65536 beats).
    static constexpr double kLongestTempoSearch = 65536.0;

    static foundation::Ref<MiddleManSequencer> create();
    ~MiddleManSequencer() override;

    void setOwner(SequencerOwner* owner);
    SequencerOwner* owner() const { return m_owner; }
    // Sequencer thread: lets go of the song when it is the one being played.
    void forgetModel(LoopModel* model);

    // The tick of the 0.05 s timer (sequencer thread).
    void timerProc();

    // Transport (sequencer thread, from the port messages).
    void preRollEngineFrom(double beats);
    void preRollMIDIFrom(double beats) { }
    void start();
    // The clock and time code for the first beats, sent with the start rather than at the first tick (up to
    // a tick later, when the sound has already reached them).
    void sendFirstSync();
    void stop();
    bool isPlaying() const { return m_playing.load(); }
    bool prerolling() const { return m_prerolling.load(); }
    int currentPattern() const { return m_currentPattern.load(); }
    void setCurrentPattern(int pattern) { m_currentPattern.store(pattern); }

    // Buffering (sequencer thread): one slice from the buffered mark to `to`
    // with the loop offset `offset`, both in timeline beats.
    void bufferSliceEngineTo(double to, double offset);
    void bufferSliceMIDITo(double to) { }
    // Any thread: the tempo and automation values at the position reach the
    // engine at once (run on the sequencer thread while the caller waits).
    void syncAutomatedValuesToLocation(double beats, LoopModel* model);

    // Loop state.
    void setMainTimelineLoopOffset(double offset, bool inPlaybackLoopRegion);
    double mainTimelineLoopOffset() const { return m_mainTimelineLoopOffset.load(); }
    double mainTimelineLoopOffsetSeconds() const { return m_mainTimelineLoopOffsetSeconds.load(); }
    double inAPBLoop() const { return m_inAPBLoop.load(); }
    double startedAt() const { return m_startedAt.load(); }
    double bufferedUpTo() const { return m_bufferedUpTo; }
    void resetStartingPlaybackFlags(bool full);

    // Preview and movie.
    void setPreviewSection(AudioSection* section);
    foundation::Ref<AudioSection> previewSection() const;
    // One tick on the sequencer thread while the caller waits; false when it does not run.
    bool doSliceOnSequencerThread();
    void forceVideoResync() { m_countdownToResyncronizeVideo = kVideoResyncSlices; }

    // Immediate parameter changes (port message kind 2).
    void changeParamForRow(int row, int parameter, float value);
    void sendPreviewTempo(float tempo);
    void sendMasterGain(float gain);
    void sendPreviewParameter(int parameter, float value);

    // A tempo-linked parameter's value at another tempo; any thread.
    float valueWithTempoLink(float value, LoopParameter* parameter, float currentTempo) const;

    // The four buffering steps of a slice, in this order.
    void bufferTempoEnvelope(double to, double offset);
    void bufferEnvelopes(double to, double offset);
    void bufferVideoSound(double to, double offset);
    void bufferSections(double to, double offset);

    // Envelope evaluation at x, in song beats.
    float steppedValueAtTime(double x, Envelope* envelope) const;
    double whereIsTheEnevelopePoint(double x, Envelope* envelope) const;
    float rampedValueAtTime(double x, Envelope* envelope) const;
    float rampedTaperedValueAtTime(double x, Envelope* envelope) const;

    // The section of row i playing at song beat x, through pattern 0 and then
    // the pattern sequence; rep is the pattern-repeat offset of the answer.
    AudioSection* sectionAtTime(double x, int trackIndex, double* next, double* rep);
    AudioSection* sectionAtTimeInPattern(double x, LoopPattern* pattern, int trackIndex, double* next);

private:
    void sendSyncTill(double playhead);
    MiddleManSequencer();

    // Runs the work on the sequencer thread and waits (at once when already there
    // or when there is no sequencer thread). False when the thread has stopped.
    bool onSequencerThread(const std::function<void()>& work);
    // The host the process registered, or null.
    SequencerHost* sequencerHost() const;
    loop::IEngineRef engine() const;
    void updateOffsetSeconds();
    bool mustSend(Envelope* envelope, float value) const;
    void post(std::int16_t subtype, std::intptr_t data1 = 0, std::intptr_t data2 = 0) const;
    // Tick steps under the song's lock.
    // The beats that the seconds of music from the playhead span (see the tick).
    double beatsAhead(LoopModel* model, double playhead, double tempo, double seconds) const;
    void bufferAhead(LoopModel* model, double target, double loopEndMargin);
    void loopHandling(LoopModel* model, double target, double loopEndMargin, double& offset);
    void readAheadFor(LoopModel* model, double target);
    void sendStopCue(loop::IEngineTrack* track, double beat);
    void refreshChangedEffect();
    float tempoEventInSlice(LoopModel* model, double start, double end, double* changeBeat) const;
    float rampedValue(double x, Envelope* envelope, bool tapered) const;

    SequencerOwner* m_owner = nullptr;
    // Sequencer thread state.
    foundation::Ref<LoopModel> m_model;
    double m_bufferedUpTo = 0.0;
    float m_lastTempo = 0.0f;
    // The loop offset of the last tempo step: a change marks a new pass.
    double m_tempoPassOffset = 0.0;
    bool m_videoPlaying = false;
    double m_videoLastDuration = 0.0;
    double m_lastBeatsOffset = 0.0;
    int m_countdownToResyncronizeVideo = 0;
    foundation::Ref<AudioSection> m_sectionCurrentlyPreviewing;
    int m_timersSinceTempo = 0;
    // The timeline beat where the last pull towards a followed clock ends (0: none ahead).
    double m_pullEndBeat = 0.0;
    int m_morvenaRefresh = 0;
    int m_morvenaParam = 0;
    int m_morvenaRow = 0;
    // Read by other threads.
    std::atomic<bool> m_playing { false };
    std::atomic<bool> m_prerolling { false };
    std::atomic<int> m_currentPattern { 0 };
    std::atomic<double> m_mainTimelineLoopOffset { 0.0 };
    std::atomic<double> m_mainTimelineLoopOffsetSeconds { 0.0 };
    std::atomic<double> m_inAPBLoop { 0.0 };
    std::atomic<double> m_startedAt { 0.0 };
    // Set on the main thread, read by the tick.
    mutable std::mutex m_previewMutex;
    foundation::Ref<AudioSection> m_sectionToPreview;
};
