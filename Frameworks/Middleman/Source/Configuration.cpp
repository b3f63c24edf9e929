/*
 * Joins the song being edited to the audio engine, the sequencer thread and the MIDI sync engine,
 * and turns transport, playhead and preview requests into ordered calls on them. The match maker
 * hands out the engine and takes the effect, meter and device requests as they come. The current
 * model sits behind a mutex and the MiddleMan pointer in an atomic, because threads other than the
 * main one ask for them. A start stops what runs, prerolls the sequencer at the playhead, requires
 * the output device, starts the sequencer and last the engine; a stop takes the sequencer down
 * before the engine. Messages that change the sync engine are queued on the sequencer thread
 * through tellSync.
 */
#include "Middleman/Configuration.h"

#include <cmath>
#include <cstdio>

#include "Document/AudioSection.h"
#include "Document/Envelope.h"
#include "Document/EnvelopePoint.h"
#include "Document/InterfaceBoundary.h"
#include "Document/LoopModel.h"
#include "Document/LoopPattern.h"
#include "Engine/EngineExports.h"
#include "Foundation/DistributedNotificationCenter.h"
#include "Foundation/HostServices.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/ScopeGuard.h"
#include "Foundation/ThreadKind.h"
#include "Middleman/CMIDISubsystem.h"
#include "Middleman/ConfigurationSyncHost.h"
#include "Middleman/ExportManager.h"
#include "Middleman/MatchMaker.h"
#include "Middleman/MiddleMan.h"
#include "Middleman/MiddleManSequencer.h"
#include "Middleman/MiddlemanReadAhead.h"
#include "Middleman/MiddlemanThread.h"
#include "Middleman/MidiServices.h"
#include "Plinthe/Support/KeyUtilities.h"
#include "Plinthe/Support/LoopPreferences.h"
#include "Zeltrix/CTimeCode.h"

Configuration::Configuration(loop::IEngineManagerRef manager)
    : m_modelEngineMatchMaker(MatchMaker::create(std::move(manager)))
    , m_exportManager(ExportManager::create())
{
    // Both helpers point back at this object from here on. The destructor sets these links to null
    // before it drops the helpers.
    m_exportManager->setHost(this);
    m_modelEngineMatchMaker->setSequencerHost(this);
    // A change of the machine's MIDI set-up has the sync engine re-read its settings (on the sequencer thread).
    CMIDISubsystem::setSyncChangedHandler([] {
        // The handler captures nothing and looks the configuration up at each call, so it holds no
        // pointer to an object that may be gone by then.
        if (Configuration* configuration = hostConfiguration())
            configuration->syncChanged();
    });
    // The lambda captures this, which is why the destructor removes the observer before it does
    // anything else.
    m_outputStoppedObserver
        = foundation::DistributedNotificationCenter::defaultCenter().addObserver(EngineOutputStoppedNotification, {},
            [this](const foundation::Notification& notification) { soundOutputStopped(notification.object()); });
}

foundation::Ref<Configuration> Configuration::create(loop::IEngineManagerRef manager)
{
    return foundation::Ref<Configuration>(new Configuration(std::move(manager)));
}

// The order of teardown matters. First the callers into this object are cut off (the observer, the
// sync engine, the sequencer's ticks), then the model is let go, and only then are the helpers
// dropped. releaseCurrentModel still works through the match maker and the MiddleMan pointer, so
// both must stay set until it returns.
Configuration::~Configuration()
{
    m_outputStoppedObserver.remove();
    // The sync engine asks this object for the song and the engine (from the sequencer and MIDI threads): it
    // lets go of it once what was queued for it has run.
    tellSync([](MidiSync& midiSync) { midiSync.setSyncHost(nullptr); }, true);
    // No tick runs once this returns, so the sequencer thread no longer asks anything of this object.
    if (MiddleMan* middleMan = m_middleManPointer.load()) {
        middleMan->thread()->operateNonRealTime(true);
        middleMan->readAhead()->stopThread();
    }
    releaseCurrentModel();
    m_exportManager->setHost(nullptr);
    m_modelEngineMatchMaker->setSequencerHost(nullptr);
    m_exportManager = nullptr;
    m_modelEngineMatchMaker = nullptr;
    m_middleManPointer.store(nullptr);
    m_middleMan = nullptr;
}

Configuration* Configuration::hostConfiguration()
{
    // The cast gives null both when the host has no configuration and when it has one of another
    // class, so callers must test the result.
    return dynamic_cast<Configuration*>(foundation::HostServices::configuration());
}

// Lifecycle and binding

void Configuration::setMiddleMan(MiddleMan* middleMan)
{
    m_middleMan = middleMan;
    // Stored before the message below is sent, because tellSync finds the sequencer thread through
    // this pointer.
    m_middleManPointer.store(middleMan);
    // Without a MiddleMan the sync engine serves no transport.
    std::shared_ptr<SyncHost> host = middleMan ? std::make_shared<ConfigurationSyncHost>(middleMan, this) : nullptr;
    // Waits for delivery, so that a sync engine that is there has its new host before the caller
    // goes on.
    tellSync([host](MidiSync& midiSync) { midiSync.setSyncHost(host); }, true);
}

// The sequencer run by hand, and the preview's cue

bool Configuration::hasSequencerThread() const { return m_middleManPointer.load() != nullptr; }

// Without a sequencer thread the request is dropped, and operatingNonRealTime then answers false.
void Configuration::operateNonRealTime(bool nonRealTime)
{
    if (MiddlemanThread* thread = sequencerThread())
        thread->operateNonRealTime(nonRealTime);
}

bool Configuration::operatingNonRealTime() const
{
    MiddlemanThread* thread = sequencerThread();
    return thread && thread->operatingNonRealTime();
}

void Configuration::setRenderingOffline(bool offline)
{
    if (MiddlemanThread* thread = sequencerThread())
        thread->setRenderingOffline(offline);
}

// False covers both a missing MiddleMan and one that could not preroll. The start methods take
// either as a reason to leave the transport still.
bool Configuration::prerollSequencer(LoopModel* model, double beats)
{
    MiddleMan* middleMan = m_middleManPointer.load();
    return middleMan && middleMan->prerollSequencer(model, beats);
}

bool Configuration::sequencerPrerolling() const
{
    MiddleManSequencer* current = sequencer();
    return current && current->prerolling();
}

bool Configuration::postSequencerStart()
{
    MiddleMan* middleMan = m_middleManPointer.load();
    return middleMan && middleMan->postSequencerStart();
}

bool Configuration::postSequencerStop()
{
    MiddleMan* middleMan = m_middleManPointer.load();
    return middleMan && middleMan->postSequencerStop();
}

bool Configuration::tickSequencer()
{
    MiddlemanThread* thread = sequencerThread();
    // The pass is called directly, on the thread of whoever asks for the tick. The result is false
    // without a sequencer thread.
    return thread && thread->threadRunOnce();
}

void Configuration::cuePreviewSection(AudioSection* section)
{
    if (MiddleManSequencer* current = sequencer())
        current->setPreviewSection(section);
}

MiddlemanThread* Configuration::sequencerThread() const
{
    // The pointer is read once into a local, so the test and the use see the same value even when
    // another thread stores a new one in between.
    MiddleMan* middleMan = m_middleManPointer.load();
    return middleMan ? middleMan->thread() : nullptr;
}

// The callers here only ask the result for its clock state and tempo. Anything that changes the
// sync engine goes through tellSync instead, to run on the engine's own thread.
MidiSync* Configuration::sync() const
{
    MiddleMan* middleMan = m_middleManPointer.load();
    return middleMan && middleMan->thread() ? middleMan->thread()->sync() : nullptr;
}

void Configuration::tellSync(std::function<void(MidiSync&)> message, bool wait) const
{
    // The sync engine lives on the sequencer thread: what it sends there keeps
    // its order with the transport messages queued before it.
    MiddleMan* middleMan = m_middleManPointer.load();
    MiddlemanThread* thread = middleMan ? middleMan->thread() : nullptr;
    MidiSync* midiSync = thread ? thread->sync() : nullptr;
    // Without a sync engine the message is dropped, not kept: one that appears later hears nothing
    // of it.
    if (!midiSync)
        return;
    // The closure owns the message, because a plain post can return before it has run, when the
    // locals of this call are gone. For the same reason a message sent without waiting must
    // capture its values by copy.
    auto deliver = [midiSync, message = std::move(message)] { message(*midiSync); };
    if (wait)
        thread->runLoop()->postAndWait(deliver);
    else
        thread->runLoop()->post(deliver);
}

void Configuration::setCurrentModel(LoopModel* model)
{
    MAIN_THREAD;
    // This reference keeps the old model alive to the end of the method, so forgetModelForPlayback
    // gets a live object even when m_model held the last other reference.
    foundation::Ref<LoopModel> old = currentModelRef();
    if (old.get() == model)
        return;
    // Preview and play stop while the old model is still the current one, and the match maker
    // takes the new model before currentModel begins to answer with it.
    stopPreview();
    stopTransport();
    m_modelEngineMatchMaker->newModel(model);
    {
        // Only the swap is locked. The calls around it run without the lock, so code they reach
        // may ask currentModel, which takes the same mutex. As old still holds the previous model,
        // the assignment cannot destroy it under the lock.
        std::lock_guard lock(m_modelMutex);
        m_model = model;
    }
    if (MiddleMan* middleMan = m_middleManPointer.load())
        middleMan->forgetModelForPlayback(old.get());
    syncChanged();
}

// Gives a bare pointer that holds no reference, so the lock covers only the read. Code that needs
// the model to outlive a change made on another thread takes currentModelRef instead.
LoopModel* Configuration::currentModel() const
{
    std::lock_guard lock(m_modelMutex);
    return m_model.get();
}

foundation::Ref<LoopModel> Configuration::currentModelRef() const
{
    // The reference is taken while the lock is held, so the model cannot be swapped out and
    // destroyed between reading the pointer and counting the reference.
    std::lock_guard lock(m_modelMutex);
    return m_model;
}

void Configuration::releaseCurrentModel()
{
    MAIN_THREAD;
    setCurrentModel(nullptr);
    // Runs even when there was no model, in which case setCurrentModel has returned early without
    // reaching the match maker.
    m_modelEngineMatchMaker->releaseModel();
}

MiddleManSequencer* Configuration::sequencer() const
{
    MiddleMan* middleMan = m_middleManPointer.load();
    return middleMan && middleMan->thread() ? middleMan->thread()->sequencer() : nullptr;
}

loop::IEngineRef Configuration::getEngine() const
{
    // An empty ref stands for both no match maker and no engine, so callers need a single test.
    return m_modelEngineMatchMaker ? m_modelEngineMatchMaker->getEngine() : loop::IEngineRef();
}

// Transport

void Configuration::startTransport()
{
    MAIN_THREAD;
    loop::IEngineRef engine = getEngine();
    MiddleMan* middleMan = m_middleManPointer.load();
    if (!engine)
        return;
    // A start during play is thus a restart. The playhead is read after the stop, so the preroll
    // begins where the engine came to rest.
    stopTransport();
    const double playhead = getPlayheadLocation();
    // Nothing is cued when the sequencer thread cannot preroll: the transport stays still.
    if (!middleMan || !middleMan->prerollSequencer(currentModel(), playhead))
        return;
    startPrerolled(*engine, *middleMan);
}

// Expects a stopped transport and a sequencer already prerolled at the place where play is to
// begin; both callers see to that first.
void Configuration::startPrerolled(loop::IEngine& engine, MiddleMan& middleMan)
{
    // The device comes before the sequencer: if this throws, the sequencer has not been started
    // and there is nothing to undo.
    m_modelEngineMatchMaker->requireOutputDevice();
    middleMan.startSequencer();
    // A transport whose output does not start leaves the sequencer still, as it was.
    foundation::ScopeFailure stopSequencer([&] { middleMan.stopSequencer(); });
    MatchMaker::startPlaying([&] { engine.startTimelinePlay(); });
}

void Configuration::stopTransport()
{
    MAIN_THREAD;
    // The sequencer stops first, so that no tick cues into an engine that has stopped.
    if (MiddleMan* middleMan = m_middleManPointer.load())
        middleMan->stopSequencer();
    if (loop::IEngineRef engine = getEngine())
        loop::guarded([&] { engine->stopTimelinePlay(); });
}

void Configuration::soundOutputStopped(const void* engineIdentity)
{
    MAIN_THREAD;
    loop::IEngineRef engine = getEngine();
    // The identity is only compared as an address and never followed, so a notice about an engine
    // other than the current one is ignored.
    if (!engine || static_cast<const void*>(engine.getPtr()) != engineIdentity)
        return;
    // Play stops as a user's stop would stop it, so that the next start connects the output anew.
    const bool timeline = engine->playingTimeline();
    // Position and playing state are taken before the stop, since afterwards they would no longer
    // tell what was running. When the timeline was still, the position last set through
    // setPlayheadLocation is reported instead.
    const double playhead = timeline ? getDisplayPlayheadLocation() : m_lastSetPlayheadLocation.load();
    try {
        stopPreview();
        stopTransport();
    } catch (const std::exception& failure) {
        // The song is told all the same: what did not stop plays nothing.
        std::fprintf(stderr, "Play did not stop after the sound output stopped: %s\n", failure.what());
    }
    foundation::NotificationCenter::defaultCenter().post(MiddleManSoundOutputStoppedNotification,
        foundation::NotificationObject(currentModel()),
        foundation::UserInfo { { "Playhead", playhead }, { "Timeline", timeline } });
}

void Configuration::startTransportFromSongStart()
{
    MAIN_THREAD;
    loop::IEngineRef engine = getEngine();
    MiddleMan* middleMan = m_middleManPointer.load();
    if (!engine)
        return;
    // The engine's playhead goes to zero before play stops, and the preroll below is given 0.0
    // outright, where startTransport reads the position back from the engine.
    loop::guarded([&] { engine->setPlayheadLocation(0.0); });
    stopTransport();
    if (!middleMan || !middleMan->prerollSequencer(currentModel(), 0.0))
        return;
    startPrerolled(*engine, *middleMan);
}

void Configuration::pauseTransport()
{
    MAIN_THREAD;
    loop::IEngineRef engine = getEngine();
    // This works as a toggle: a playing timeline is stopped, sequencer before engine as in
    // stopTransport, and a still one is started from the engine's playhead.
    if (engine && engine->playingTimeline()) {
        if (MiddleMan* middleMan = m_middleManPointer.load())
            middleMan->stopSequencer();
        loop::guarded([&] { engine->stopTimelinePlay(); });
        return;
    }
    startTransport();
}

// Moves the engine's playhead and nothing else. Unlike setPlayheadLocation it does not stop and
// restart play, send a locate to the sync engine or change m_lastSetPlayheadLocation.
void Configuration::moveTransportToSongStart()
{
    MAIN_THREAD;
    if (loop::IEngineRef engine = getEngine())
        loop::guarded([&] { engine->setPlayheadLocation(0.0); });
}

void Configuration::moveTransportToSongEnd()
{
    MAIN_THREAD;
    loop::IEngineRef engine = getEngine();
    // The reference keeps the model alive while its duration, in beats, is read for the engine.
    foundation::Ref<LoopModel> model = currentModelRef();
    if (engine && model)
        loop::guarded([&] { engine->setPlayheadLocation(model->duration()); });
}

bool Configuration::playingTimeline() const
{
    loop::IEngineRef engine = getEngine();
    return engine && engine->playingTimeline();
}

// Playhead and tempo

double Configuration::getPlayheadLocation() const
{
    // The position is in beats. Without an engine it is 0.0, which a caller cannot tell from the
    // start of the song.
    loop::IEngineRef engine = getEngine();
    return engine ? loop::guarded([&] { return engine->getPlayheadLocation(); }) : 0.0;
}

double Configuration::getPlayheadLocationSeconds() const
{
    loop::IEngineRef engine = getEngine();
    return engine ? loop::guarded([&] { return engine->getPlayheadLocationInSeconds(); }) : 0.0;
}

// The engine's playhead counts on through every repeat, and this folds it back to the place to be
// shown. Pattern 0 is the main timeline, whose repeats are taken off with the sequencer's loop
// offset; another pattern repeats over its own length. Without a model or a sequencer the playhead
// comes back unchanged.
double Configuration::displayPlayheadFor(double playhead, const LoopModel* model) const
{
    MiddleManSequencer* sequencer = this->sequencer();
    if (!model || !sequencer)
        return playhead;
    const int current = sequencer->currentPattern();
    if (current != 0) {
        LoopPattern* pattern = model->patternAtIndex(std::uint32_t(current));
        // Whole passes are taken off: with a length of 8 and a playhead of 19, trunc(19 / 8) is 2,
        // so 16 goes and 3 is shown. Because trunc rounds towards zero, a playhead of -1 stays -1.
        // A missing pattern counts as length 0 and never reaches the division.
        const double length = pattern ? pattern->duration() : 0.0;
        // A pattern without length shows the playhead as it is.
        return length > 0.0 ? playhead - std::trunc(playhead / length) * length : playhead;
    }
    const double song = playhead - sequencer->mainTimelineLoopOffset();
    if (!model->loopTransport() || sequencer->inAPBLoop() == 0.0)
        return song;
    // Take a loop from 4 to 12 and an offset that has just become 8. An engine playhead of 11.5
    // gives 3.5, which lies before the loop, so the loop's length of 8 is added and 11.5 is shown.
    // At 12.5 the result is 4.5, inside the loop, and it stays.
    BeatRange range = model->loopRange();
    // Equal ends mean that no range is set, so the loop is the audible length of the main pattern.
    // Without a main pattern the range is empty and the correction below adds nothing.
    if (range.start == range.end) {
        LoopPattern* main = model->patternAtIndex(0);
        range = { 0.0, main ? main->audibleDuration() : 0.0 };
    }
    // Right after a wrap the offset has moved on while the audible playhead has
    // not yet reached the loop's end: keep the shown position continuous.
    return song < range.start ? song + (range.end - range.start) : song;
}

double Configuration::getDisplayPlayheadLocation() const
{
    // displayPlayheadFor works on a bare pointer, so the reference is held here for the whole
    // calculation.
    foundation::Ref<LoopModel> model = currentModelRef();
    return displayPlayheadFor(getPlayheadLocation(), model.get());
}

double Configuration::getDisplayPlayheadLocationInSeconds() const
{
    foundation::Ref<LoopModel> model = currentModelRef();
    MiddleManSequencer* sequencer = this->sequencer();
    if (!model)
        return 0.0;
    // A missing sequencer counts as the main timeline, as it does in displayPlayheadFor.
    const int current = sequencer ? sequencer->currentPattern() : 0;
    if (current != 0) {
        LoopPattern* pattern = model->patternAtIndex(std::uint32_t(current));
        const double length = pattern ? pattern->duration() : 0.0;
        const double playhead = getPlayheadLocation();
        // The beats of the completed passes are turned into seconds and taken off the engine's
        // time. At a steady 120 beats per minute, a length of 8 and a playhead of 19 give 16 beats
        // of passes: 9.5 seconds less 8 leaves 1.5.
        const double passes = length > 0.0 ? std::trunc(playhead / length) * length : 0.0;
        return getPlayheadLocationSeconds() - model->beatsToSeconds(passes);
    }
    // On the main timeline the folded beat is converted through the song's own tempo, so the
    // seconds belong to the place shown and not to the time played.
    return model->beatsToSeconds(getDisplayPlayheadLocation());
}

void Configuration::setPlayheadLocation(double beats) { _setPlayheadLocation(beats, false); }

void Configuration::setPlayheadLocationAndStartTransport(double beats) { _setPlayheadLocation(beats, true); }

void Configuration::_setPlayheadLocation(double beats, bool start)
{
    MAIN_THREAD;
    loop::IEngineRef engine = getEngine();
    if (!engine)
        return;
    // Both states are read before anything stops, because they decide at the end what is started
    // again.
    const bool timelineWasPlaying = engine->playingTimeline();
    const bool previewWasPlaying = engine->playingPreview();
    if (previewWasPlaying)
        stopPreview();
    if (timelineWasPlaying)
        stopTransport();
    // startTransport does not send the tempo list itself, so it goes to the engine here, ahead of
    // the new position and any restart.
    sendTempoChangeList();
    loop::guarded([&] { engine->setPlayheadLocation(beats); });
    // The position is captured by value, as the message may run on the sequencer thread after this
    // method has returned.
    tellSync([beats](MidiSync& midiSync) { midiSync.sendLocate(beats, false); });
    if (timelineWasPlaying || start) {
        startTransport();
    } else if (MiddleManSequencer* sequencer = this->sequencer()) {
        // A transport that stays still gets no preroll, so the sequencer is asked to bring the
        // automated values to the new place.
        sequencer->syncAutomatedValuesToLocation(beats, currentModel());
    }
    // calcTempoAtPlayhead falls back on this value while nothing renders. It must be stored before
    // startPreview below, which would otherwise take its tempo from the old position.
    m_lastSetPlayheadLocation.store(beats);
    if (previewWasPlaying)
        startPreview();
}

void Configuration::sendTempoChangeList()
{
    MAIN_THREAD;
    loop::IEngineRef engine = getEngine();
    foundation::Ref<LoopModel> model = currentModelRef();
    if (!engine || !model)
        return;
    Envelope* tempo = model->tempoEnvelope();
    const std::uint32_t points = tempo ? tempo->numberOfEnvelopePoints() : 0;
    // Reading the last index as the latest position relies on the envelope keeping its points in
    // order. An envelope without points, or none at all, leaves 0.0, so that only beat 0 is
    // searched.
    const double lastPoint = points ? tempo->envelopePointAtIndex(points - 1)->position() : 0.0;
    // Rounded up so that the whole beat after the last point is searched too: a last point at 12.5
    // gives beats 0 to 13. The cap bounds the loop below when a point lies very far out.
    const double endBeat = std::min(std::ceil(lastPoint), MiddleManSequencer::kLongestTempoSearch);
    MidiSync* midiSync = sync();
    // An external clock replaces the song's tempos: its single tempo is set at beat 0 and the
    // envelope is not sent. While the clock reports 0, no tempo is sent at all.
    if (midiSync && midiSync->syncedToClock()) {
        const float clockTempo = static_cast<float>(midiSync->getTempo());
        if (clockTempo != 0.0f)
            engine->setTempoChangeAtBeat(clockTempo, 0.0);
        return;
    }
    // The end beat is included. A result of 0 means that the beat carries no tempo event, so the
    // engine hears only of beats where one lies.
    for (double beat = 0.0; beat <= endBeat; beat += 1.0)
        if (const float event = model->tempoEventAtBeat(beat); event != 0.0f)
            engine->setTempoChangeAtBeat(event, beat);
}

float Configuration::calcTempoAtPlayhead() const
{
    // The external clock outranks the song, so its tempo is returned even when there is no model.
    MidiSync* midiSync = sync();
    if (midiSync && midiSync->syncedToClock())
        return static_cast<float>(midiSync->getTempo());
    foundation::Ref<LoopModel> model = currentModelRef();
    if (!model)
        return 0.0f;
    // An export renders the timeline by manual pull: its tempo is the one where the render is.
    loop::IEngineRef engine = getEngine();
    // While the engine renders, the tempo is looked up at the folded display position, so that a
    // repeated pass takes the tempo of the place it repeats. Otherwise the last set position
    // counts.
    const bool rendering = engine && (engine->playingTimeline() || engine->playingManually());
    const double at
        = rendering ? displayPlayheadFor(getPlayheadLocation(), model.get()) : m_lastSetPlayheadLocation.load();
    return model->tempoAtBeat(at);
}

std::optional<std::string> Configuration::validateMTCString(const std::string& text) const
{
    // 29 stands for 29.97 frames per second with drop-frame counting; a rate
    // the sync engine does not send falls back to 30.
    const std::int64_t rate = LoopPreferences::intForKey(LoopMTCFrameRate);
    // Preference and drop-frame flag are settled before the text is read, so the same text may be
    // judged differently under another frame rate.
    zeltrix::CTimeCode timeCode;
    switch (rate) {
    case 24:
    case 25:
    case 30:
        timeCode = zeltrix::CTimeCode(double(rate), false);
        break;
    case 29:
        timeCode = zeltrix::CTimeCode(zeltrix::CTimeCode::k_rate_29_97, true);
        break;
    default:
        timeCode = zeltrix::CTimeCode(zeltrix::CTimeCode::k_rate_30, false);
        break;
    }
    // Text that is not a time code is refused rather than read as zero.
    if (!timeCode.setFromString(std::string_view(text)))
        return std::nullopt;
    // The caller gets the time code's own spelling and not the text as typed. An empty one counts
    // as refused, so a returned string always has content.
    std::string normal = timeCode.toString();
    if (normal.empty())
        return std::nullopt;
    return normal;
}

// Preview

foundation::Ref<AudioSource> Configuration::setPreview(const std::string& fileURL)
{
    MAIN_THREAD;
    return m_modelEngineMatchMaker->setPreview(fileURL);
}

foundation::Ref<AudioSource> Configuration::preview() const { return m_modelEngineMatchMaker->preview(); }

void Configuration::setPreviewAudioSection(AudioSection* section)
{
    MAIN_THREAD;
    m_modelEngineMatchMaker->setPreviewAudioSection(section);
}

void Configuration::startPreview()
{
    MAIN_THREAD;
    loop::IEngineRef engine = getEngine();
    foundation::Ref<LoopModel> model = currentModelRef();
    // A timeline that is playing keeps the tempo list it runs on; only a still one has the list
    // sent again before the preview starts.
    if (engine && !engine->playingTimeline())
        sendTempoChangeList();
    // Without a song the key is passed on as 0.
    const int key = model ? convertModelsKeyToMidiNote(model->key()) : 0;
    m_modelEngineMatchMaker->startPreviewWithTempo(calcTempoAtPlayhead(), key);
}

void Configuration::startPreviewWithTempo(float tempo)
{
    MAIN_THREAD;
    loop::IEngineRef engine = getEngine();
    foundation::Ref<LoopModel> model = currentModelRef();
    if (engine) {
        loop::guarded([&] { engine->stopTimelinePlay(); });
        // The caller's tempo is set at beat 0, once the timeline has been told to stop. The song's
        // tempo list is not sent here, in contrast to startPreview.
        engine->setTempoChangeAtBeat(tempo, 0.0);
    }
    const int key = model ? convertModelsKeyToMidiNote(model->key()) : 0;
    m_modelEngineMatchMaker->startPreviewWithTempo(tempo, key, true);
}

void Configuration::stopPreview() { m_modelEngineMatchMaker->stopPreview(); }

bool Configuration::isPreviewing() const { return m_modelEngineMatchMaker->isPreviewing(); }

void Configuration::previewUserChangedKey()
{
    MAIN_THREAD;
    loop::IEngineRef engine = getEngine();
    // The key is handed over only when a preview starts, so a running one must be restarted to
    // take up the change. A still one gets the new key at its next start.
    if (engine && engine->playingPreview()) {
        stopPreview();
        startPreview();
    }
}

void Configuration::setPreviewTransportOffset(double transportOffset, double sectionOffset)
{
    // The offsets are two separate atomic stores, which need no lock but are not made as one step.
    m_previewTransportOffset.store(transportOffset);
    m_previewSectionOffset.store(sectionOffset);
}

// Rows and sections

void Configuration::newAudioSection(AudioSection* section, int row)
{
    m_modelEngineMatchMaker->newAudioSection(section, row);
}

bool Configuration::newAudioSectionForVideo(AudioSection* section)
{
    return m_modelEngineMatchMaker->newAudioSectionForVideo(section);
}

void Configuration::reloadSectionsForAudioSource(AudioSource* source)
{
    m_modelEngineMatchMaker->reloadSectionsForAudioSource(source);
}

void Configuration::replaceAudioSection(AudioSection* oldSection, AudioSection* newSection, int row)
{
    m_modelEngineMatchMaker->replaceAudioSection(oldSection, newSection, row);
}

void Configuration::convertAudioSectionToOneShot(AudioSection* section)
{
    m_modelEngineMatchMaker->convertAudioSectionToOneShot(section);
}

void Configuration::insertRow(LoopRow* row, int index) { m_modelEngineMatchMaker->insertRow(row, index); }

void Configuration::removeRow(int index) { m_modelEngineMatchMaker->removeRow(index); }

void Configuration::createRow(int row) { m_modelEngineMatchMaker->createRow(row); }

void Configuration::forgetAudioSection(AudioSection* section, int row)
{
    MAIN_THREAD;
    loop::IEngineTrackRef track = m_modelEngineMatchMaker->getTrackForRow(row);
    // A row without a track or a null section leaves nothing to forget, and the call does nothing.
    if (track && section)
        track->forgetAudioSection(section->sectionRef());
}

void Configuration::setMovieAudioSection(AudioSection* section)
{
    MAIN_THREAD;
    loop::IEngineRef engine = getEngine();
    if (!engine || !section)
        return;
    loop::guarded([&] {
        // The track is found through the section and asked of the engine itself, since a movie's
        // sound has no row number to look up.
        if (loop::IEngineTrackRef track = engine->getTrackForMovie(section->sectionRef()))
            track->newAudioSection(section->sectionRef());
    });
}

void Configuration::forgetMovieAudioSection(AudioSection* section)
{
    MAIN_THREAD;
    loop::IEngineRef engine = getEngine();
    if (!engine || !section)
        return;
    loop::guarded([&] {
        // The track is looked up with the same section reference that setMovieAudioSection used,
        // so the section given here must be the one that was set.
        if (loop::IEngineTrackRef track = engine->getTrackForMovie(section->sectionRef()))
            track->forgetAudioSection(section->sectionRef());
    });
}

// Effects

loop::IEngineEffectRef Configuration::newEngineEffectAtChainStart(ComponentDescription* description)
{
    return m_modelEngineMatchMaker->newEngineEffectAtChainStart(description);
}

loop::IEngineEffectRef Configuration::newEngineEffectAtChainEnd(ComponentDescription* description)
{
    return m_modelEngineMatchMaker->newEngineEffectAtChainEnd(description);
}

loop::IEngineEffectRef Configuration::newEngineEffect(ComponentDescription* description, unsigned index)
{
    return m_modelEngineMatchMaker->newEngineEffect(description, index);
}

void Configuration::removeEngineEffect(loop::IEngineEffectRef effect)
{
    m_modelEngineMatchMaker->removeEngineEffect(std::move(effect));
}

loop::IEngineEffectRef Configuration::engineEffectAtIndex(unsigned index) const
{
    return m_modelEngineMatchMaker->engineEffectAtIndex(index);
}

void Configuration::moveEngineEffect(loop::IEngineEffectRef effect, unsigned index)
{
    m_modelEngineMatchMaker->moveEngineEffect(std::move(effect), index);
}

loop::IEngineEffectRef Configuration::newTrackEffectAtChainStart(ComponentDescription* description, int row)
{
    return m_modelEngineMatchMaker->newTrackEffectAtChainStart(description, row);
}

loop::IEngineEffectRef Configuration::newTrackEffectAtChainEnd(ComponentDescription* description, int row)
{
    return m_modelEngineMatchMaker->newTrackEffectAtChainEnd(description, row);
}

loop::IEngineEffectRef Configuration::newTrackEffect(ComponentDescription* description, int row, unsigned index)
{
    return m_modelEngineMatchMaker->newTrackEffect(description, row, index);
}

void Configuration::removeTrackEffect(loop::IEngineEffectRef effect, int row)
{
    m_modelEngineMatchMaker->removeTrackEffect(std::move(effect), row);
}

loop::IEngineEffectRef Configuration::trackEffectOnRow(int row, unsigned index) const
{
    return m_modelEngineMatchMaker->trackEffectOnRow(row, index);
}

// Mind the argument order: the index comes before the row here, while newTrackEffect and
// trackEffectOnRow take the row first. Both are integers, so a swapped pair would still compile.
void Configuration::moveTrackEffect(loop::IEngineEffectRef effect, unsigned index, int row)
{
    m_modelEngineMatchMaker->moveTrackEffect(std::move(effect), index, row);
}

// Meters, sample rates and device

void Configuration::setEnableMasterMeter(bool enable) { m_modelEngineMatchMaker->setEnableMasterMeter(enable); }

// Despite its name it fills both channels, left and right, through the two pointers.
void Configuration::getMasterMeterLeft(float* left, float* right)
{
    m_modelEngineMatchMaker->getMasterMeterLeft(left, right);
}

void Configuration::setEnableMeter(bool enable, int row) { m_modelEngineMatchMaker->setEnableMeter(enable, row); }

void Configuration::getMeterForRow(int row, float* left, float* right)
{
    m_modelEngineMatchMaker->getMeterForRow(row, left, right);
}

void Configuration::setSystemSampleRate(double rate) { m_modelEngineMatchMaker->setSystemSampleRate(rate); }

double Configuration::getSystemSampleRate() { return m_modelEngineMatchMaker->getSystemSampleRate(); }

void Configuration::setExportSampleRate(double rate) { m_modelEngineMatchMaker->setExportSampleRate(rate); }

double Configuration::getExportSampleRate() { return m_modelEngineMatchMaker->getExportSampleRate(); }

void Configuration::setOutputDevice(unsigned long device) { m_modelEngineMatchMaker->setOutputDevice(device); }

unsigned long Configuration::getOutputDevice() { return m_modelEngineMatchMaker->getOutputDevice(); }

float Configuration::getOutputHardwareLatency() { return m_modelEngineMatchMaker->getOutputHardwareLatency(); }

// MIDI ports and sync

std::vector<std::string> Configuration::getMIDIOutputPortNames() const
{
    return MidiServices::current().getOutputNames();
}

int Configuration::getIndexFromPortID(int portID) const { return MidiServices::current().getIndexFromID(portID); }

int Configuration::getPortIDFromIndex(int index) const { return MidiServices::current().getIDFromIndex(index); }

void Configuration::syncChanged()
{
    // Posted without waiting, so the settings may not have been read again when this returns.
    // Without a sync engine nothing is queued.
    tellSync([](MidiSync& midiSync) { midiSync.syncChanged(); });
}

bool Configuration::syncedToMIDIClock() const
{
    // No sync engine means not synced, and tempo is then taken from the song.
    MidiSync* midiSync = sync();
    return midiSync && midiSync->syncedToClock();
}
