/*
 * Runs the window that records a song's loop over and over and splits the one continuous recording
 * into takes, one for each pass. setup() builds a private recording model with a constant tempo,
 * record() starts the input and the timers, and updateTake() lists a new take as the playhead
 * enters another pass. stopAll() matches that list to the recorded source, after which selecting a
 * take goes through setPreviewTake(), which points the song's loop, the timeline and the preview
 * at it. Saving hands the chosen take to the front end and blocks recording and playing until the
 * writing ends. tearDown() restores the song's loop and only then offers the saved files to the
 * project. Positions are beats in the models and on the timeline but seconds in the takes, so most
 * steps convert between the two.
 */
#include "Verdanel/Recording/MultiTakePresenter.h"

#include <algorithm>
#include <filesystem>

#include "Document/AudioSection.h"
#include "Document/Envelope.h"
#include "Document/EnvelopePoint.h"
#include "Document/LoopModel.h"
#include "Document/LoopPattern.h"
#include "Document/LoopSequence.h"
#include "Document/RowInstance.h"
#include "Foundation/Exception.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/NotificationQueue.h"
#include "Foundation/ScopeGuard.h"
#include "Foundation/ThreadKind.h"
#include "Foundation/UserDefaults.h"
#include "Middleman/Configuration.h"
#include "Plinthe/Sources/AudioSource.h"
#include "UI/Timers/Timer.h"
#include "Verdanel/LoopHostApplication.h"
#include "Verdanel/Recording/MultiTakeRules.h"
#include "Verdanel/Recording/RecordingManager.h"
#include "Verdanel/Recording/RecordingTexts.h"
#include "Verdanel/Recording/RecordingWindowRules.h"
#include "Verdanel/Recording/Timeline/BasicTimelineConstants.h"
#include "Verdanel/Recording/Timeline/Selection/BasicTimesliceSelection.h"
#include "Zeltrix/CURL.h"

// Only the presence of a value under this key is tested; what is stored there is not read in
// saveCurrentTake().
const char* const MultiTakePresenter::kHaveUsedDestinationFolderKey = "Have used dest dir in multitake key";

MultiTakePresenter::MultiTakePresenter(LoopModel* song, std::string destinationFolder, MultiTakeWindowView& view,
    VUMeterModel* leftMeter, VUMeterModel* rightMeter, AvailableSpaceModel* spaceBar)
    : RecordingWindowPresenter(song, std::move(destinationFolder), view, leftMeter, rightMeter, spaceBar)
    , m_multiTakeView(view)
{
    MAIN_THREAD;
}

MultiTakePresenter::~MultiTakePresenter()
{
    // The timers call back into this object.
    invalidateTimers();
    // invalidateTimers() covers the take and measure timers only, so the watch on the writing is
    // stopped separately.
    if (m_writingWatchTimer)
        m_writingWatchTimer->invalidate();
}

// Prefers the configuration of the song's document and falls back to the host application's.
// Callers still test the result for null.
Configuration* MultiTakePresenter::configuration() const
{
    LoopSongDocument* song = document();
    Configuration* configuration = song ? song->configuration() : nullptr;
    return configuration ? configuration : LoopHostApplication::hostConfiguration();
}

// Null before setup() and after tearDown(), as it depends on the recording model.
LoopPattern* MultiTakePresenter::recordingPattern() const
{
    MAIN_THREAD;
    return m_recordingModel ? m_recordingModel->patternAtIndex(0) : nullptr;
}

void MultiTakePresenter::setup()
{
    MAIN_THREAD;
    // Read before a preview can touch the song's loop range; tearDown() sends this beat along with
    // each file it offers.
    m_startBeat = m_song->loopRange().start;
    m_hasRecorded = false;
    m_saveButtonsEnabled = false;
    m_writingTake = false;
    m_muteProjectEnabled = true;
    RecordingWindowPresenter::setup();
    setMetersEnabled(true);
    m_tabledLoaded = false;
    m_isPreviewing = false;

    // The takes are laid out in a model of their own, with one row and one pattern, so the song
    // gets no recording objects while the window is open.
    m_recordingModel = LoopModel::create(m_song->document());
    m_recordingModel->createRowWithName("Recording", 0);
    m_recordingModel->createPattern("Recording Sequence", 0);
    m_multiTakeView.setUsePreviewPlayhead(false, 0.0);

    // The recording plays at the song's tempo where its loop starts, constant.
    float tempo = m_song->tempo();
    if (Envelope* envelope = m_song->tempoEnvelope()) {
        // The lookup is tried with 1 first and with 0 when that yields no valid index. If neither
        // finds a point, the song's plain tempo stays in use.
        std::uint32_t index = envelope->objectIndexAtPosition(m_loopBeats.start, 1);
        if (index >= envelope->count())
            index = envelope->objectIndexAtPosition(m_loopBeats.start, 0);
        if (index < envelope->count())
            if (const auto* point = dynamic_cast<const EnvelopePoint*>(envelope->objectAtIndex(index)))
                tempo = point->value();
    }
    m_recordingModel->setTempo(tempo);
    // The model's own envelope may already hold a first point, which has to carry the same tempo
    // before the tempo map is updated.
    if (Envelope* envelope = m_recordingModel->tempoEnvelope(); envelope && envelope->count() > 0)
        if (auto* first = dynamic_cast<EnvelopePoint*>(envelope->objectAtIndex(0)))
            first->setValue(tempo);
    m_recordingModel->updateTempoMap();
    // Must come after the tempo map is updated, since the conversion depends on the tempo. At two
    // beats per second, a loop from beat 8 to beat 16 becomes seconds 4 to 8.
    m_loopSeconds
        = { m_recordingModel->beatsToSeconds(m_loopBeats.start), m_recordingModel->beatsToSeconds(m_loopBeats.end) };

    m_recordingModel->setSnapping(m_song->snapping());
    m_recordingModel->setTimeSignature(m_song->timeSignature());
    m_recordingModel->setQuantization(m_song->quantization());
    m_recordingModel->setPixelsPerBeat(m_song->pixelsPerBeat());
    m_multiTakeView.setHorizontalZoom(m_song->pixelsPerBeat());
    updateSnapSettings();

    // Two sections share the recorded source later: this one is cut to the selected take for the
    // preview, while m_section in the pattern spans the whole recording. Both stay at zero length
    // without a source until there is something to show.
    m_previewSection = AudioSection::create();
    m_previewSection->makeOneshotWithDuration(0.0);
    m_previewSection->setMode(2);
    m_previewSequence = LoopSequence::create(m_recordingModel.get());
    m_previewSequence->addObject(m_previewSection.get());
    m_section = AudioSection::create();
    m_section->makeOneshotWithDuration(0.0);
    recordingPattern()->rowInstanceAtIndex(0)->insertObject(m_section.get(), 0);

    const LoopSongDocument* song = document();
    m_name = recordingwindow::sessionFileName(m_destinationFolder, song ? song->displayName() : "Untitled");
    m_zoomValue = multitake::zoomValueForPixelsPerBeat(m_recordingModel->pixelsPerBeat());
    updateTransportText();

    // The observers capture this object, so tearDown() clears them. The zoom observer listens to
    // the recording model alone; the other two accept any sender.
    auto& center = foundation::NotificationCenter::defaultCenter();
    m_observers.push_back(center.addObserver(
        LoopWritingDidFinish, {}, [this](const foundation::Notification&) { writingDidFinish(true); }));
    m_observers.push_back(center.addObserver(
        BasicTimesliceSelectionChangedNotification, {}, [this](const foundation::Notification& notification) {
            if (const auto* slice = notification.objectAs<BasicTimesliceSelection>())
                timesliceSelectionChanged(slice->range());
        }));
    m_observers.push_back(center.addObserver(BasicTimelineDidZoomHorizontalNotification, m_recordingModel.get(),
        [this](const foundation::Notification&) { didChangeHorizontalZoom(); }));
    m_view.refresh();
}

void MultiTakePresenter::tearDown()
{
    MAIN_THREAD;
    // Torn down already (or never set up): the song's loop and transport are not touched again.
    if (!m_recordingModel)
        return;
    // Comes first because stopping still uses the recording model, the sections and the takes,
    // which are released below.
    stopAll();
    if (m_writingWatchTimer) {
        m_writingWatchTimer->invalidate();
        m_writingWatchTimer = {};
    }
    // The configuration and the front end let go of the preview section and take before these are
    // released.
    if (Configuration* facade = configuration())
        facade->setPreviewAudioSection(nullptr);
    if (m_frontEnd) {
        m_frontEnd->forgetAudioSectionForPreview(m_previewSection.get());
        m_frontEnd->setPreviewTake(nullptr, false, 0.0);
    }
    RecordingWindowPresenter::tearDown();
    // setPreviewTake() has set the song's loop to the length of a single take; this puts back the
    // range the window opened with.
    m_song->setLoopRange(m_loopBeats);
    m_multiTakeView.clearTimelineSelection();

    if (m_recordingModel)
        m_recordingModel->setDocument(nullptr);
    m_recordingModel = nullptr;
    for (AudioSection* section : { m_section.get(), m_previewSection.get() })
        if (section)
            section->setAudioSource(nullptr);
    m_section = nullptr;
    m_previewSection = nullptr;
    m_previewSequence = nullptr;
    // A plain pointer into m_takes, cleared before the list gives up its takes.
    m_currentTake = nullptr;
    m_takes.clear();
    m_selectionTake = nullptr;
    m_tabledLoaded = false;

    // Offered as file URLs, as the single-take window offers its recording.
    for (const std::string& path : m_pathsToAddToProject) {
        // The notification is delivered later, when the queue is idle, so it carries its own
        // reference to the song. Coalescing is off so that several saved takes each get their own
        // notification.
        foundation::UserInfo info;
        info[kRecordingSectionStartKey] = double(float(m_startBeat));
        info[kRecordingModelKey] = foundation::Ref<LoopModel>(m_song);
        foundation::NotificationQueue::defaultQueue().enqueue(
            foundation::Notification(LoopRecordingAddAudioSourceNotification,
                LoopFileURL::create(zeltrix::CURL(path).getURLString()), std::move(info)),
            foundation::NotificationQueue::PostingStyle::WhenIdle, foundation::NotificationQueue::NoCoalescing);
    }
    m_pathsToAddToProject.clear();
    m_pathBeingWrittenToAdd.reset();
    m_observers.clear();
}

// Recording and playing

double MultiTakePresenter::loopLengthSeconds() const
{
    // Both ends are converted and then subtracted, so the result follows the tempo map. Needs the
    // recording model.
    return m_recordingModel->beatsToSeconds(m_loopBeats.end) - m_recordingModel->beatsToSeconds(m_loopBeats.start);
}

// Appends a take and makes it the current one. Its number is the list size plus one, and its range
// is that of the first pass; updateTake() moves later takes to their own place.
foundation::Ref<TakeInstance> MultiTakePresenter::createNewTake()
{
    // Without a loop range the recording is one take whose end is its length.
    const bool hasLoop = m_loopBeats.end - m_loopBeats.start > 0.0;
    foundation::Ref<TakeInstance> take
        = TakeInstance::initWithStart(0.0, hasLoop ? loopLengthSeconds() : kTakeTimeNotSet,
            hasLoop ? TakeInstance::kLoop : TakeInstance::kOneShot, long(m_takes.size() + 1));
    m_takes.push_back(take);
    m_currentTake = take.get();
    m_multiTakeView.reloadTakes();
    m_tabledLoaded = true;
    return take;
}

// Mirrors the choices of toggleRecordPlay(): stopping is possible while something runs, recording
// only before the first recording, and playing only with a current take and a recorded source.
bool MultiTakePresenter::recordPlayEnabled() const
{
    MAIN_THREAD;
    if (m_writingTake)
        return false;
    if (isRecording() || m_isPreviewing)
        return true;
    if (!m_hasRecorded)
        return canRecord();
    return m_currentTake && m_frontEnd && m_frontEnd->recordedSource();
}

// Returns whether recording or playing runs afterwards. Stopping is checked before m_writingTake,
// so a running recording or preview can be stopped in any case.
bool MultiTakePresenter::toggleRecordPlay()
{
    MAIN_THREAD;
    if (isRecording() || m_isPreviewing) {
        stopAll();
        return false;
    }
    if (m_writingTake)
        return false;
    if (!m_hasRecorded && m_takes.empty()) {
        record();
        return isRecording();
    }
    if (m_currentTake && m_frontEnd && m_frontEnd->recordedSource()) {
        play();
        return true;
    }
    return false;
}

void MultiTakePresenter::record()
{
    MAIN_THREAD;
    if (fileExistsAtCurrentDestinationPath()) {
        displayErrorDialog(recordingtexts::filled("Cannot Record. File exists at %@", currentDestinationPath()));
        m_view.refresh();
        return;
    }
    if (!canRecord())
        return;
    // A start that fails (its exception goes on to the action boundary) leaves no take, no timer
    // and no recording behind: the window can record again.
    foundation::ScopeFailure restore([this] {
        m_frontEnd->abandonRecording();
        invalidateTimers();
        dropTakes();
    });
    // The first take and its marker exist before the recording starts, because updateTake() does
    // nothing without a current take. Both failure paths below therefore have to remove them
    // again.
    foundation::Ref<TakeInstance> first = createNewTake();
    m_multiTakeView.createMarker(0.0, first->name());
    m_takeUpdateTimer = ui::Timer::scheduledTimer(kTakeUpdateInterval, true, [this](ui::Timer&) { updateTake(); });
    LoopSongDocument* song = document();
    // The song stands at its loop start while the timeline counts from 0, the start of the
    // recording.
    if (song)
        song->setPlayhead(m_loopBeats.start);
    m_multiTakeView.setPlayheadOffset(m_loopBeats.start);
    m_multiTakeView.setTimelinePlayhead(0.0);
    m_song->setLoopTransport(true);
    m_recordingModel->setLoopTransport(true);
    m_nameEditable = false;
    RecordingWindowPresenter::record();
    if (!isRecording()) {
        // The file could not be made (the route has said why): no take exists and nothing runs.
        invalidateTimers();
        dropTakes();
        m_view.refresh();
        return;
    }
    // Started only once the base class reports a running recording, so a failed start leaves no
    // transport to stop.
    startTransport();
    startMeasureTimer();
    m_view.refresh();
}

void MultiTakePresenter::play()
{
    m_song->setLoopTransport(true);
    m_recordingModel->setLoopTransport(true);
    // The start of the song's loop stays the same when setPreviewTake() changes its length, so
    // playing begins at the same beat for whichever take is selected.
    const double loopStart = m_song->loopRange().start;
    if (LoopSongDocument* song = document())
        song->setPlayhead(loopStart);
    if (Configuration* facade = configuration()) {
        facade->setPlayheadLocation(loopStart);
        facade->startPreviewWithTempo(m_recordingModel->tempo());
    }
    startTransport();
    // stopAll() relies on this flag to know that the configuration's preview has to be stopped.
    m_isPreviewing = true;
    startMeasureTimer();
    m_view.refresh();
}

void MultiTakePresenter::startTransport()
{
    m_multiTakeView.startTimelineTransport();
    if (LoopSongDocument* song = document())
        song->startTransport(nullptr);
}

void MultiTakePresenter::stopTransport()
{
    m_multiTakeView.stopTimelineTransport();
    if (LoopSongDocument* song = document())
        song->stopTransport(nullptr);
}

void MultiTakePresenter::startMeasureTimer()
{
    // A timer that already runs is kept; a second one would replace the reference and leave the
    // first ticking.
    if (!m_measureUpdateTimer)
        m_measureUpdateTimer
            = ui::Timer::scheduledTimer(kMeasureUpdateInterval, true, [this](ui::Timer&) { updateTransportText(); });
}

// Returns the window to the state before a recording: the markers go while the takes can still
// give their names, and the name that record() locked can be edited again.
void MultiTakePresenter::dropTakes()
{
    // Markers stand only for listed takes.
    for (const foundation::Ref<TakeInstance>& take : m_takes)
        m_multiTakeView.removeMarker(take->name());
    m_takes.clear();
    m_currentTake = nullptr;
    m_tabledLoaded = false;
    m_nameEditable = true;
    m_multiTakeView.reloadTakes();
}

// Can be called repeatedly, as each reference is emptied once its timer is stopped. The watch on
// the writing is left running, since a file may still be in progress.
void MultiTakePresenter::invalidateTimers()
{
    for (foundation::Ref<ui::Timer>* timer : { &m_takeUpdateTimer, &m_measureUpdateTimer })
        if (*timer) {
            (*timer)->invalidate();
            *timer = {};
        }
}

// Runs on every tick while recording and once more from stopAll(). It stretches the recorded
// section to the playhead and adds a take for each pass begun since the last call.
void MultiTakePresenter::updateTake()
{
    MAIN_THREAD;
    if (!m_currentTake || !m_recordingModel)
        return;
    const double length = loopLengthSeconds();
    const double playhead = m_multiTakeView.timelinePlayhead();
    m_section->setDurationSeconds(m_recordingModel->beatsToSeconds(playhead));
    LoopPattern* pattern = recordingPattern();
    // The section in the pattern has just changed its length, so the duration the pattern worked
    // out before no longer holds.
    pattern->invalidateAudibleDuration();
    // A late tick may find more than one pass begun.
    while (TakeInstance::newPassBegins(m_takes.size(), m_loopBeats.end - m_loopBeats.start, playhead)) {
        // Worked out before createNewTake() replaces the current take. With a loop of 4 seconds,
        // the take at 0 to 4 is followed by 4 to 8 and then 8 to 12.
        const SecondRange next { m_currentTake->start() + length, m_currentTake->end() + length };
        foundation::Ref<TakeInstance> take = createNewTake();
        take->setRange(next);
        if (playhead >= pattern->duration() - length)
            m_multiTakeView.adaptHorizontalScroller();
        m_multiTakeView.createMarker(next.start, take->name());
        // createNewTake() reloaded the list while the take still had the range of the first pass,
        // so it is reloaded with the final one.
        m_multiTakeView.reloadTakes();
    }
}

// Ends a recording, a preview or neither, which lets tearDown() call it in any state. After a
// recording it also makes the takes ready for preview and saving.
void MultiTakePresenter::stopAll()
{
    MAIN_THREAD;
    // Kept before the base class stops the recording, as isRecording() can no longer tell
    // afterwards.
    const bool wasRecording = isRecording();
    stopTransport();
    // The takes stand still while the recording goes to the disk.
    invalidateTimers();
    if (m_frontEnd)
        RecordingWindowPresenter::stop();
    if (wasRecording && !m_frontEnd->recordedSource() && !m_frontEnd->takeLeftUnfinished()) {
        // No frame arrived, so no file was made: the window records again.
        dropTakes();
    } else if (wasRecording) {
        // Set even if the take was left unfinished and there is no source. In that case saving
        // stays disabled and the record button has nothing to play.
        m_hasRecorded = true;
        if (AudioSource* source = m_frontEnd->recordedSource()) {
            // The timer is already stopped, so this call catches passes begun since its last tick.
            // Those that hold no audio are removed below.
            updateTake();
            m_section->setAudioSource(source);
            m_previewSection->setAudioSource(source);
            m_previewSection->setMode(0);
            if (Configuration* facade = configuration())
                facade->setPreviewAudioSection(m_previewSection.get());
            const double rate = source->formatInfo().mSampleRate;
            // The file decides the real length. 441000 frames at 44100 per second give 10 seconds,
            // so with a loop of 4 seconds the takes at 0, 4 and 8 stay and one at 12 goes. A rate
            // of zero gives length 0, which leaves only the first take.
            const double length = rate > 0.0 ? double(source->lengthInFrames()) / rate : 0.0;
            // The display runs ahead of the file by the input's latency: a pass it began that the
            // file never reached holds no audio and is no take.
            while (m_takes.size() > 1 && m_takes.back()->start() >= length) {
                // Markers stand only for listed takes.
                m_multiTakeView.removeMarker(m_takes.back()->name());
                m_takes.pop_back();
            }
            m_currentTake = m_takes.back().get();
            // The last pass is usually cut short, so its end moves to the end of the audio: 8 to
            // 12 becomes 8 to 10 in the example above.
            m_currentTake->setEnd(length);
            m_multiTakeView.reloadTakes();
            m_multiTakeView.redrawTimeline();
            m_multiTakeView.setUsePreviewPlayhead(true, m_loopBeats.end - m_loopBeats.start);
            m_saveButtonsEnabled = true;
            m_currentTake = m_takes.front().get();
            // Has an effect only because the preview section received its source above; without
            // one setPreviewTake() returns at once.
            setPreviewTake(m_currentTake);
            if (m_multiTakeView.selectedTakeRow() != std::optional<std::size_t>(0))
                m_multiTakeView.selectTakeRow(0);
        }
    }
    if (m_isPreviewing) {
        if (Configuration* facade = configuration())
            facade->stopPreview();
        m_isPreviewing = false;
    }
    invalidateTimers();
    updateTransportText();
    m_view.refresh();
}

// The space bar starts and stops; false tells the caller that the key was not used here.
bool MultiTakePresenter::processShortcutKey(char32_t key)
{
    MAIN_THREAD;
    if (key != U' ')
        return false;
    if (m_isPreviewing || isRecording())
        stopAll();
    else
        toggleRecordPlay();
    return true;
}

// Snapping, zoom and the time display

void MultiTakePresenter::snapOnChanged()
{
    MAIN_THREAD;
    // Flips the state of the recording model; the song, from which setup() copied the setting,
    // keeps its own.
    m_recordingModel->setSnapping(!m_recordingModel->snapping());
    m_view.refresh();
}

void MultiTakePresenter::snapToChanged(int tag)
{
    MAIN_THREAD;
    m_recordingModel->setQuantization(multitake::quantizationForSnapTag(tag));
    updateSnapSettings();
}

void MultiTakePresenter::updateSnapSettings() { m_view.refresh(); }

bool MultiTakePresenter::snapping() const { return m_recordingModel && m_recordingModel->snapping(); }

int MultiTakePresenter::snapTag() const
{
    MAIN_THREAD;
    return multitake::snapTagForQuantization(m_recordingModel ? m_recordingModel->quantization() : 0.0);
}

// Takes a position from 0 to 1, clamping anything outside, so 1.4 counts as 1. The way back, from
// the model's pixels per beat to the position, is didChangeHorizontalZoom().
void MultiTakePresenter::horizontalZoomChanged(double zoomValue)
{
    MAIN_THREAD;
    m_zoomValue = std::clamp(zoomValue, 0.0, 1.0);
    m_multiTakeView.setHorizontalZoom(multitake::pixelsPerBeatForZoomValue(m_zoomValue));
}

void MultiTakePresenter::didChangeHorizontalZoom()
{
    MAIN_THREAD;
    m_zoomValue = multitake::zoomValueForPixelsPerBeat(m_recordingModel->pixelsPerBeat());
    m_view.refresh();
}

std::string MultiTakePresenter::timeText() const { return m_timeText; }

void MultiTakePresenter::updateTransportText()
{
    MAIN_THREAD;
    // Nothing to convert with before setup() or after tearDown(); the last text stays.
    if (!m_recordingModel)
        return;
    m_timeText
        = m_recordingModel->secondsToString(m_recordingModel->beatsToSeconds(m_multiTakeView.timelinePlayhead()));
    m_view.refresh();
}

// The take list, the selection take and the preview

std::string MultiTakePresenter::takeNameAt(std::size_t row) const
{
    MAIN_THREAD;
    const TakeInstance* take = takeAt(row);
    return take ? take->name() : std::string();
}

// Compares identity rather than range, so the selection take is told apart from a numbered take
// that covers the same seconds.
std::optional<std::size_t> MultiTakePresenter::indexOfTake(const TakeInstance* take) const
{
    for (std::size_t i = 0; i < m_takes.size(); ++i)
        if (m_takes[i].get() == take)
            return i;
    return std::nullopt;
}

// Brings the preview in line with the selected row. Ignored while recording, when updateTake()
// decides which take is current.
void MultiTakePresenter::takeSelectionChanged()
{
    MAIN_THREAD;
    if (isRecording() || !m_tabledLoaded)
        return;
    const std::optional<std::size_t> row = m_multiTakeView.selectedTakeRow();
    if (!row || *row >= m_takes.size())
        return;
    // Holds the take itself because its row can change below. With the selection take in row 0 and
    // row 2 chosen, unlisting the former puts the chosen take in row 1.
    foundation::Ref<TakeInstance> take = m_takes[*row];
    if (take != m_selectionTake)
        enableSelectionTake(false);
    m_currentTake = take.get();
    setPreviewTake(m_currentTake);
    // Unlisting the selection take moved the rows up.
    const std::optional<std::size_t> index = indexOfTake(m_currentTake);
    if (index && m_multiTakeView.selectedTakeRow() != index)
        m_multiTakeView.selectTakeRow(*index);
    m_view.refresh();
}

// Selects the take under a timeline position and moves no playhead itself. A take includes its
// start but not its end: with passes of 8 beats, beat 8 belongs to the second. The first match
// wins, so a listed selection take comes before the numbered ones.
void MultiTakePresenter::setPlayhead(double beats)
{
    MAIN_THREAD;
    if (isRecording() || !m_recordingModel)
        return;
    for (std::size_t i = 0; i < m_takes.size(); ++i) {
        const double start = m_recordingModel->secondsToBeats(m_takes[i]->start());
        const double duration = m_recordingModel->secondsToBeats(m_takes[i]->duration());
        if (start <= beats && beats < start + duration) {
            if (m_takes[i].get() != m_currentTake)
                m_multiTakeView.selectTakeRow(i);
            return;
        }
    }
}

// Turns a range marked on the timeline into a take: an existing one if both ends are exactly equal
// in seconds, otherwise the selection take with that range.
void MultiTakePresenter::timesliceSelectionChanged(BeatRange range)
{
    MAIN_THREAD;
    if (isRecording() || !m_tabledLoaded || !m_recordingModel)
        return;
    const SecondRange seconds { m_recordingModel->beatsToSeconds(range.start),
        m_recordingModel->beatsToSeconds(range.end) };
    // The selection take is not a match of its own: it would unlist itself.
    TakeInstance* match = nullptr;
    for (const foundation::Ref<TakeInstance>& take : m_takes)
        if (take != m_selectionTake && take->start() == seconds.start && take->end() == seconds.end) {
            match = take.get();
            break;
        }
    if (!match) {
        // The first call makes sure the take exists and is listed. The second follows the new
        // range, because whether the song must be muted depends on its length.
        enableSelectionTake(true);
        m_selectionTake->setRange(seconds);
        enableSelectionTake(true);
        match = m_selectionTake.get();
    } else {
        enableSelectionTake(false);
    }
    const std::optional<std::size_t> index = indexOfTake(match);
    if (!index)
        return;
    // If the row is already selected, only its range may have changed, so the handler is called
    // directly to bring that range to the preview.
    if (m_multiTakeView.selectedTakeRow() != index)
        m_multiTakeView.selectTakeRow(*index);
    else
        takeSelectionChanged();
}

// Lists the selection take at the front or unlists it, and keeps the forced mute in step.
// Unlisting leaves the object in m_selectionTake, to be listed again later.
void MultiTakePresenter::enableSelectionTake(bool enable)
{
    const double loopSeconds = m_loopSeconds.end - m_loopSeconds.start;
    if (enable) {
        if (!m_selectionTake) {
            m_selectionTake = TakeInstance::initWithStart(0.0, loopSeconds, TakeInstance::kLoop, 1);
            m_selectionTake->setName(recordingtexts::text("Selection"));
        }
        if (m_takes.empty() || m_takes.front() != m_selectionTake) {
            m_takes.insert(m_takes.begin(), m_selectionTake);
            m_multiTakeView.reloadTakes();
        }
        // A selection longer than the loop would play over the song's next pass: the song is silenced.
        if (multitake::isLongerThanLoop(m_selectionTake->range(), loopSeconds)) {
            // False in this flag means the mute is already forced. Without the test, a second long
            // selection would save the forced mute as the user's own state, and
            // releaseForcedMute() could not bring that back.
            if (m_muteProjectEnabled) {
                m_savedMuteProjectState = isMuted();
                muteTimelineChanged(true);
                m_muteProjectEnabled = false;
            }
            m_view.refresh();
            return;
        }
    } else if (m_selectionTake) {
        // The current take must not go on pointing to an unlisted one; it stays null until the
        // caller chooses another.
        if (const auto listed = indexOfTake(m_selectionTake.get())) {
            if (m_currentTake == m_selectionTake.get())
                m_currentTake = nullptr;
            m_takes.erase(m_takes.begin() + std::ptrdiff_t(*listed));
            m_multiTakeView.reloadTakes();
        }
    }
    releaseForcedMute();
}

// Gives the song back the mute state saved when the mute was forced, and does nothing if none is
// in force.
void MultiTakePresenter::releaseForcedMute()
{
    if (m_muteProjectEnabled)
        return;
    m_muteProjectEnabled = true;
    muteTimelineChanged(m_savedMuteProjectState);
}

// Points the preview at one take, or at none if null. Does nothing until a recorded source exists.
// A running preview is restarted so that it plays the new range.
void MultiTakePresenter::setPreviewTake(TakeInstance* take)
{
    if (!m_previewSection || !m_previewSection->audioSource())
        return;
    Configuration* facade = configuration();
    if (facade)
        facade->setPreviewAudioSection(m_previewSection.get());
    if (!take) {
        m_frontEnd->setPreviewTake(nullptr, m_isPreviewing, 0.0);
        return;
    }
    const double startBeats = m_recordingModel->secondsToBeats(take->start());
    const double durationBeats = m_recordingModel->secondsToBeats(take->duration());
    m_previewSection->setDurationSeconds(take->duration());
    // The song loops exactly one take length; its range is set back when the window closes.
    const double loopStart = m_song->loopRange().start;
    // The start is kept and only the end moves, so repeated calls do not shift the loop. At two
    // beats per second, with the loop starting at beat 8, a take of 4 seconds gives 8 to 16 and
    // one of 2 seconds gives 8 to 12.
    m_song->setLoopRange({ loopStart, loopStart + durationBeats });
    // The transport rests while the playhead and the ranges change, and starts again at the end.
    if (m_isPreviewing)
        stopTransport();
    if (LoopSongDocument* song = document())
        song->setPlayhead(loopStart);
    m_frontEnd->setPreviewTake(take, m_isPreviewing, m_loopSeconds.start);
    m_multiTakeView.setDocumentLoopStart(m_loopBeats.start);
    // Negative, unlike in record(): a take starting at second 8, with two beats per second, gives
    // an offset of -16.
    m_multiTakeView.setPlayheadOffset(-startBeats);
    m_multiTakeView.setUsePreviewPlayhead(true, durationBeats);
    m_multiTakeView.selectRangeInSeconds(take->range());
    if (m_isPreviewing) {
        if (facade)
            facade->startPreviewWithTempo(m_recordingModel->tempo());
        startTransport();
    }
}

// Saving

void MultiTakePresenter::saveCurrentTake(std::int32_t saveMode)
{
    MAIN_THREAD;
    if (!m_currentTake || !saveEnabled())
        return;
    // Kept until the save panel ends, when savePanelDidEnd() derives the type of the take from it.
    m_saveMode = saveMode;
    std::optional<std::string> folder;
    foundation::UserDefaults& defaults = foundation::UserDefaults::standardUserDefaults();
    // The destination folder is proposed only the first time a take is saved; after that the panel
    // is given no folder.
    if (!defaults.objectForKey(kHaveUsedDestinationFolderKey)) {
        defaults.setObject(kHaveUsedDestinationFolderKey, foundation::PropertyList(std::string("YES")));
        folder = m_destinationFolder;
    }
    m_multiTakeView.runSavePanel(multitake::suggestedTakeFileName(m_name, m_currentTake->name()), folder);
}

void MultiTakePresenter::savePanelDidEnd(bool ok, const std::string& path, bool addToProject)
{
    MAIN_THREAD;
    // Checked again because the state may have changed since saveCurrentTake() opened the panel.
    if (!ok || !m_currentTake || m_writingTake || !m_frontEnd)
        return;
    foundation::Ref<TakeInstance> take(m_currentTake);
    // The chosen save mode sets the take's type just for the call to write(). Both the failure
    // path and the normal end put the previous type back.
    const std::uint8_t previousType = take->type();
    take->setType(m_saveMode == kSaveLoop ? TakeInstance::kLoop : TakeInstance::kOneShot);
    // Comes before write(), because writingDidFinish() ignores any end announced while
    // m_writingTake is false.
    setUIEnabledForSectionWrite(false);
    try {
        m_frontEnd->write(path, m_previewSection.get(), take.get(), m_song, m_recordingModel.get());
    } catch (const foundation::Exception& failure) {
        take->setType(previousType);
        setUIEnabledForSectionWrite(true);
        displayErrorDialog(path + ": " + failure.reason());
        return;
    }
    // A take file that fails announces no end: the window watches the writing end either way.
    if (!m_writingWatchTimer)
        m_writingWatchTimer
            = ui::Timer::scheduledTimer(RecordingManager::kWritingCheckSeconds, true, [this](ui::Timer&) {
                  // Reached when the writing is over but LoopWritingDidFinish has not ended the
                  // wait, so the file is not counted as written.
                  if (!m_frontEnd || !m_frontEnd->isWriting())
                      writingDidFinish(false);
              });
    // Offered once it is written: a take that failed leaves no file to offer.
    if (addToProject)
        m_pathBeingWrittenToAdd = path;
    take->setType(previousType);
}

// Ends the wait for a take file, whether the notification or the watch timer reports it. The first
// report clears m_writingTake, so a later one has no effect.
void MultiTakePresenter::writingDidFinish(bool written)
{
    MAIN_THREAD;
    if (!m_writingTake)
        return;
    // Only collected here; tearDown() makes the offer when the window closes.
    if (written && m_pathBeingWrittenToAdd)
        m_pathsToAddToProject.push_back(*m_pathBeingWrittenToAdd);
    m_pathBeingWrittenToAdd.reset();
    if (m_writingWatchTimer) {
        m_writingWatchTimer->invalidate();
        m_writingWatchTimer = {};
    }
    setUIEnabledForSectionWrite(true);
}

// A running preview is stopped before writing begins, and enabling the window again does not
// resume it.
void MultiTakePresenter::setUIEnabledForSectionWrite(bool enable)
{
    if (!enable && m_isPreviewing)
        specialStop();
    m_writingTake = !enable;
    m_view.refresh();
}

// Only a preview stops when the application goes to the background; a recording carries on.
void MultiTakePresenter::applicationWillResignActive()
{
    MAIN_THREAD;
    if (m_isPreviewing)
        stopAll();
}

// Sets up the current take for preview again, including the song's loop range and playhead. Left
// out while recording, as that would move the playhead of the running take.
void MultiTakePresenter::applicationWillBecomeActive()
{
    MAIN_THREAD;
    if (!isRecording() && m_currentTake)
        setPreviewTake(m_currentTake);
}
