/*
 * Keeps a sound engine in step with a song: builds tracks, effects and sections from the model,
 * then carries later edits over to them. One map leads from row index to engine track, another
 * from row index or a special key to pairs of song effect and engine effect. m_mutex guards both
 * maps and the engine, model and preview references; engine calls that make or delete things run
 * after it is released, on local references. newModel comes first, since the edit methods do
 * nothing without an engine. The preview has a track of its own, cued directly or through the
 * host's sequencer.
 */
#include "Middleman/MatchMaker.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Audio/AudioHardware.h"
#include "Document/AudioSection.h"
#include "Document/Envelope.h"
#include "Document/InterfaceBoundary.h"
#include "Document/LoopEffect.h"
#include "Document/LoopModel.h"
#include "Document/LoopParameter.h"
#include "Document/LoopParameterList.h"
#include "Document/LoopPattern.h"
#include "Document/LoopRow.h"
#include "Document/LoopSequence.h"
#include "Document/RowInstance.h"
#include "Document/SongLock.h"
#include "Engine/CTransportStartException.h"
#include "Foundation/Exception.h"
#include "Foundation/NotificationQueue.h"
#include "Foundation/ParameterAssertion.h"
#include "Foundation/ThreadKind.h"
#include "Middleman/SectionLookup.h"
#include "Middleman/SequencerHost.h"
#include "Plinthe/Sources/AudioSource.h"
#include "Plinthe/Sources/IMediaSource.h"
#include "Plinthe/Support/KeyUtilities.h"
#include "Zeltrix/CURL.h"

const char* const MiddleManEngineCantDoSampleRateNotification = "Sample Rate Unsupported";
const char* const MiddleManEngineFailedEffectLoadNotification = "Effect Load Failed";
const char* const MiddleManSoundOutputStoppedNotification = "Sound Output Stopped";
const char* const MiddleManSoundOutputException = "SoundOutputException";

namespace {

// A null section becomes an empty reference, the same value the engine's track getters are given
// here when no particular section is meant.
loop::CAudioSectionRef referenceOf(const AudioSection* section)
{
    return section ? section->sectionRef() : loop::CAudioSectionRef();
}

} // namespace

MatchMaker::MatchMaker(loop::IEngineManagerRef manager)
    : m_manager(std::move(manager))
{
    // releaseEngine and createEngineFromModel rely on there being a manager, so one is made when
    // the caller passes none.
    if (!m_manager)
        m_manager = loop::guarded([] { return loop::IEngineManagerRef(loop::IEngineManager::newEngineManager()); });
}

foundation::Ref<MatchMaker> MatchMaker::create(loop::IEngineManagerRef manager)
{
    return foundation::Ref<MatchMaker>(new MatchMaker(std::move(manager)));
}

MatchMaker::~MatchMaker()
{
    m_previewAudioSource = nullptr;
    m_previewAudioSection = nullptr;
    // Leaving the host takes the cued preview section off it before the tracks and the engine
    // reference go.
    setSequencerHost(nullptr);
    std::lock_guard lock(m_mutex);
    m_trackMap.clear();
    m_effectTables.clear();
    m_movieTrack = nullptr;
    m_engine = nullptr;
}

// Binding

void MatchMaker::newModel(LoopModel* model)
{
    MAIN_THREAD;
    // The old engine and its maps go before the new model is set, so no track or effect of the old
    // song can be found under a row number of the new one. A null model ends here, with neither
    // model nor engine.
    releaseModel();
    {
        std::lock_guard lock(m_mutex);
        m_model = model;
    }
    if (model)
        createEngineFromModel(model);
}

void MatchMaker::releaseModel()
{
    MAIN_THREAD;
    releaseEngine();
    std::lock_guard lock(m_mutex);
    m_model = nullptr;
}

void MatchMaker::releaseEngine()
{
    MAIN_THREAD;
    loop::IEngineRef engine;
    {
        std::lock_guard lock(m_mutex);
        // The members are emptied in one locked step, so a getter on another thread finds the
        // whole old binding or none of it. The engine is then deleted through the local reference,
        // without holding the lock.
        engine = std::exchange(m_engine, {});
        m_movieTrack = nullptr;
        m_trackMap.clear();
        m_effectTables.clear();
    }
    if (engine)
        loop::guarded([&] { m_manager->deleteEngine(engine); });
}

LoopModel* MatchMaker::model() const
{
    std::lock_guard lock(m_mutex);
    return m_model.get();
}

// The caller gets a reference of its own, which keeps the engine object alive even if
// releaseEngine clears the member in the meantime. Callers therefore fetch it once and use that
// copy throughout.
loop::IEngineRef MatchMaker::getEngine() const
{
    std::lock_guard lock(m_mutex);
    return m_engine;
}

// Rows come in three kinds: the movie row has its own member, the preview row is asked of the
// engine, and the others are looked up in the map. A row without a track gives an empty reference,
// which callers test before use.
loop::IEngineTrackRef MatchMaker::getTrackForRow(int row) const
{
    loop::IEngineRef engine;
    {
        std::lock_guard lock(m_mutex);
        if (!m_engine)
            return {};
        if (row == kMovieAudioRow)
            return m_movieTrack;
        if (row != kPreviewRow) {
            auto found = m_trackMap.find(row);
            return found == m_trackMap.end() ? loop::IEngineTrackRef() : found->second;
        }
        // Copied out so that the engine is asked for the preview track after the lock is released.
        engine = m_engine;
    }
    return engine->getTrackForPreview(loop::CAudioSectionRef());
}

std::vector<int> MatchMaker::trackMapKeys() const
{
    std::lock_guard lock(m_mutex);
    std::vector<int> keys;
    for (const auto& entry : m_trackMap)
        keys.push_back(entry.first);
    return keys;
}

void MatchMaker::setSequencerHost(SequencerHost* host)
{
    // Changing the host clears the preview cue on the old one; setting the same host again leaves
    // its cue alone.
    if (m_host && m_host != host)
        m_host->cuePreviewSection(nullptr);
    m_host = host;
}

void MatchMaker::queueNotification(const char* name)
{
    // Queued until idle instead of posted at once, so observers do not run in the middle of the
    // engine work that reports the problem.
    foundation::NotificationQueue::defaultQueue().enqueue(
        foundation::Notification(name, foundation::NotificationObject(model())),
        foundation::NotificationQueue::PostingStyle::WhenIdle);
}

// Builds in an order the steps depend on: device and sample rate, then a row's track before its
// effects and header values, which look the track up by row number, then the sections of the
// patterns, and the meters last. The interface objects follow outside the guarded block.
void MatchMaker::createEngineFromModel(LoopModel* model)
{
    MAIN_THREAD;
    // createEffectsFor sets this for an effect that would not load. It is gathered over the whole
    // build, so a song with five failing effects gives one notification at the end, not five.
    m_failedToLoadEffect = false;
    loop::IEngineRef engine = loop::guarded([&] { return m_manager->newEngine(); });
    {
        std::lock_guard lock(m_mutex);
        m_engine = engine;
    }
    // The song stays whole while the engine is built from it.
    foundation::Ref<LoopModel> held(model);
    loop::guarded([&] {
        // Choosing the device also sets the output rate, to the engine's export rate. The song's
        // own rate therefore has to be set after it, or it would be overwritten.
        setDefaultOutputDevice();
        setSystemSampleRate(model->sampleRate());
        loop::IEngineTrackRef movieTrack = engine->getTrackForMovie(loop::CAudioSectionRef());
        {
            std::lock_guard lock(m_mutex);
            // Stored before the movie row's effects are made below, because they find their track
            // through getTrackForRow.
            m_movieTrack = movieTrack;
        }
        engine->getTrackForPreview(loop::CAudioSectionRef());
        const std::uint32_t rows = model->numberOfRows();
        for (std::uint32_t i = 0; i < rows; ++i) {
            createRow(int(i));
            createEffectsForRow(model->rowAtIndex(i), int(i));
            setTrackHeaderParams(model->rowAtIndex(i), int(i));
        }
        createMasterEffects(model->masterRow());
        if (LoopRow* movieRow = model->movieAudioRow()) {
            createEffectsForRow(movieRow, kMovieAudioRow);
            setTrackHeaderParams(movieRow, kMovieAudioRow);
        }
        const std::uint32_t patterns = model->numberOfPatterns();
        for (std::uint32_t p = 0; p < patterns; ++p) {
            LoopPattern* pattern = model->patternAtIndex(p);
            const std::uint32_t instances = pattern ? pattern->numberOfRowInstances() : 0;
            // Position j within a pattern stands for song row j, so it serves as the track's key.
            // An object that is not an audio section casts to null, which newAudioSection ignores.
            for (std::uint32_t j = 0; j < instances; ++j) {
                RowInstance* rowInstance = pattern->rowInstanceAtIndex(j);
                const std::uint32_t sections = rowInstance->numberOfObjects();
                for (std::uint32_t s = 0; s < sections; ++s)
                    newAudioSection(dynamic_cast<AudioSection*>(rowInstance->objectAtIndex(s)), int(j));
            }
        }
        if (AudioSection* movieSound = SectionLookup::movieAudioSection(model))
            newAudioSectionForVideo(movieSound);
        engine->setMeterEnable(true);
    });
    makeInterfaceObjects(model);
    if (m_failedToLoadEffect)
        queueNotification(MiddleManEngineFailedEffectLoadNotification);
}

void MatchMaker::makeInterfaceObjects(LoopModel* model)
{
    // A song read from a file gets the interface objects of its elements when they are
    // first asked for; asking here, on the main thread, keeps the sequencer thread from
    // making any while the interface reads the same lists.
    const auto envelopesOf = [](LoopRow* row) {
        // Counting 0 envelopes for a null row lets a song without a movie row pass through the
        // same lambda.
        const std::uint32_t envelopes = row ? row->numberOfEnvelopes() : 0;
        for (std::uint32_t e = 0; e < envelopes; ++e)
            if (Envelope* envelope = row->envelopeAtIndex(e))
                for (std::uint32_t p = 0; p < envelope->numberOfEnvelopePoints(); ++p)
                    envelope->envelopePointAtIndex(p);
    };
    for (std::uint32_t i = 0; i < model->numberOfRows(); ++i)
        envelopesOf(model->rowAtIndex(i));
    envelopesOf(model->masterRow());
    envelopesOf(model->movieAudioRow());
    for (LoopSequence* sequence : { model->patternSequence(), model->videoSequence() })
        for (std::uint32_t i = 0; sequence && i < sequence->numberOfObjects(); ++i)
            sequence->objectAtIndex(i);
    SectionLookup::movieAudioSection(model);
}

// Rows

void MatchMaker::createRow(int row)
{
    MAIN_THREAD;
    loop::IEngineRef engine = getEngine();
    if (!engine)
        return;
    {
        // A row that has a track keeps it: a second one would be left in the engine unreachable.
        std::lock_guard lock(m_mutex);
        if (m_trackMap.count(row))
            return;
    }
    // The engine makes the track between two locked steps, the check above and the insertion
    // below. Running on the main thread keeps a second creation for the same row from slipping in
    // between.
    loop::IEngineTrackRef track = engine->newTrack(loop::CAudioSectionRef());
    std::lock_guard lock(m_mutex);
    m_trackMap.emplace(row, track);
}

// Renumbers both maps after a row came or went. Making room at 2 with shiftKeys(2, 1) turns keys
// 0, 1, 2, 3 into 0, 1, 3, 4; closing the gap after 2 was erased, with shiftKeys(3, -1), turns 0,
// 1, 3, 4 back into 0, 1, 2, 3. Filling new maps keeps a moved key from colliding with one that
// has not moved yet.
void MatchMaker::shiftKeys(int from, int by)
{
    // Called with the lock held. Keys at or above `from` move by `by`.
    std::map<int, loop::IEngineTrackRef> tracks;
    for (auto& [key, track] : m_trackMap)
        tracks.emplace(key >= from ? key + by : key, std::move(track));
    m_trackMap = std::move(tracks);
    std::map<int, EffectTable> tables;
    // Negative keys of the effect tables stay where they are, whatever `from` is, since they do
    // not number rows.
    for (auto& [key, table] : m_effectTables)
        tables.emplace(key >= from && key >= 0 ? key + by : key, std::move(table));
    m_effectTables = std::move(tables);
}

// The row must already stand at the index in the song. Its sections are read from the row
// instances at that index, and bind checks effects against the model's row there: with another row
// in that place, binding the second effect would prune the first.
void MatchMaker::insertRow(LoopRow* row, int index)
{
    MAIN_THREAD;
    loop::IEngineRef engine = getEngine();
    if (!engine || !row)
        return;
    // One song lock spans renumbering and rebuilding, so for others who take it the song's row
    // numbers and the engine's tracks change together.
    SongLock songLock(row->model());
    {
        std::lock_guard lock(m_mutex);
        // Frees the key first: createRow leaves a row that has a track alone, so without the shift
        // the new row would share the track of the row it pushed down.
        shiftKeys(index, 1);
    }
    createRow(index);
    verifyTrackMap();
    if (LoopModel* song = row->model()) {
        const std::uint32_t patterns = song->numberOfPatterns();
        for (std::uint32_t p = 0; p < patterns; ++p) {
            RowInstance* rowInstance = song->patternAtIndex(p)->rowInstanceAtIndex(std::uint32_t(index));
            if (!rowInstance)
                continue;
            const std::uint32_t sections = rowInstance->numberOfObjects();
            for (std::uint32_t s = 0; s < sections; ++s)
                newAudioSection(dynamic_cast<AudioSection*>(rowInstance->objectAtIndex(s)), index);
            rowInstance->setLastPlayedSection(nullptr);
        }
    }
    createEffectsForRow(row, index);
    if (engine->playingTimeline()) {
        // The sequencer sends every value of the new row at its next slice.
        const std::uint32_t envelopes = row->numberOfEnvelopes();
        for (std::uint32_t e = 0; e < envelopes; ++e)
            row->envelopeAtIndex(e)->setLastPlaybackLevel(Envelope::kUnknownPlaybackLevel);
    }
    setTrackHeaderParams(row, index);
}

// Works from the index alone, so it does not need the row object. An index without a track changes
// nothing, not even the keys above it.
void MatchMaker::removeRow(int index)
{
    MAIN_THREAD;
    loop::IEngineRef engine = getEngine();
    if (!engine)
        return;
    SongLock songLock(model());
    loop::IEngineTrackRef track;
    {
        std::lock_guard lock(m_mutex);
        auto found = m_trackMap.find(index);
        if (found == m_trackMap.end())
            return;
        track = found->second;
        // Track and effect bindings leave the maps, and higher rows move down, in the same locked
        // step. A lookup from another thread can then no longer reach the track that the engine is
        // about to delete.
        m_trackMap.erase(found);
        m_effectTables.erase(index);
        shiftKeys(index + 1, -1);
    }
    loop::guarded([&] { engine->deleteTrack(track); });
    verifyTrackMap();
}

void MatchMaker::setTrackHeaderParams(LoopRow* row, int index)
{
    MAIN_THREAD;
    FOUNDATION_REQUIRE(row && row->parameters());
    loop::IEngineTrackRef track = getTrackForRow(index);
    if (!track)
        return;
    // The same number picks the engine track's parameter and the song row's value, so the two must
    // be numbered alike. A parameter the engine does not offer is skipped.
    for (int parameter : kHeaderParameterOrder)
        if (loop::IEngineParameterRef engineParameter = track->getIndexedParameter(parameter))
            engineParameter->setValue(row->parameterValue(std::uint32_t(parameter)));
}

// Sections

void MatchMaker::newAudioSection(AudioSection* section, int row)
{
    MAIN_THREAD;
    if (!section)
        return;
    if (loop::IEngineTrackRef track = getTrackForRow(row))
        track->newAudioSection(section->sectionRef());
}

bool MatchMaker::newAudioSectionForVideo(AudioSection* section)
{
    MAIN_THREAD;
    loop::IEngineRef engine = getEngine();
    if (!engine)
        return false;
    // The track the engine answers with for this section becomes the one getTrackForRow gives for
    // kMovieAudioRow, replacing the earlier one. An empty answer is stored too and reported as
    // false.
    loop::IEngineTrackRef track = engine->getTrackForMovie(referenceOf(section));
    std::lock_guard lock(m_mutex);
    m_movieTrack = track;
    return static_cast<bool>(track);
}

void MatchMaker::reloadSectionsForAudioSource(AudioSource* source)
{
    MAIN_THREAD;
    loop::IEngineRef engine = getEngine();
    if (engine && source && source->sourceRef())
        engine->reloadSectionsForAudioSource(source->sourceRef());
}

void MatchMaker::replaceAudioSection(AudioSection* oldSection, AudioSection* newSection, int row)
{
    MAIN_THREAD;
    if (!oldSection || !newSection)
        return;
    if (loop::IEngineTrackRef track = getTrackForRow(row))
        track->replaceAudioSection(oldSection->sectionRef(), newSection->sectionRef());
}

void MatchMaker::convertAudioSectionToOneShot(AudioSection* section)
{
    MAIN_THREAD;
    // A null section is passed on as an empty reference here, not skipped as in newAudioSection.
    if (loop::IEngineRef engine = getEngine())
        engine->convertSectionToOneShot(referenceOf(section));
}

// Preview

foundation::Ref<AudioSource> MatchMaker::setPreview(const std::string& fileURL)
{
    // Works in three steps: the preview track forgets the old section, the members are cleared,
    // and the new file's section is made and given to the engine. An empty URL stops after the
    // second step and so clears the preview. A file that does not open, or holds no audio, also
    // leaves the preview empty and does not bring the old one back.
    MAIN_THREAD;
    loop::IEngineRef engine = getEngine();
    if (!engine)
        return nullptr;
    foundation::Ref<AudioSection> oldSection = previewAudioSection();
    if (oldSection)
        if (loop::IEngineTrackRef track = engine->getTrackForPreview(loop::CAudioSectionRef()))
            track->forgetAudioSection(oldSection->sectionRef());
    {
        std::lock_guard lock(m_mutex);
        m_previewAudioSection = nullptr;
        m_previewAudioSource = nullptr;
    }
    if (fileURL.empty())
        return nullptr;
    foundation::Ref<AudioSource> source;
    try {
        loop::IMediaSourceRef media = loop::IMediaSource::New(zeltrix::CURL(fileURL), false);
        // Media of another kind opens without an exception but fails this cast, so it needs the
        // check of its own below.
        loop::IAudioSourceRef audio(dynamic_cast<loop::IAudioSource*>(media.getPtr()));
        if (!audio)
            return nullptr;
        source = AudioSource::initWithAudioSourceRef(audio);
    } catch (const std::exception&) {
        return nullptr; // a file that cannot be opened leaves no preview
    }
    foundation::Ref<AudioSection> section = AudioSection::create(source.get(), 0.0, 0.0);
    {
        std::lock_guard lock(m_mutex);
        m_previewAudioSource = source;
        m_previewAudioSection = section;
    }
    engine->getTrackForPreview(section->sectionRef());
    source->setDontCache(true);
    return source;
}

foundation::Ref<AudioSource> MatchMaker::preview() const
{
    std::lock_guard lock(m_mutex);
    return m_previewAudioSource;
}

foundation::Ref<AudioSection> MatchMaker::previewAudioSection() const
{
    std::lock_guard lock(m_mutex);
    return m_previewAudioSection;
}

void MatchMaker::setPreviewAudioSection(AudioSection* section)
{
    MAIN_THREAD;
    loop::IEngineRef engine = getEngine();
    if (!engine)
        return;
    // These two references keep both sections alive while the members are exchanged. Passing the
    // current section again also works: the track forgets it as the old one and is given it anew
    // at the end.
    foundation::Ref<AudioSection> held(section);
    foundation::Ref<AudioSection> old = previewAudioSection();
    if (old)
        if (loop::IEngineTrackRef track = engine->getTrackForPreview(loop::CAudioSectionRef()))
            track->forgetAudioSection(old->sectionRef());
    {
        std::lock_guard lock(m_mutex);
        m_previewAudioSection = held;
        m_previewAudioSource = held ? held->audioSource() : nullptr;
    }
    if (held)
        engine->getTrackForPreview(held->sectionRef());
}

void MatchMaker::startPreviewWithTempo(float tempo, int key)
{
    MAIN_THREAD;
    startPreviewWithTempo(tempo, key, false);
}

// Takes one of two ways. A looped preview started while the timeline plays under a sequencer
// thread is placed on the song's beats, and the sequencer cues it. Otherwise the section is cued
// on the preview track directly, if the timeline stands still, and the host is told of it when it
// has a sequencer thread. The transport starts last, when cue and playhead are in place.
void MatchMaker::startPreviewWithTempo(float tempo, int key, bool isOneshot)
{
    MAIN_THREAD;
    loop::IEngineRef engine = getEngine();
    foundation::Ref<AudioSection> section = previewAudioSection();
    if (!engine || !section)
        return;
    // Comes before any cueing, so a missing device is reported while track, sequencer and playhead
    // are still untouched.
    requireOutputDevice();
    foundation::Ref<AudioSource> source = preview();
    float pitch = 1.0f;
    if (source) {
        // A file without a key (root note 0) is previewed in its own key.
        if (const std::int32_t rootNote = source->midiRootNote(); rootNote > 0)
            pitch = semitonesToPitch(float(calculateKeyShift(rootNote, key)));
        if (source->sourceType() == 1) {
            // Read from disk: played once whatever was asked, its first two seconds read now.
            isOneshot = true;
            if (source->lengthInSeconds() > 0.0) {
                // Samples are counted over all channels: 441000 stereo frames lasting 10 seconds
                // give 44100 frames a second, and 2.0 * 2 * 44100 = 176400 samples are read. The
                // length check above keeps the division from having a zero divisor.
                const double framesPerSecond = double(source->lengthInFrames()) / source->lengthInSeconds();
                source->readAheadFrom(0, std::uint64_t(2.0 * source->numberOfChannels() * std::trunc(framesPerSecond)));
            }
        }
    }
    loop::IEngineTrackRef track = engine->getTrackForPreview(section->sectionRef());
    LoopModel* song = model();
    const BeatRange range = song ? song->loopRange() : BeatRange { 0.0, 0.0 };
    const bool timelinePlays = engine->playingTimeline();
    // A one-shot starts where the song's loop range starts, or at beat 0 without a song; a looped
    // preview starts at beat 0.
    double start = isOneshot ? range.start : 0.0;
    const bool sequencing = m_host && m_host->hasSequencerThread();
    if (!isOneshot && timelinePlays && sequencing) {
        // Join the song at the start of the loop pass under way.
        double playhead = engine->getPlayheadLocation();
        LoopPattern* main = song ? song->patternAtIndex(0) : nullptr;
        const double audible = main ? main->audibleDuration() : 0.0;
        // Past the audible end, or when there is no main pattern and audible is 0, placement
        // begins again at beat 0.
        if (playhead > audible)
            playhead = 0.0;
        // Rounds down to a whole pass of the section: at beat 13.5 with a section of 4 beats, fmod
        // takes off 1.5 and the preview is placed at beat 12. A section without a source has
        // length 0, and the playhead is kept as it is.
        const double length = section->audioSource() ? section->audioSource()->sourceRef()->getLengthInBeats() : 0.0;
        if (length > 0.0)
            playhead -= std::fmod(playhead, length);
        // Folds the exact end back to the start: with 16 audible beats, a playhead of 16 passes
        // the check above and becomes 0 here.
        if (audible > 0.0)
            playhead = std::fmod(playhead, audible);
        section->setDuration(length);
        section->setOffset(0.0);
        section->setPosition(playhead);
        // The running sequencer stops the old preview and cues the new one on the preview track.
        m_host->cuePreviewSection(nullptr);
        // Ticking after each cue has the sequencer act on the empty cue before the new section
        // takes its place.
        m_host->tickSequencer();
        m_host->cuePreviewSection(section.get());
        m_host->tickSequencer();
    } else {
        // While the timeline plays, the cue is left to the sequencer, and the playhead below is
        // not moved either, since that would make the song jump.
        if (!timelinePlays && track)
            track->cueAudioSectionAtBeat(section->sectionRef(), start, 0.0, 0.0, isOneshot, pitch, 1.0);
        if (sequencing)
            m_host->cuePreviewSection(section.get());
    }
    if (!timelinePlays)
        engine->setPlayheadLocation(start);
    startPlaying([&] { engine->startPreviewPlay(tempo); });
}

// Runs a start action and turns a failed transport start into a named exception with a text for
// the user. Other exceptions are not caught by the inner try and reach loop::guarded as they are.
void MatchMaker::startPlaying(const std::function<void()>& start)
{
    loop::guarded([&] {
        try {
            start();
        } catch (const loop::CTransportStartException& failure) {
            std::fprintf(stderr, "The sound output did not start: %s\n", failure.what());
            foundation::Exception::raise(MiddleManSoundOutputException,
                "The sound output could not be started: no sound device answered. Check that the audio server is "
                "running and the device is connected, then play again.");
        }
    });
}

// Gives a device that has appeared since the last lookup a chance before playing. When
// setDefaultOutputDevice found no real output, the default device is asked for again; if there is
// still none, the failure goes through startPlaying, so the user gets the same message as for an
// output that would not start.
void MatchMaker::requireOutputDevice()
{
    MAIN_THREAD;
    if (!m_outputDeviceMissing)
        return;
    bool standsIn = false;
    const AudioDeviceID device = AudioHardware::Shared().DefaultOutputDevice(&standsIn);
    // Still no device: told as an output that will not start is told.
    if (standsIn)
        startPlaying([] { throw loop::CTransportStartException(kAudioHardwareBadDeviceError); });
    // Also clears m_outputDeviceMissing, so later starts return early without another lookup.
    setOutputDevice(device);
}

void MatchMaker::stopPreview()
{
    MAIN_THREAD;
    loop::IEngineRef engine = getEngine();
    if (!engine)
        return;
    // The engine stops sounding the preview first. The empty cue and the tick then make the
    // sequencer let go of the section now, not at its next regular turn.
    engine->stopPreviewPlay();
    if (m_host && m_host->hasSequencerThread()) {
        m_host->cuePreviewSection(nullptr);
        m_host->tickSequencer();
    }
}

bool MatchMaker::isPreviewing() const
{
    loop::IEngineRef engine = getEngine();
    return engine && engine->playingPreview();
}

// Effects

LoopRow* MatchMaker::rowForTable(int table) const
{
    // Reads m_model without locking, so callers hold m_mutex. The two special keys are tested
    // before the sign check, as any other negative key has no row.
    if (!m_model)
        return nullptr;
    if (table == kMasterTable)
        return m_model->masterRow();
    if (table == kMovieAudioRow)
        return m_model->movieAudioRow();
    return table >= 0 ? m_model->rowAtIndex(std::uint32_t(table)) : nullptr;
}

// Drops bindings whose song effect has left the row; an index at or above the row's count means
// that the effect was not found there. Bindings without a song effect stay, since there is nothing
// to check them against. When the row itself is gone, all bindings that name a song effect go.
void MatchMaker::pruneLocked(int table)
{
    auto found = m_effectTables.find(table);
    if (found == m_effectTables.end())
        return;
    LoopRow* row = rowForTable(table);
    std::erase_if(found->second, [row](const EffectBinding& binding) {
        return binding.effect && (!row || row->indexOfEffect(binding.effect.get()) >= row->numberOfEffects());
    });
}

// The index counts the song's effects, not the engine's: it leads to the song effect, whose
// binding then gives the engine effect. An effect that failed to load has a binding with an empty
// reference, so the caller gets the same answer as for no binding.
loop::IEngineEffectRef MatchMaker::boundEffectLocked(int table, unsigned index) const
{
    auto found = m_effectTables.find(table);
    LoopRow* row = rowForTable(table);
    if (found == m_effectTables.end() || !row)
        return {};
    LoopEffect* effect = row->effectAtIndex(index);
    if (!effect)
        return {};
    for (const EffectBinding& binding : found->second)
        if (binding.effect.get() == effect)
            return binding.engineEffect;
    return {};
}

// Translates a place among the song's effects into one in the engine's chain, which lacks those
// that failed to load. With A, B, C in the song and B not loaded, the chain is A, C: index 2
// counts A, skips B and gives 1. The excluded effect, the one being moved, is not counted, and an
// index beyond the row's end counts the whole row. The caller holds m_mutex.
unsigned MatchMaker::engineIndexFor(int table, unsigned index, const loop::IEngineEffectRef& excluded) const
{
    LoopRow* row = rowForTable(table);
    if (!row)
        return index;
    unsigned engineIndex = 0;
    const unsigned count = std::min(index, unsigned(row->numberOfEffects()));
    for (unsigned i = 0; i < count; ++i) {
        loop::IEngineEffectRef bound = boundEffectLocked(table, i);
        if (bound && bound != excluded)
            ++engineIndex;
    }
    return engineIndex;
}

unsigned MatchMaker::engineIndexForMove(int table, unsigned index, const loop::IEngineEffectRef& moved) const
{
    // The song's effect may still stand at its old place (the engine moves first) or already at the
    // new one. Moving down from its old place, every effect up to the new place ends before it.
    LoopRow* row = rowForTable(table);
    auto found = m_effectTables.find(table);
    if (row && found != m_effectTables.end())
        for (const EffectBinding& binding : found->second)
            if (binding.engineEffect == moved && binding.effect) {
                // Take A, B, C, D, all loaded, with A going to index 2. If A still stands at 0,
                // the count runs over A, B, C without A and gives 2, where the plain index would
                // count B alone and give 1. If the song already reads B, C, A, D, from is 2, and
                // the plain index counts B and C, again 2.
                const std::uint32_t from = row->indexOfEffect(binding.effect.get());
                if (from < row->numberOfEffects() && from < index)
                    return engineIndexFor(table, index + 1, moved);
                break;
            }
    return engineIndexFor(table, index, moved);
}

// Keeps one binding per song effect: binding it again replaces its engine effect. An empty engine
// effect is stored as well and marks a song effect that has none. A null song effect is appended
// without a search, for an engine effect that belongs to no song effect.
void MatchMaker::bind(int table, LoopEffect* effect, const loop::IEngineEffectRef& engineEffect)
{
    std::lock_guard lock(m_mutex);
    pruneLocked(table);
    EffectTable& bindings = m_effectTables[table];
    for (EffectBinding& binding : bindings)
        if (effect && binding.effect.get() == effect) {
            binding.engineEffect = engineEffect;
            return;
        }
    bindings.push_back({ foundation::Ref<LoopEffect>(effect), engineEffect });
}

// Removes by engine effect, then prunes, so bindings of effects that have left the song in the
// meantime go at the same time.
void MatchMaker::unbind(int table, const loop::IEngineEffectRef& engineEffect)
{
    std::lock_guard lock(m_mutex);
    auto found = m_effectTables.find(table);
    if (found != m_effectTables.end())
        std::erase_if(
            found->second, [&](const EffectBinding& binding) { return binding.engineEffect == engineEffect; });
    pruneLocked(table);
}

// Makes an engine effect in the master chain or a row's chain and binds it to the song effect at
// the index. That index counts song effects and is translated before the engine sees it. An empty
// result means no engine, no track for the row, or an engine that made nothing; in none of these
// cases is a binding added.
loop::IEngineEffectRef MatchMaker::makeEffect(int table, ComponentDescription* description, unsigned index, bool atEnd)
{
    loop::IEngineRef engine = getEngine();
    if (!engine)
        return {};
    loop::IEngineTrackRef track = table == kMasterTable ? loop::IEngineTrackRef() : getTrackForRow(table);
    if (table != kMasterTable && !track)
        return {};
    LoopRow* row = nullptr;
    unsigned engineIndex = index;
    {
        std::lock_guard lock(m_mutex);
        pruneLocked(table);
        row = rowForTable(table);
        // At the chain's end the engine finds the place itself; the index is moved to the last
        // song effect so that the new engine effect is bound to that one.
        if (atEnd && row && row->numberOfEffects() > 0)
            index = row->numberOfEffects() - 1;
        engineIndex = engineIndexFor(table, index, {});
    }
    loop::IEngineEffectRef effect;
    if (table == kMasterTable)
        effect = atEnd ? engine->newEffectAtChainEnd(description) : engine->newEffectAtIndex(description, engineIndex);
    else
        effect = atEnd ? track->newEffectAtChainEnd(description) : track->newEffectAtIndex(description, engineIndex);
    // The song's effect at the index is the one the caller made this for.
    LoopEffect* songEffect = row ? row->effectAtIndex(index) : nullptr;
    // A song effect at the index that already has a binding is not the one just made for. The new
    // engine effect is then bound to none, so the existing pair is not overwritten.
    bool bound = false;
    {
        std::lock_guard lock(m_mutex);
        if (songEffect)
            for (const EffectBinding& binding : m_effectTables[table])
                bound = bound || binding.effect.get() == songEffect;
    }
    if (effect)
        bind(table, bound ? nullptr : songEffect, effect);
    return effect;
}

loop::IEngineEffectRef MatchMaker::newEngineEffectAtChainStart(ComponentDescription* description)
{
    MAIN_THREAD;
    return makeEffect(kMasterTable, description, 0, false);
}

loop::IEngineEffectRef MatchMaker::newEngineEffectAtChainEnd(ComponentDescription* description)
{
    MAIN_THREAD;
    return makeEffect(kMasterTable, description, 0, true);
}

loop::IEngineEffectRef MatchMaker::newEngineEffect(ComponentDescription* description, unsigned index)
{
    MAIN_THREAD;
    return makeEffect(kMasterTable, description, index, false);
}

void MatchMaker::removeEngineEffect(loop::IEngineEffectRef effect)
{
    MAIN_THREAD;
    loop::IEngineRef engine = getEngine();
    if (!engine || !effect)
        return;
    // The binding goes before the effect is deleted, so a lookup in between cannot give out an
    // effect on its way out.
    unbind(kMasterTable, effect);
    engine->deleteEffect(effect);
}

void MatchMaker::moveEngineEffect(loop::IEngineEffectRef effect, unsigned index)
{
    MAIN_THREAD;
    loop::IEngineRef engine = getEngine();
    if (!engine || !effect)
        return;
    unsigned engineIndex = index;
    {
        std::lock_guard lock(m_mutex);
        engineIndex = engineIndexForMove(kMasterTable, index, effect);
    }
    // The bindings need no change, because they pair effects with each other and hold no
    // positions; only the engine's chain is reordered.
    engine->moveEffectToIndex(effect, engineIndex);
}

loop::IEngineEffectRef MatchMaker::engineEffectAtIndex(unsigned index) const
{
    std::lock_guard lock(m_mutex);
    if (!m_engine)
        return {};
    // With a song the index counts song effects, so the answer can be empty for one that did not
    // load. Without a song it counts the engine's own chain, and an index past the end gives an
    // empty reference.
    if (m_model)
        return boundEffectLocked(kMasterTable, index);
    std::vector<loop::IEngineEffectRef>* chain = m_engine->getEffectVector();
    return chain && index < chain->size() ? (*chain)[index] : loop::IEngineEffectRef();
}

loop::IEngineEffectRef MatchMaker::newTrackEffectAtChainStart(ComponentDescription* description, int row)
{
    MAIN_THREAD;
    return makeEffect(row, description, 0, false);
}

loop::IEngineEffectRef MatchMaker::newTrackEffectAtChainEnd(ComponentDescription* description, int row)
{
    MAIN_THREAD;
    return makeEffect(row, description, 0, true);
}

loop::IEngineEffectRef MatchMaker::newTrackEffect(ComponentDescription* description, int row, unsigned index)
{
    MAIN_THREAD;
    return makeEffect(row, description, index, false);
}

void MatchMaker::removeTrackEffect(loop::IEngineEffectRef effect, int row)
{
    MAIN_THREAD;
    loop::IEngineTrackRef track = getTrackForRow(row);
    if (!track || !effect)
        return;
    unbind(row, effect);
    track->deleteEffect(effect);
}

loop::IEngineEffectRef MatchMaker::trackEffectOnRow(int row, unsigned index) const
{
    // getTrackForRow takes m_mutex itself, so the track is fetched before the lock below.
    loop::IEngineTrackRef track = getTrackForRow(row);
    if (!track)
        return {};
    std::lock_guard lock(m_mutex);
    if (m_model)
        return boundEffectLocked(row, index);
    return track->getEffectAtIndex(index);
}

void MatchMaker::moveTrackEffect(loop::IEngineEffectRef effect, unsigned index, int row)
{
    MAIN_THREAD;
    loop::IEngineTrackRef track = getTrackForRow(row);
    if (!track || !effect)
        return;
    unsigned engineIndex = index;
    {
        std::lock_guard lock(m_mutex);
        engineIndex = engineIndexForMove(row, index, effect);
    }
    track->moveEffectToIndex(effect, engineIndex);
}

void MatchMaker::createEffectsForRow(LoopRow* row, int index)
{
    MAIN_THREAD;
    FOUNDATION_REQUIRE_DESCRIBED(row, "row");
    createEffectsFor(row, index);
}

void MatchMaker::createMasterEffects(LoopRow* masterRow)
{
    MAIN_THREAD;
    FOUNDATION_REQUIRE_DESCRIBED(masterRow, "masterRow");
    createEffectsFor(masterRow, kMasterTable);
}

// Makes a row's effects in song order, each at the chain's end, so the engine's order follows the
// song's without any index translation. A failure is caught for each effect on its own, and the
// loop goes on with the next.
void MatchMaker::createEffectsFor(LoopRow* row, int table)
{
    loop::IEngineRef engine = getEngine();
    if (!engine)
        return;
    loop::IEngineTrackRef track = table == kMasterTable ? loop::IEngineTrackRef() : getTrackForRow(table);
    const std::uint32_t count = row->numberOfEffects();
    for (std::uint32_t j = 0; j < count; ++j) {
        LoopEffect* effect = row->effectAtIndex(j);
        // Stands outside the try, so a hole in the song's list is not taken for an effect that
        // failed to load.
        FOUNDATION_REQUIRE(effect);
        ComponentDescription description = effect->componentDescription();
        loop::IEngineEffectRef engineEffect;
        try {
            if (table == kMasterTable)
                engineEffect = engine->newEffectAtChainEnd(&description);
            else if (track)
                engineEffect = track->newEffectAtChainEnd(&description);
            // A row without a track and an engine that makes nothing are turned into an exception,
            // so they share the handling below with a parameter mismatch.
            if (!engineEffect)
                throw zeltrix::CNullPointerException("the engine made no effect");
            synchronizeEffectParameters(effect, engineEffect);
        } catch (const std::exception&) {
            // The effect stays in the song, without an engine effect: a save
            // keeps it and its automation, and the effects after it still find theirs.
            if (engineEffect) {
                // By the time its parameters are refused, the effect is already in the chain, so
                // it has to be taken out again. After an empty answer there is nothing to delete.
                if (table == kMasterTable)
                    engine->deleteEffect(engineEffect);
                else
                    track->deleteEffect(engineEffect);
            }
            engineEffect = nullptr;
            m_failedToLoadEffect = true;
        }
        bind(table, effect, engineEffect);
    }
}

// Sends the song's values to a new engine effect, matching parameters by index alone. The counts
// must therefore agree, or values could land on the wrong parameters; a mismatch throws before any
// value is set, and createEffectsFor removes the effect.
void MatchMaker::synchronizeEffectParameters(LoopEffect* effect, const loop::IEngineEffectRef& engineEffect)
{
    LoopParameterList* parameters = effect ? effect->parameters() : nullptr;
    FOUNDATION_REQUIRE(parameters);
    if (parameters->numberOfParameters() != engineEffect->countParameters())
        throw zeltrix::CParamException("parameter count mismatch");
    // Read once before the loop, because appending below changes the count: tested inside the
    // loop, it would turn false after the first parameter was added.
    const bool noneDisplayable = effect->numberOfDisplayableParameters() == 0;
    const std::uint32_t count = parameters->numberOfParameters();
    for (std::uint32_t i = 0; i < count; ++i) {
        LoopParameter* parameter = parameters->parameterAtIndex(i);
        FOUNDATION_REQUIRE(parameter);
        loop::IEngineParameterRef engineParameter = engineEffect->getIndexedParameter(i);
        if (!engineParameter)
            continue;
        if (noneDisplayable) {
            float minimum = 0, maximum = 0, defaultValue = 0;
            unsigned long unit = 0, flags = 0;
            engineParameter->getRange(&minimum, &maximum, &defaultValue, &unit, &flags);
            // Both flags are needed: a parameter that can only be read, or only be written, is not
            // listed as displayable, though its value is still sent below.
            if ((flags & kReadableFlag) && (flags & kWritableFlag))
                effect->appendDisplayableParameter(parameter);
        }
        engineParameter->setValue(parameter->value());
    }
    engineEffect->setBypass(!effect->enabled());
}

// Meters

void MatchMaker::setEnableMasterMeter(bool enable)
{
    MAIN_THREAD;
    if (loop::IEngineRef engine = getEngine())
        engine->setMeterEnable(enable);
}

void MatchMaker::getMasterMeterLeft(float* left, float* right) { readMeter(getEngine(), left, right); }

void MatchMaker::setEnableMeter(bool enable, int row)
{
    MAIN_THREAD;
    if (loop::IEngineTrackRef track = getTrackForRow(row))
        track->setMeterEnable(enable);
}

void MatchMaker::getMeterForRow(int row, float* left, float* right) { readMeter(getTrackForRow(row), left, right); }

// Serves the engine and a single track alike. Both outputs are set to the silent level before the
// check, so a missing engine or track reads as silence and the caller never sees an old value. If
// either pointer is null, nothing is written.
template <class Metered> void MatchMaker::readMeter(const Metered& metered, float* left, float* right)
{
    if (!left || !right)
        return;
    *left = *right = kSilentMeterLevel;
    if (!metered)
        return;
    int count = 2;
    // Filled beforehand, so a channel the engine leaves unwritten, such as the second of a mono
    // output, reads as silent.
    float levels[2] = { kSilentMeterLevel, kSilentMeterLevel };
    metered->getMeterLevels(&count, levels);
    *left = levels[0];
    *right = levels[1];
}

// Sample rates and device

void MatchMaker::setSystemSampleRate(double rate)
{
    MAIN_THREAD;
    loop::IEngineRef engine = getEngine();
    if (!engine)
        return;
    engine->setOutputSampleRate(rate);
    // The engine may settle on another rate than the one asked for; reading it back is how that is
    // noticed.
    if (engine->getOutputSampleRate() != rate)
        queueNotification(MiddleManEngineCantDoSampleRateNotification);
}

double MatchMaker::getSystemSampleRate()
{
    // A rate of 0.0 means that there is no engine.
    loop::IEngineRef engine = getEngine();
    return engine ? engine->getOutputSampleRate() : 0.0;
}

void MatchMaker::setExportSampleRate(double rate)
{
    MAIN_THREAD;
    if (loop::IEngineRef engine = getEngine())
        engine->setExportSampleRate(rate);
}

double MatchMaker::getExportSampleRate()
{
    loop::IEngineRef engine = getEngine();
    return engine ? engine->getExportSampleRate() : 0.0;
}

void MatchMaker::setOutputDevice(unsigned long device)
{
    MAIN_THREAD;
    m_outputDeviceMissing = false;
    loop::IEngineRef engine = getEngine();
    if (!engine)
        return;
    try {
        engine->engineSetOutputDevice(device);
    } catch (...) {
        // A device that cannot be used leaves the one there was.
    }
    // Runs after a refused device too, so the output rate equals the export rate whichever device
    // is in use.
    setSystemSampleRate(engine->getExportSampleRate());
}

void MatchMaker::setDefaultOutputDevice()
{
    MAIN_THREAD;
    bool standsIn = false;
    const AudioDeviceID device = AudioHardware::Shared().DefaultOutputDevice(&standsIn);
    setOutputDevice(device);
    // Has to follow setOutputDevice, which clears the flag. Set before it, a missing device would
    // be forgotten, and requireOutputDevice would not look again.
    m_outputDeviceMissing = standsIn;
}

unsigned long MatchMaker::getOutputDevice()
{
    loop::IEngineRef engine = getEngine();
    return engine ? engine->engineGetOutputDevice() : 0;
}

float MatchMaker::getOutputHardwareLatency()
{
    loop::IEngineRef engine = getEngine();
    return engine ? engine->engineGetOutputDeviceLatency() : 0.0f;
}
