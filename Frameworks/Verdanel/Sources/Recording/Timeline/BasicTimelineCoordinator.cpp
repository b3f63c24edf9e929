/*
 * Shows a moving playhead for one timeline and keeps its selection, markers, snapping and zoom in
 * step with the song. While the update timer runs, each tick reads the transport position through
 * playhead(), subtracts the offset and hands the result to setPlayhead(), which only scrolls and
 * redraws. Selection changes pass through setSelection() and releaseSelection(), which also relink
 * the responder chain. Songs are reached through the timeline, so most operations do nothing until
 * setTimeline() has been called.
 */
#include "Verdanel/Recording/Timeline/BasicTimelineCoordinator.h"

#include <cmath>

#include <QAbstractButton>
#include <QComboBox>

#include "Document/AudioSection.h"
#include "Document/LoopModel.h"
#include "Document/LoopPattern.h"
#include "Document/RowInstance.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/ParameterAssertion.h"
#include "Foundation/ThreadKind.h"
#include "Middleman/Configuration.h"
#include "Plinthe/Support/TimelineMarker.h"
#include "UI/Application/Application.h"
#include "UI/Events/KeyboardState.h"
#include "Verdanel/Recording/Timeline/BasicTimeline.h"
#include "Verdanel/Recording/Timeline/BasicTimelineConstants.h"
#include "Verdanel/Recording/Timeline/BasicTimelineMarkerProtocol.h"
#include "Verdanel/Recording/Timeline/BasicTimelineRecordingDelegate.h"
#include "Verdanel/Recording/Timeline/ConfigurationTimelineTransport.h"
#include "Verdanel/Recording/Timeline/Selection/BasicAudioSectionSelection.h"
#include "Verdanel/Recording/Timeline/Selection/BasicMarkerSelection.h"
#include "Verdanel/Recording/Timeline/Selection/BasicTimesliceSelection.h"
#include "Verdanel/Recording/Timeline/TimelineTransport.h"

using foundation::Ref;

namespace {

// Room the fitted section leaves at the right: the scroll extra and the line at the end.
constexpr float kFitMargin = 41.0f;

// Prefers a configuration that is itself a TimelineTransport. The second cast only tests the type:
// the adapter looks the facade up again by itself, so no pointer to it is kept here.
TimelineTransport* configurationOfApplication()
{
    ui::ApplicationDelegate* delegate = ui::Application::delegate();
    if (!delegate)
        return nullptr;
    if (auto* transport = dynamic_cast<TimelineTransport*>(delegate->configuration()))
        return transport;
    // The Middleman's facade is driven through its adapter.
    return dynamic_cast<Configuration*>(delegate->configuration())
        ? &ConfigurationTimelineTransport::applicationTransport()
        : nullptr;
}

} // namespace

// The lookup happens once, at construction. Without an application delegate at that moment the
// facade stays null and the coordinator only runs the display.
BasicTimelineCoordinator::BasicTimelineCoordinator()
    : m_configuration(configurationOfApplication())
{
}

BasicTimelineCoordinator::BasicTimelineCoordinator(TimelineTransport* configuration)
    : m_configuration(configuration)
{
}

BasicTimelineCoordinator::~BasicTimelineCoordinator()
{
    // The timer's callback holds a bare pointer to this object, so it must be stopped before the
    // members go.
    if (m_transportUpdateTimer)
        m_transportUpdateTimer->invalidate();
    m_selection = nullptr;
}

// Null without a timeline. Methods below rely on this: once they have a song from here or from
// recordingModel(), they use m_timeline without another check.
LoopModel* BasicTimelineCoordinator::model() const { return m_timeline ? m_timeline->model() : nullptr; }

// Null for an ordinary host as well as for a recording host that has no song at present.
LoopModel* BasicTimelineCoordinator::recordingModel() const
{
    auto* delegate = m_timeline ? dynamic_cast<BasicTimelineRecordingDelegate*>(m_timeline->delegate()) : nullptr;
    return delegate ? delegate->recordingModel() : nullptr;
}

// Asked afresh at each call, so a change of the timeline's delegate counts from the next start or
// stop.
bool BasicTimelineCoordinator::isRecordingHost() const
{
    return m_timeline && dynamic_cast<BasicTimelineRecordingDelegate*>(m_timeline->delegate());
}

void BasicTimelineCoordinator::startTransport(foundation::Object*)
{
    MAIN_THREAD;
    m_isPlaying = true;
    if (!isRecordingHost() && m_configuration)
        m_configuration->startTransport();
    // Starting again while the timer runs keeps that timer, although an ordinary host's facade is
    // still told to start.
    if (!m_transportUpdateTimer)
        startTransportUpdateTimer();
}

void BasicTimelineCoordinator::stopTransport(foundation::Object*)
{
    MAIN_THREAD;
    m_isPlaying = false;
    stopTransportUpdateTimer();
    if (!isRecordingHost() && m_configuration)
        m_configuration->stopTransport();
}

// With the preview on, the result counts from the start of the loop, not of the document: position
// 21, loop start 16 and length 4 give fmod(5, 4) = 1. A zero or non-finite length leaves the
// position unfolded.
double BasicTimelineCoordinator::playhead()
{
    double position = m_configuration ? m_configuration->getPlayheadLocation() : 0.0;
    // A loop of no length has nothing to fold into.
    if (m_usePreviewPlayhead && m_loopDurationBeats != 0.0 && std::isfinite(m_loopDurationBeats))
        position = std::fmod(position - m_documentLoopStart, m_loopDurationBeats);
    return position;
}

// Callers may use this for any jump of the display, playing or not. The beat is taken as given:
// the playhead offset is subtracted by the timer's service method, not here.
void BasicTimelineCoordinator::setPlayhead(double beats)
{
    MAIN_THREAD;
    m_playhead = beats;
    // Caps Lock suspends following without changing m_followPlayhead, so scrolling resumes at the
    // first update after it is switched off.
    const bool capsLock = (ui::KeyboardState::currentEventModifierFlags() & ui::Event::kAlphaShiftKeyMask) != 0;
    if (m_timeline && m_followPlayhead && !capsLock)
        m_timeline->scrollBeatsIntoView(beats);
    if (m_timeline)
        m_timeline->setPlayhead(beats);
}

void BasicTimelineCoordinator::startTransportUpdateTimer()
{
    // Called directly, this replaces a running timer. Without the invalidation the old one would
    // go on calling the service method beside the new one.
    if (m_transportUpdateTimer)
        m_transportUpdateTimer->invalidate();
    // The callback captures this without holding a reference, which is why both the destructor and
    // stopTransportUpdateTimer() invalidate the timer.
    m_transportUpdateTimer = ui::Timer::scheduledTimer(static_cast<double>(kBasicTransportUpdateTimerRate), true,
        [this](ui::Timer& timer) { serviceTransportUpdateTimer(timer); });
}

// Also clears the playing flag, so calling this alone makes isPlaying() false while the facade is
// told nothing.
void BasicTimelineCoordinator::stopTransportUpdateTimer()
{
    if (m_transportUpdateTimer)
        m_transportUpdateTimer->invalidate();
    m_transportUpdateTimer = nullptr;
    m_isPlaying = false;
}

void BasicTimelineCoordinator::serviceTransportUpdateTimer(ui::Timer&)
{
    MAIN_THREAD;
    // The offset applies after any preview folding: a folded position of 1 with an offset of -16
    // is shown at beat 17.
    setPlayhead(playhead() - m_playheadOffset);
}

// The loop length matters only while the flag is set, and the loop's start is set separately
// through setDocumentLoopStart().
void BasicTimelineCoordinator::setUsePreviewPlayhead(bool flag, double loopDurationBeats)
{
    m_usePreviewPlayhead = flag;
    m_loopDurationBeats = loopDurationBeats;
}

std::uint8_t BasicTimelineCoordinator::selectionType() const
{
    return m_selection ? m_selection->selectionType() : kNoBasicSelection;
}

// The type value alone justifies the static cast, here and in the two methods below. A selection
// class must therefore report a type that matches its real class.
BasicTimesliceSelection* BasicTimelineCoordinator::timesliceSelection() const
{
    return selectionType() == kTimesliceBasicSelection ? static_cast<BasicTimesliceSelection*>(m_selection.get())
                                                       : nullptr;
}

BasicAudioSectionSelection* BasicTimelineCoordinator::audioSectionSelection() const
{
    return selectionType() == kAudioSectionBasicSelection ? static_cast<BasicAudioSectionSelection*>(m_selection.get())
                                                          : nullptr;
}

BasicMarkerSelection* BasicTimelineCoordinator::markerSelection() const
{
    // Seconds and beats markers share one selection class, so both types lead to the same cast.
    const std::uint8_t type = selectionType();
    return type == kSecondsBasicMarkerSelection || type == kBeatsBasicMarkerSelection
        ? static_cast<BasicMarkerSelection*>(m_selection.get())
        : nullptr;
}

// Needs a selection: both callers check for one first.
void BasicTimelineCoordinator::releaseSelection()
{
    // Moved out before anything else, so that code reached from deselectAll() already finds no
    // current selection, while the local reference keeps the old object alive until it is
    // unlinked.
    Ref<BasicLoopSelection> old = std::move(m_selection);
    old->deselectAll();
    // Closes the gap in the chain: coordinator, selection, rest becomes coordinator, rest. The old
    // selection's own link is read before it is cleared.
    setNextResponder(old->nextResponder());
    old->setNextResponder(nullptr);
}

void BasicTimelineCoordinator::setSelection(BasicLoopSelection* selection, bool sendNotification)
{
    // Setting the current selection again neither empties it nor posts anything. Without this test
    // it would be deselected and then put back empty.
    if (selection == m_selection.get())
        return;
    if (m_selection)
        releaseSelection();
    m_selection = selection;
    if (selection) {
        // The selection must take over the coordinator's next responder before the coordinator
        // points to the selection. In the reverse order the selection would become its own next
        // responder and the rest of the chain would be lost.
        selection->setNextResponder(nextResponder());
        setNextResponder(selection);
    }
    // Posted last, so observers find the new selection and the finished chain. Clearing with null
    // posts too, unlike deselectAll().
    if (sendNotification)
        foundation::NotificationCenter::defaultCenter().post(LoopTimelineSelectionDidChange);
}

void BasicTimelineCoordinator::deselectAll()
{
    if (m_selection)
        releaseSelection();
}

// Makes a time slice on the song's first row and does nothing when there is no such row. The
// seconds are converted through the song, because slices are kept in beats.
void BasicTimelineCoordinator::selectRangeInSeconds(SecondRange range)
{
    LoopModel* song = model();
    LoopPattern* main = song ? song->mainSequence() : nullptr;
    RowInstance* rowInstance = main ? main->rowInstanceAtIndex(0) : nullptr;
    if (!rowInstance)
        return;
    const double start = song->secondsToBeats(range.start);
    const double end = song->secondsToBeats(range.end);
    Ref<BasicTimesliceSelection> slice(new BasicTimesliceSelection(rowInstance, start));
    slice->setRangeFrom(start, end);
    // No change notification is sent for this selection; the playhead is shown at the start of the
    // range instead.
    setSelection(slice.get(), false);
    setPlayhead(start);
}

// Returns 0 to 0 both when no time slice is selected and when there is no song, so callers can't
// tell these cases from an empty slice at the start.
SecondRange BasicTimelineCoordinator::selectionRangeInSeconds() const
{
    BasicTimesliceSelection* slice = timesliceSelection();
    if (!slice)
        return SecondRange { 0.0, 0.0 };
    LoopModel* song = recordingModel();
    // The recording song converts the beats when there is one; the timeline's own song is the
    // fallback for an ordinary host.
    if (!song)
        song = model();
    if (!song)
        return SecondRange { 0.0, 0.0 };
    return SecondRange { song->beatsToSeconds(slice->position()), song->beatsToSeconds(slice->endPosition()) };
}

// Gives the front of the selection's marker list. A selection of beats markers counts as none
// here, although markerSelection() would return it.
TimelineMarker* BasicTimelineCoordinator::firstSelectedSecondsMarker() const
{
    if (selectionType() != kSecondsBasicMarkerSelection)
        return nullptr;
    BasicMarkerSelection* selection = markerSelection();
    return selection->isEmpty() ? nullptr : selection->markers().front().get();
}

Ref<TimelineMarker> BasicTimelineCoordinator::createMarkerAtPosition(double beats)
{
    LoopModel* song = model();
    if (!song)
        return nullptr;
    auto* protocol = dynamic_cast<BasicTimelineMarkerProtocol*>(m_timeline->delegate());
    // The delegate is asked before a marker exists, so a refusal leaves the song untouched.
    // Without the protocol, creation is always allowed.
    if (protocol && !protocol->shouldCreateMarker())
        return nullptr;
    Ref<TimelineMarker> marker = TimelineMarker::create(beats, kBasicBeatsMarkerUnit, "");
    marker->setDisplayType(kBasicBlueMarkerDisplayType);
    song->addMarker(marker.get());
    if (protocol)
        protocol->didCreateMarker(marker.get());
    m_timeline->setNeedsDisplay();
    // The delegate may have taken another marker for it (one already at that place).
    return song->isMarkerInModel(marker.get()) ? marker : nullptr;
}

// Works only for a recording host with a song. The marker protocol is not consulted here.
void BasicTimelineCoordinator::createNewMarkerAt(double seconds, const std::string& title)
{
    LoopModel* song = recordingModel();
    if (!song)
        return;
    Ref<TimelineMarker> marker = TimelineMarker::create(seconds, kBasicSecondsMarkerUnit, title);
    song->addMarker(marker.get());
    m_timeline->setNeedsDisplay();
}

void BasicTimelineCoordinator::removeMarker(TimelineMarker*) { }

// Finds the nearest marker strictly before the beat by looking at them all, so their order in the
// song doesn't matter. With markers at 0, 4 and 8, beat 8 gives the one at 4, and beat 4 gives
// null because a marker at 0 is passed over.
TimelineMarker* BasicTimelineCoordinator::markerBeforePosition(double beats) const
{
    LoopModel* song = model();
    if (!song)
        return nullptr;
    TimelineMarker* found = nullptr;
    double foundPosition = 0.0;
    for (std::uint32_t index = song->numberOfMarkers(); index-- > 0;) {
        TimelineMarker* marker = song->markerAtIndex(index);
        FOUNDATION_REQUIRE(marker);
        const double position = song->markerPositionInBeats(marker);
        // The test is strict and the walk runs from the end, so of several markers at one position
        // the one with the highest index wins.
        if (position > 0.0 && position < beats && (!found || position > foundPosition)) {
            found = marker;
            foundPosition = position;
        }
    }
    return found;
}

// The mirror of markerBeforePosition(). The bound starts at the song's duration and shrinks to
// each better match, so markers at or past the end are not found. Of several at one position the
// lowest index wins.
TimelineMarker* BasicTimelineCoordinator::markerAfterPosition(double beats) const
{
    LoopModel* song = model();
    if (!song)
        return nullptr;
    TimelineMarker* found = nullptr;
    double bound = song->duration();
    for (std::uint32_t index = 0; index < song->numberOfMarkers(); ++index) {
        TimelineMarker* marker = song->markerAtIndex(index);
        FOUNDATION_REQUIRE(marker);
        const double position = song->markerPositionInBeats(marker);
        if (beats < position && position < bound) {
            found = marker;
            bound = position;
        }
    }
    return found;
}

void BasicTimelineCoordinator::selectMarkerBeforePosition(double beats, bool byExtendingSelection)
{
    if (TimelineMarker* marker = markerBeforePosition(beats))
        selectMarker(marker, byExtendingSelection);
}

void BasicTimelineCoordinator::selectMarkerAfterPosition(double beats, bool byExtendingSelection)
{
    if (TimelineMarker* marker = markerAfterPosition(beats))
        selectMarker(marker, byExtendingSelection);
}

// Requires both a marker and a song. Extending works only on an existing marker selection; with
// another kind, or none, the marker starts a new selection and the change is posted.
void BasicTimelineCoordinator::selectMarker(TimelineMarker* marker, bool byExtendingSelection)
{
    FOUNDATION_REQUIRE(marker);
    LoopModel* song = model();
    FOUNDATION_REQUIRE_DESCRIBED(song, "m_model");
    if (BasicMarkerSelection* selection = markerSelection(); selection && byExtendingSelection) {
        selection->includeMarker(marker);
    } else {
        deselectAll();
        Ref<BasicMarkerSelection> created(new BasicMarkerSelection(song, marker));
        setSelection(created.get(), true);
        FOUNDATION_REQUIRE_DESCRIBED(markerSelection() == created.get(), "selection");
    }
    const double position = song->markerPositionInBeats(marker);
    const double left = m_timeline->leftPosition();
    const double right = m_timeline->rightPosition();
    // Scrolls only when the marker is out of view, and then centres it. With beats 10 to 30
    // visible, a marker at 50 sets the left edge to 50 - 20 * 0.5 = 40.
    if (position < left || position > right)
        m_timeline->setHorizontalScrollPosition(position - (right - left) * 0.5);
    m_timeline->setNeedsDisplay();
}

// Looks at the first row alone; objects on other rows don't count.
bool BasicTimelineCoordinator::modelContainsASection() const
{
    LoopModel* song = model();
    LoopPattern* main = song ? song->mainSequence() : nullptr;
    RowInstance* first = main ? main->rowInstanceAtIndex(0) : nullptr;
    return first && first->numberOfObjects() > 0;
}

void BasicTimelineCoordinator::horizontalZoomIn(foundation::Object* sender)
{
    if (m_timeline)
        m_timeline->horizontalZoomIn(sender);
}

void BasicTimelineCoordinator::horizontalZoomOut(foundation::Object* sender)
{
    if (m_timeline)
        m_timeline->horizontalZoomOut(sender);
}

void BasicTimelineCoordinator::toggleSnapping(foundation::Object*)
{
    LoopModel* song = model();
    if (!song)
        return;
    song->setSnapping(!song->snapping());
    // The button is set from what the song now reports, so the two agree even when toggling came
    // from elsewhere than the button.
    if (m_snapOnButton)
        m_snapOnButton->setChecked(song->snapping());
}

void BasicTimelineCoordinator::changeSnappingTo(foundation::Object*)
{
    LoopModel* song = model();
    // An index below 0 means that the pop-up has no current item, and the grid is left as it was.
    if (!song || !m_snapToPopup || m_snapToPopup->currentIndex() < 0)
        return;
    const int tag = m_snapToPopup->currentData().toInt();
    // The tag divides the beat: 4 gives steps of 0.25 beats. Tag 0 is handled apart because it
    // would divide by zero.
    song->setQuantization(tag == 0 ? 0.0 : 1.0 / static_cast<float>(tag));
}

void BasicTimelineCoordinator::zoomToFitSection(AudioSection* section)
{
    if (!section || !m_timeline)
        return;
    const double duration = section->duration();
    // A section of no length (or an unknown one) has no zoom that fits it.
    if (!(duration > 0.0) || !std::isfinite(duration))
        return;
    // A width of 841 and a section of 16 beats give (841 - 41) / 16 = 50 pixels per beat.
    const float zoom = static_cast<float>(static_cast<float>(m_timeline->bounds().width - kFitMargin) / duration);
    // The limit first: the zoom is never set below the limit in force.
    m_timeline->setMaxPixelsPerBeat(zoom);
    m_timeline->setHorizontalZoom(zoom);
    m_timeline->adaptHorizontalScroller();
    m_timeline->setNeedsDisplay();
}

// These names must match the branches of performAction(): one listed only here would be accepted
// and then do nothing.
bool BasicTimelineCoordinator::respondsToAction(std::string_view action) const
{
    return action == "startTransport:" || action == "stopTransport:" || action == "horizontalZoomIn:"
        || action == "horizontalZoomOut:" || action == "toggleSnapping:" || action == "changeSnappingTo:";
}

void BasicTimelineCoordinator::performAction(std::string_view action, foundation::Object* sender)
{
    if (action == "startTransport:")
        startTransport(sender);
    else if (action == "stopTransport:")
        stopTransport(sender);
    else if (action == "horizontalZoomIn:")
        horizontalZoomIn(sender);
    else if (action == "horizontalZoomOut:")
        horizontalZoomOut(sender);
    else if (action == "toggleSnapping:")
        toggleSnapping(sender);
    else if (action == "changeSnappingTo:")
        changeSnappingTo(sender);
}
