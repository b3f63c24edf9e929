// BasicTimeline: mouse routing to the rows, the drag loop they run, the keys, and the marker
// actions (delete, nudge, select all, next and previous) with their menu validation.
#include <vector>

#include "Document/LoopModel.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/ParameterAssertion.h"
#include "Plinthe/Support/TimelineMarker.h"
#include "Verdanel/Recording/Timeline/BasicTimeline.h"
#include "Verdanel/Recording/Timeline/BasicTimelineConstants.h"
#include "Verdanel/Recording/Timeline/BasicTimelineCoordinator.h"
#include "Verdanel/Recording/Timeline/BasicTimelineMarkerProtocol.h"
#include "Verdanel/Recording/Timeline/Rows/BasicTimelineRow.h"
#include "Verdanel/Recording/Timeline/Selection/BasicMarkerSelection.h"
#include "Verdanel/Recording/Timeline/TimelinePreferences.h"

using foundation::Ref;

namespace {

// Turns mouse, key and menu input into calls on rows, markers and zoom. A press goes to the row
// under the pointer, or to the background, and trackMouse runs a drag by calling the given step
// for new events and while the view autoscrolls. Arrow keys reach the same zoom and nudge methods
// that performAction finds by name; respondsToAction tests the same names, so a new action needs
// an entry in both. Marker edits take the coordinator's current selection and work on a copy of
// its list, since removing or moving markers can change the selection meanwhile.
constexpr std::string_view kSelectAll = "selectAll:";
constexpr std::string_view kSelectNextMarker = "selectNextMarker:";
constexpr std::string_view kSelectPreviousMarker = "selectPreviousMarker:";
constexpr std::string_view kNudgeLeft = "nudgeSelectedMarkersLeft:";
constexpr std::string_view kNudgeRight = "nudgeSelectedMarkersRight:";
constexpr std::string_view kZoomIn = "horizontalZoomIn:";
constexpr std::string_view kZoomOut = "horizontalZoomOut:";
constexpr std::string_view kVerticalZoomIn = "verticalZoomIn:";
constexpr std::string_view kVerticalZoomOut = "verticalZoomOut:";

} // namespace

void BasicTimeline::mouseDown(const Ref<ui::Event>& event)
{
    m_clickedPoint = pointFromEvent(*event);
    // Becomes null when the press misses the rows, so no earlier row lingers as the clicked one.
    m_clickedRow = pointToRow(m_clickedPoint);
    // The temporary Ref holds the row until its handler returns, even if the handler takes it out
    // of m_rows.
    if (m_clickedRow)
        Ref<BasicTimelineRow>(m_clickedRow)->mouseDown(event);
    else
        mouseDownInBackground(event);
}

// The release goes to the row now under the pointer, which need not be the one that was pressed.
// Outside the rows nothing is called and m_clickedRow keeps its value.
void BasicTimeline::mouseUp(const Ref<ui::Event>& event)
{
    m_clickedPoint = pointFromEvent(*event);
    if (BasicTimelineRow* row = pointToRow(m_clickedPoint)) {
        m_clickedRow = row;
        Ref<BasicTimelineRow>(row)->mouseUp(event);
    }
}

void BasicTimeline::mouseDownInBackground(const Ref<ui::Event>&) { }

// Both callbacks may be empty. The closures copy them but hold a bare this, so the timeline has to
// outlive the tracking.
void BasicTimeline::trackMouse(const Ref<ui::Event>& event, TrackingStep step, std::function<void()> finish)
{
    FOUNDATION_REQUIRE_DESCRIBED(event, "theEvent");
    const double rate = TimelinePreferences::autoScrollRate();
    // Raised before the loop starts and lowered in the closing callback; the two calls must stay
    // paired or the coordinator would go on believing a drag is running.
    if (m_coordinator)
        m_coordinator->setIsTrackingMouse(true);
    ui::View::trackMouse(
        event, rate,
        [this, step](const Ref<ui::Event>& current, bool isNewEvent) {
            if (!ui::pointInRect(pointFromEvent(*current), visibleRect())) {
                const double left = m_leftPosition;
                autoscroll(*current);
                // Measured from the real change of the left edge, because scrolling is snapped and
                // clamped: at the end of the content the edge stays put and this is 0, however far
                // out the pointer is.
                m_autoScrolledBeats = m_leftPosition - left;
            } else {
                m_autoScrolledBeats = 0.0;
            }
            // A repeated event with the pointer at rest needs a step only if the view moved
            // beneath it, as the same point then means another beat.
            if (m_autoScrolledBeats != 0.0 || isNewEvent) {
                if (step)
                    step(current);
                displayIfNeeded();
            }
        },
        [this, finish] {
            // Cleared before finish runs, so finish already finds the coordinator out of tracking.
            if (m_coordinator)
                m_coordinator->setIsTrackingMouse(false);
            if (finish)
                finish();
        });
}

// True marks the key as handled, even if the action found nothing to change; other keys go on to
// the base view.
bool BasicTimeline::keyDown(const ui::Event& event)
{
    switch (event.firstCharacter()) {
    case ui::Event::kUpArrowFunctionKey:
        horizontalZoomIn(this);
        return true;
    case ui::Event::kDownArrowFunctionKey:
        horizontalZoomOut(this);
        return true;
    case ui::Event::kLeftArrowFunctionKey:
        nudgeSelectedMarkersLeft(this);
        return true;
    case ui::Event::kRightArrowFunctionKey:
        nudgeSelectedMarkersRight(this);
        return true;
    case ui::Event::kBackspaceCharacter:
    case ui::Event::kDeleteCharacter:
    case ui::Event::kDeleteFunctionKey:
        deleteSelectedMarkers();
        return true;
    default:
        return ui::View::keyDown(event);
    }
}

void BasicTimeline::deleteSelectedMarkers()
{
    BasicMarkerSelection* selection = m_coordinator ? m_coordinator->markerSelection() : nullptr;
    if (!selection || selection->isEmpty() || !m_model)
        return;
    // The coordinator's pointer is borrowed; this reference keeps the selection valid while
    // removals and the delegate's callbacks run.
    Ref<BasicMarkerSelection> keepSelection(selection);
    // Kept alive until the deletion is over, whatever the song and selection drop.
    const std::vector<Ref<TimelineMarker>> markers = selection->markers();
    // Read before the loop, since removing markers shifts the indices. The front element exists
    // because an empty selection has already returned.
    const std::uint32_t first = m_model->indexOfMarker(markers.front().get());
    // Null when the delegate is absent or does not implement the protocol; the deletion then goes
    // on without reporting.
    auto* protocol = dynamic_cast<BasicTimelineMarkerProtocol*>(m_delegate);
    for (const Ref<TimelineMarker>& marker : markers) {
        // A marker that has already left the model is still dropped from the selection and
        // reported.
        if (m_model->isMarkerInModel(marker.get()))
            m_model->removeMarker(marker.get());
        selection->excludeMarker(marker.get());
        if (protocol)
            protocol->didRemoveMarker(marker.get());
    }
    // The one before the first deleted; after deleting the song's first or second marker, the
    // one now second.
    const std::uint32_t next = first > 1 ? first - 1 : 1;
    // With first at 4 the marker at index 3 is selected. If index 1 is wanted but fewer than two
    // markers remain, nothing is selected.
    if (next < m_model->numberOfMarkers())
        m_coordinator->selectMarker(m_model->markerAtIndex(next), false);
    setNeedsDisplay();
}

// The sign of step picks the limit to test. Each marker is tested alone, so one held at an edge
// stays while the others move, and their spacing changes.
void BasicTimeline::nudgeSelectedMarkers(double step)
{
    BasicMarkerSelection* selection = m_coordinator ? m_coordinator->markerSelection() : nullptr;
    if (!selection || !m_model)
        return;
    const std::vector<Ref<TimelineMarker>> markers = selection->markers();
    for (const Ref<TimelineMarker>& marker : markers) {
        const double position = marker->position() + step;
        // Both limits are exclusive: a move that would land exactly on 0 or on the duration is
        // skipped, not shortened.
        const bool moves = step < 0.0 ? position > 0.0 : position < m_model->duration();
        if (!moves)
            continue;
        marker->setPosition(position);
        // Sent after the position is set, once per moved marker, so observers read the new value.
        foundation::NotificationCenter::defaultCenter().post(BasicMarkerDidChangeNotification, m_model,
            foundation::UserInfo { { BasicMarkerDidChangeMarkerKey, marker } });
    }
}

// One screen pixel at the current zoom: at 50 pixels per beat the step is 0.02, and zooming in
// makes it finer.
void BasicTimeline::nudgeSelectedMarkersLeft(foundation::Object*) { nudgeSelectedMarkers(-pixelsToDuration(1.0f)); }

void BasicTimeline::nudgeSelectedMarkersRight(foundation::Object*) { nudgeSelectedMarkers(pixelsToDuration(1.0f)); }

void BasicTimeline::selectAll(foundation::Object*)
{
    if (!m_model || !m_coordinator)
        return;
    Ref<BasicMarkerSelection> selection(new BasicMarkerSelection(m_model, kBeatsBasicMarkerSelection));
    FOUNDATION_REQUIRE(selection);
    m_coordinator->deselectAll();
    // Filled before it is handed over, so the coordinator receives a complete selection.
    selection->selectAll();
    m_coordinator->setSelection(selection.get());
    setNeedsDisplay();
}

void BasicTimeline::selectNextMarker(foundation::Object*)
{
    if (!m_coordinator || !m_model)
        return;
    double position = 0.0;
    BasicMarkerSelection* selection = m_coordinator->markerSelection();
    // The search starts from the last marker in the selection's list, so a multiple selection is
    // left behind as a whole; selectPreviousMarker starts from the first. With nothing selected it
    // starts from 0.0.
    if (selection && !selection->isEmpty())
        position = m_model->markerPositionInBeats(selection->markers().back().get());
    m_coordinator->selectMarkerAfterPosition(position, false);
}

void BasicTimeline::selectPreviousMarker(foundation::Object*)
{
    if (!m_coordinator || !m_model)
        return;
    double position = 0.0;
    BasicMarkerSelection* selection = m_coordinator->markerSelection();
    if (selection && !selection->isEmpty())
        position = m_model->markerPositionInBeats(selection->markers().front().get());
    m_coordinator->selectMarkerBeforePosition(position, false);
}

bool BasicTimeline::validateMenuItem(const ui::MenuItem& item)
{
    const std::string_view action = item.action();
    BasicMarkerSelection* selection = m_coordinator ? m_coordinator->markerSelection() : nullptr;
    if (action == kNudgeLeft || action == kNudgeRight)
        return !(selection && selection->isEmpty());
    if (action == kSelectNextMarker || action == kSelectPreviousMarker) {
        if (!isFirstResponder() || !m_model)
            return false;
        if (!selection || selection->isEmpty())
            return m_model->numberOfMarkers() > 1;
        // A selection can only have come from the coordinator, so m_coordinator needs no null test
        // from here on.
        const double position = selection->markers().front()->position();
        return action == kSelectNextMarker ? m_coordinator->markerAfterPosition(position) != nullptr
                                           : m_coordinator->markerBeforePosition(position) != nullptr;
    }
    return false;
}

bool BasicTimeline::respondsToAction(std::string_view action) const
{
    return action == kSelectAll || action == kSelectNextMarker || action == kSelectPreviousMarker
        || action == kNudgeLeft || action == kNudgeRight || action == kZoomIn || action == kZoomOut
        || action == kVerticalZoomIn || action == kVerticalZoomOut;
}

// A name outside this list is ignored without any report.
void BasicTimeline::performAction(std::string_view action, foundation::Object* sender)
{
    if (action == kSelectAll)
        selectAll(sender);
    else if (action == kSelectNextMarker)
        selectNextMarker(sender);
    else if (action == kSelectPreviousMarker)
        selectPreviousMarker(sender);
    else if (action == kNudgeLeft)
        nudgeSelectedMarkersLeft(sender);
    else if (action == kNudgeRight)
        nudgeSelectedMarkersRight(sender);
    else if (action == kZoomIn)
        horizontalZoomIn(sender);
    else if (action == kZoomOut)
        horizontalZoomOut(sender);
    else if (action == kVerticalZoomIn)
        verticalZoomIn(sender);
    else if (action == kVerticalZoomOut)
        verticalZoomOut(sender);
}
