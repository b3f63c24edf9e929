// BasicMarkersRow: a click makes a marker, a press selects markers and drags them, and
// dragging them out of the row removes them until they come back.
#include <algorithm>
#include <utility>

#include "Document/LoopModel.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/ParameterAssertion.h"
#include "Plinthe/Support/TimelineMarker.h"
#include "Verdanel/Recording/Timeline/BasicTimelineConstants.h"
#include "Verdanel/Recording/Timeline/BasicTimelineMarkerProtocol.h"
#include "Verdanel/Recording/Timeline/Rows/BasicMarkersRow.h"
#include "Verdanel/Recording/Timeline/Rows/TimelineRowHost.h"
#include "Verdanel/Recording/Timeline/Selection/BasicMarkerSelection.h"

using foundation::Ref;

// Clears what the last press left behind before choosing a path. Without a marker selection,
// coordinator or model the press counts as one on the background; the marker methods below use
// both pointers unchecked and rely on that.
void BasicMarkersRow::mouseDown(const Ref<ui::Event>& event)
{
    TimelineRowHost& t = *m_timelineView;
    TimelineMarker* marker = markerForPoint(t.clickedPoint());
    m_clickedMarker = nullptr;
    m_pressMadeMarker = false;
    if (!t.hasMarkerSelection() || !m_coordinator || !m_model) {
        mouseDownInBackground(event);
        return;
    }
    if (marker) {
        mouseDownInMarker(event, marker);
        return;
    }
    // A single click before the song's end makes a marker there, selected and held at once.
    const double beat = t.positionFromEvent(*event);
    if (event->clickCount() == 1 && beat < m_model->duration())
        if (const Ref<TimelineMarker> created = m_coordinator->createMarkerAtPosition(beat)) {
            // Set before the marker is pressed, since the drag that begins there reads the flag
            // when it finishes.
            m_pressMadeMarker = true;
            mouseDownInMarker(event, created.get());
        }
}

void BasicMarkersRow::mouseDownInBackground(const Ref<ui::Event>& event)
{
    TimelineRowHost& t = *m_timelineView;
    if (m_coordinator)
        m_coordinator->deselectAll();
    t.setPlayhead(t.quantizeTime(t.positionFromEvent(*event)));
}

void BasicMarkersRow::mouseDownInMarker(const Ref<ui::Event>& event, TimelineMarker* marker)
{
    FOUNDATION_REQUIRE(marker);
    TimelineRowHost& t = *m_timelineView;
    m_clickedMarker = marker;
    // The marker at the song's start stays where it is.
    if (m_model->markerPositionInBeats(marker) == 0.0)
        return;
    // With A and B selected, a toggling press on A leaves B selected, and the check further down
    // then starts no drag. A toggle with no marker selection at all goes to the last branch and
    // selects just this marker.
    const bool toggles = event->hasModifier(ui::Event::kShiftKeyMask | ui::Event::kCommandKeyMask);
    BasicMarkerSelection* selection = m_coordinator->markerSelection();
    if (isMarkerSelected(marker) && !toggles) {
        // A press on a selected marker keeps the selection, to drag all of it.
    } else if (toggles && selection) {
        if (selection->appliesToMarker(marker))
            selection->excludeMarker(marker);
        else
            selection->includeMarker(marker);
    } else {
        m_coordinator->deselectAll();
        m_coordinator->setSelection(Ref<BasicMarkerSelection>(new BasicMarkerSelection(m_model, marker)).get());
        FOUNDATION_REQUIRE_DESCRIBED(m_coordinator->markerSelection(), "selection");
    }
    t.redraw();
    if (!isMarkerSelected(marker) || !marker->URL().empty())
        return;

    m_markerClickPoint = t.pointFromEvent(*event);
    m_markerMoved = false;
    // Keeps the positions in the markers' own units before anything moves, for finishMarkerDrag to
    // restore on a marker that ends up removed. The references also keep markers alive while they
    // are out of the model.
    m_pressPositions.clear();
    for (const Ref<TimelineMarker>& selected : m_coordinator->markerSelection()->markers())
        m_pressPositions.emplace_back(selected, selected->position());
    // The references held by the callbacks keep the row and the pressed marker alive for as long
    // as the drag can call back.
    Ref<BasicMarkersRow> self(this);
    Ref<TimelineMarker> pressed(marker);
    t.trackMouse(
        event, [self](const Ref<ui::Event>& e) { self->trackMarker(e); },
        [self, pressed] { self->finishMarkerDrag(pressed.get()); });
}

void BasicMarkersRow::trackMarker(const Ref<ui::Event>& event)
{
    TimelineRowHost& t = *m_timelineView;
    BasicMarkerSelection* selection = m_coordinator->markerSelection();
    if (!selection || !m_clickedMarker)
        return;
    const ui::Point p = t.pointFromEvent(*event);
    const ui::Rect f = frame();
    // Out of the row above or below it (beside it the view scrolls instead).
    if (p.y < f.y || p.y >= ui::maxY(f)) {
        auto* host = dynamic_cast<BasicTimelineMarkerProtocol*>(t.delegate());
        if (host && host->shouldRemoveMarker()) {
            // Removed markers stay in the selection, so coming back into the row can add them
            // again. The model check keeps further events outside the row from removing them
            // twice.
            for (const Ref<TimelineMarker>& marker : selection->markers())
                if (m_model->isMarkerInModel(marker.get()))
                    m_model->removeMarker(marker.get());
            t.redraw();
        }
        return;
    }
    const double clicked = m_model->markerPositionInBeats(m_clickedMarker.get());
    // While the view scrolls by itself, the scrolled beats carry the marker on from its present
    // place, and the pointer's position is not used.
    double target = t.autoScrolledBeats() == 0.0 ? t.positionFromEvent(*event) : clicked + t.autoScrolledBeats();
    target = t.quantizeTime(std::clamp(target, 0.0, m_model->duration()));
    // Measured from where the pressed marker is now, not from where the drag began. If it is at
    // beat 8 and the target comes out at 9, a selected marker at 12 goes to 13, and a second event
    // with the same target gives a delta of 0.
    const double delta = target - clicked;
    const std::vector<Ref<TimelineMarker>> markers = selection->markers();
    for (const Ref<TimelineMarker>& marker : markers) {
        // Markers of a movie stay, and so do those after them.
        if (!marker->URL().empty())
            break;
        // Holds everything still until the pointer first leaves the press point; once a marker has
        // moved, passing over that point again counts as movement.
        if (p == m_markerClickPoint && !m_markerMoved)
            continue;
        m_markerMoved = true;
        if (!m_model->isMarkerInModel(marker.get()))
            m_model->addMarker(marker.get());
        // A marker not kept in beats is moved in beats and converted back: at a steady 120 beats
        // per minute, 4 seconds is beat 8, one beat on is 9, stored as 4.5 seconds.
        if (marker->markerUnit() == kBasicBeatsMarkerUnit)
            marker->setPosition(marker->position() + delta);
        else
            marker->setPosition(m_model->beatsToSeconds(m_model->markerPositionInBeats(marker.get()) + delta));
    }
    t.redraw();
}

// Settles the drag: selected markers missing from the model now count as removed and are reported
// to the host, and then a change is posted if a marker was moved. Without a host or a selection
// only the second part runs.
void BasicMarkersRow::finishMarkerDrag(TimelineMarker* pressed)
{
    TimelineRowHost& t = *m_timelineView;
    BasicMarkerSelection* selection = m_coordinator->markerSelection();
    auto* host = dynamic_cast<BasicTimelineMarkerProtocol*>(t.delegate());
    if (host && selection) {
        std::vector<Ref<TimelineMarker>> removed;
        for (const Ref<TimelineMarker>& marker : selection->markers()) {
            if (m_model->isMarkerInModel(marker.get()))
                continue;
            // Reported where it was before the drag, in its own unit, so putting it back
            // restores it there.
            const auto press = std::find_if(m_pressPositions.begin(), m_pressPositions.end(),
                [&](const auto& entry) { return entry.first.get() == marker.get(); });
            if (press != m_pressPositions.end())
                marker->setPosition(press->second);
            host->didRemoveMarker(marker.get());
            removed.push_back(marker);
        }
        // Excluded in a second loop, so the selection does not change while it is being walked.
        for (const Ref<TimelineMarker>& marker : removed)
            selection->excludeMarker(marker.get());
    }
    m_pressPositions.clear();
    if (m_markerMoved)
        foundation::NotificationCenter::defaultCenter().post(BasicMarkerDidChangeNotification, m_model,
            foundation::UserInfo { { BasicMarkerDidChangeMarkerKey, Ref<TimelineMarker>(pressed) },
                { BasicMarkerDidChangeCreatedKey, std::exchange(m_pressMadeMarker, false) } });
    m_pressMadeMarker = false;
    t.redraw();
}
