// BasicAudioSectionRow: presses and drags. The selection bar makes, extends and clears time
// slices; a section is selected and dragged (or trimmed at its left edge); the background
// starts a marquee. Each drag runs in the timeline's tracking session, and what follows the
// release runs when the release arrives.
#include <algorithm>

#include "Document/AudioSection.h"
#include "Document/LoopPattern.h"
#include "Document/RowInstance.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/ParameterAssertion.h"
#include "Verdanel/Recording/Timeline/BasicTimelineConstants.h"
#include "Verdanel/Recording/Timeline/BasicTimelinePlayheadDelegate.h"
#include "Verdanel/Recording/Timeline/Rows/BasicAudioSectionRow.h"
#include "Verdanel/Recording/Timeline/Rows/TimelineRowHost.h"
#include "Verdanel/Recording/Timeline/Selection/BasicAudioSectionSelection.h"
#include "Verdanel/Recording/Timeline/Selection/BasicTimesliceSelection.h"

using foundation::Ref;

namespace {

// One mask for the presses that change the present selection instead of starting a new one. Where
// Shift and Command differ, the code tests them singly.
constexpr std::uint32_t kExtendingModifiers = ui::Event::kShiftKeyMask | ui::Event::kCommandKeyMask;

// Does nothing when the timeline has no playhead delegate, so callers needn't check.
void tellPlayhead(const TimelineRowHost& timeline, double beats)
{
    if (BasicTimelinePlayheadDelegate* delegate = timeline.playheadDelegate())
        delegate->setPlayhead(beats);
}

} // namespace

// The order of the tests decides what a press means. The selection bar comes first, then a
// modified press elsewhere in the row while a time slice is selected, then a section under the
// pointer, and last the background. Without a coordinator there is nowhere to keep a selection, so
// the press is ignored.
void BasicAudioSectionRow::mouseDown(const Ref<ui::Event>& event)
{
    if (!m_coordinator)
        return;
    TimelineRowHost& t = *m_timelineView;
    const ui::Point p = t.pointFromEvent(*event);
    if (m_hasSelectionBar && pointInSelectionBar(p)) {
        mouseDownInSelectionBar(event);
    } else if (m_hasSelectionBar && m_coordinator->selectionType() == kTimesliceBasicSelection
        && event->hasModifier(kExtendingModifiers)) {
        extendBasicTimesliceSelection(event);
    } else {
        // The section whose span holds the beat, both ends included.
        const std::uint32_t index = m_rowInstance->objectIndexAtPosition(t.horizontalOffsetToBeats(p.x), 1);
        // An index equal to the number of objects or beyond means that no section was hit.
        if (index < m_rowInstance->numberOfObjects() && t.hasSectionSelection())
            mouseDownInSection(index, event);
        else
            mouseDownInBackground(event);
    }
    t.redraw();
}

bool BasicAudioSectionRow::pointInSelectionBar(ui::Point point) const
{
    // Only the bar's lower edge is tested, and a point exactly on it counts as inside.
    return point.y <= frame().y + kBasicSelectionBarHeight;
}

// Sets m_selectionBase, the fixed end that trackSelectionBar() measures from during the drag.
// Shift takes precedence over Command when both are held.
void BasicAudioSectionRow::mouseDownInSelectionBar(const Ref<ui::Event>& event)
{
    TimelineRowHost& t = *m_timelineView;
    const double beat = t.quantizeTime(t.horizontalOffsetToBeats(t.pointFromEvent(*event).x));
    // The closures hold the row, so it outlives the press until the tracking session lets them go.
    Ref<BasicAudioSectionRow> self(this);
    const auto step = [self](const Ref<ui::Event>& e) { self->trackSelectionBar(e); };
    if (BasicTimesliceSelection* current = m_coordinator->timesliceSelection()) {
        if (event->hasModifier(ui::Event::kShiftKeyMask)) {
            // Extends the slice to this row and drags its free end; the other end stays.
            Ref<BasicTimesliceSelection> slice(current);
            if (!slice->appliesToRowInstance(m_rowInstance))
                slice->extendToRowInstance(m_rowInstance);
            // The end away from the pointer becomes the fixed one. For a slice from 4 to 8, a
            // press at 2 fixes 8 and a press at 10 fixes 4. A press within the slice, ends
            // included, keeps the base it already had.
            if (beat < slice->position())
                m_selectionBase = slice->endPosition();
            else if (beat > slice->endPosition())
                m_selectionBase = slice->position();
            else
                m_selectionBase = slice->basePosition();
            slice->extendToPosition(beat);
            t.trackMouse(event, step, [slice] {
                foundation::NotificationCenter::defaultCenter().post(
                    BasicTimesliceSelectionChangedNotification, slice.get());
            });
            return;
        }
        // Command alone leaves an existing slice as it is and starts no drag.
        if (event->hasModifier(ui::Event::kCommandKeyMask))
            return;
    }
    m_selectionBase = beat;
    m_coordinator->deselectAll();
    // The temporary reference keeps the new slice alive for the whole call; afterwards the
    // coordinator's own reference does.
    m_coordinator->setSelection(Ref<BasicTimesliceSelection>(new BasicTimesliceSelection(m_rowInstance, beat)).get());
    t.trackMouse(event, step, [self, event] {
        // The slice is fetched again at the release, since the selection may have been changed or
        // cleared during the drag.
        TimelineRowSelection* coordinator = self->m_coordinator;
        BasicTimesliceSelection* slice = coordinator->timesliceSelection();
        if (slice && slice->position() != slice->endPosition()) {
            foundation::NotificationCenter::defaultCenter().post(BasicTimesliceSelectionChangedNotification, slice);
            return;
        }
        // A click without a range: no selection, and the playhead goes where it was.
        coordinator->setSelection(nullptr);
        // The captured event is the press, so the playhead goes to where the button went down.
        tellPlayhead(*self->m_timelineView, self->m_timelineView->positionFromEvent(*event));
    });
}

void BasicAudioSectionRow::trackSelectionBar(const Ref<ui::Event>& event)
{
    TimelineRowHost& t = *m_timelineView;
    BasicTimesliceSelection* slice = m_coordinator->timesliceSelection();
    // The selection can be replaced while the button is held; the drag then has nothing to change.
    if (!slice)
        return;
    // Dragging left of the start counts as beat 0, and the clamp comes before the snapping.
    const double beat = t.quantizeTime(std::max(t.positionFromEvent(*event), 0.0));
    slice->setRangeFrom(m_selectionBase, beat);
    setNeedsDisplay();
}

// Reached only while a time slice is selected, hence the requirement. Command adds or removes this
// row; Shift moves the slice's end on a row it already covers and otherwise stretches it to this
// row. No drag follows.
void BasicAudioSectionRow::extendBasicTimesliceSelection(const Ref<ui::Event>& event)
{
    BasicTimesliceSelection* slice = m_coordinator->timesliceSelection();
    FOUNDATION_REQUIRE_DESCRIBED(slice, "selection");
    if (event->hasModifier(ui::Event::kCommandKeyMask)) {
        if (slice->appliesToRowInstance(m_rowInstance))
            slice->excludeRowInstance(m_rowInstance);
        else
            slice->includeRowInstance(m_rowInstance);
    } else if (slice->appliesToRowInstance(m_rowInstance)) {
        slice->extendToPosition(m_timelineView->quantizedPositionFromEvent(*event));
    } else {
        slice->extendToRowInstance(m_rowInstance);
    }
}

// Compares view coordinates, so the margin is a width on screen and doesn't grow or shrink in
// beats with the pointer's position.
bool BasicAudioSectionRow::pointOnLeftEdge(ui::Point point, const AudioSection* section) const
{
    const ui::Rect sectionFrame = m_timelineView->frameForSection(section, this, 0.0);
    return point.x - sectionFrame.x < m_timelineView->growMarginWidth(section);
}

// Selects first, then starts either a trim or a move. Both end in the same closure, which forgets
// the pressed section and reports the beat of the press to the playhead delegate.
void BasicAudioSectionRow::mouseDownInSection(std::uint32_t index, const Ref<ui::Event>& event)
{
    auto* pressed = dynamic_cast<AudioSection*>(m_rowInstance->objectAtIndex(index));
    FOUNDATION_REQUIRE_DESCRIBED(pressed, "section != nil");
    TimelineRowHost& t = *m_timelineView;
    // m_clickedSection is a plain pointer; this reference, captured by the closure below, keeps
    // the section alive until the release.
    Ref<AudioSection> section(pressed);
    t.setClickedRowInstance(m_rowInstance);
    selectSection(pressed, event.get());
    m_clickedSection = pressed;

    Ref<BasicAudioSectionRow> self(this);
    auto done = [self, section, event] {
        self->m_clickedSection = nullptr;
        tellPlayhead(*self->m_timelineView, self->m_timelineView->positionFromEvent(*event));
        self->setNeedsDisplay();
    };
    // Near its left edge a section of an editable timeline is trimmed rather than moved.
    const ui::Point p = t.pointFromEvent(*event);
    if (t.allowsSectionSelection() && pointOnLeftEdge(p, pressed)) {
        // The distance from the section's start to the pointer. Taking it off during the drag
        // keeps the edge from jumping to the pointer.
        m_positionOffset = t.horizontalOffsetToBeats(p.x) - pressed->position();
        m_trimPressPoint = p;
        m_trimStarted = false;
        t.trackMouse(
            event, [self](const Ref<ui::Event>& e) { self->trackSectionLeftEdge(e); }, done);
        return;
    }
    moveSection(pressed, event, done);
}

// A null event counts as a press without modifiers. When the timeline doesn't allow section
// selection, the current selection stays untouched.
void BasicAudioSectionRow::selectSection(AudioSection* section, const ui::Event* event)
{
    if (!m_timelineView->allowsSectionSelection())
        return;
    const bool shift = event && event->hasModifier(ui::Event::kShiftKeyMask);
    const bool command = event && event->hasModifier(ui::Event::kCommandKeyMask);
    // A plain press on a section that is already selected must not start a new selection, or a
    // group could not be dragged by one of its members. With another kind of selection the
    // modifiers are ignored and a new one is made.
    if (m_coordinator->selectionType() == kAudioSectionBasicSelection && (section->selected() || shift || command)) {
        BasicAudioSectionSelection* selection = m_coordinator->audioSectionSelection();
        FOUNDATION_REQUIRE_DESCRIBED(selection, "selection");
        if (!command)
            selection->extendToSection(section);
        else if (selection->appliesToSection(section))
            selection->excludeSection(section);
        else
            selection->includeSection(section);
        return;
    }
    m_coordinator->deselectAll();
    m_coordinator->setSelection(
        Ref<BasicAudioSectionSelection>(new BasicAudioSectionSelection(m_pattern, section)).get());
}

// Records where the drag began and how far it may go, then tracks it. The move lives only in the
// coordinator's two tracking deltas; the section's own position is not changed.
void BasicAudioSectionRow::moveSection(AudioSection* section, const Ref<ui::Event>& event, std::function<void()> done)
{
    TimelineRowHost& t = *m_timelineView;
    const double beat = t.horizontalOffsetToBeats(t.pointFromEvent(*event).x);
    m_originalPosition = section->position();
    m_positionOffset = beat - section->position();
    m_coordinator->setPositionTrackingDelta(0.0);
    m_coordinator->setRowInstanceTrackingDelta(0);

    const std::uint32_t rows = m_pattern->numberOfRowInstances();
    BasicAudioSectionSelection* selection = m_coordinator->audioSectionSelection();
    const SelectionRange range
        = selection ? selection->computeSelectionRange() : SelectionRange { rows, 0, m_pattern->duration(), 0.0 };
    const std::int64_t row = m_rowInstanceIndex;
    // The pressed section may go left only until the first selected one reaches beat 0. With the
    // selection starting at 4 and the pressed section at 12, the limit is 12 - 4 = 8.
    m_trackingConstraints.lowestPosition = m_originalPosition - range.startBeat;
    // The row limits work the same way, for the pressed section's row. With 5 rows, a press on row
    // 2 and a selection over rows 1 to 3, it may move between 2 - 1 = 1 and 5 + (2 - 3) - 1 = 3,
    // which keeps the whole selection on existing rows. Signed arithmetic is needed because the
    // differences can be negative.
    m_trackingConstraints.lowestRowIndex = row - std::int64_t(range.firstRowIndex);
    m_trackingConstraints.highestRowIndex = std::int64_t(rows) + (row - std::int64_t(range.lastRowIndex)) - 1;

    Ref<BasicAudioSectionRow> self(this);
    t.trackMouse(
        event, [self](const Ref<ui::Event>& e) { self->trackSection(e); },
        [self, done = std::move(done)] {
            TimelineRowSelection* coordinator = self->m_coordinator;
            // Read before the reset below, which would make every drag look like a plain click.
            if (coordinator->positionTrackingDelta() != 0.0 || coordinator->rowInstanceTrackingDelta() != 0)
                self->m_timelineView->cursorAreasChanged();
            // The song keeps the sections where they were: the move was shown, not made.
            coordinator->setPositionTrackingDelta(0.0);
            coordinator->setRowInstanceTrackingDelta(0);
            if (done)
                done();
        });
}

// Turns the pointer into a position for the pressed section and stores only its differences from
// the start of the drag.
void BasicAudioSectionRow::trackSection(const Ref<ui::Event>& event)
{
    TimelineRowHost& t = *m_timelineView;
    const ui::Point p = t.pointFromEvent(*event);
    // While the view scrolls under a still pointer, the sections follow the scrolled beats.
    double position = t.autoScrolledBeats() == 0.0
        ? t.horizontalOffsetToBeats(p.x) - m_positionOffset
        : m_originalPosition + m_coordinator->positionTrackingDelta() + t.autoScrolledBeats();
    position = std::max(position, m_trackingConstraints.lowestPosition);
    // Over anything but an audio section row, or past the row limits, the last valid row delta
    // stays in force.
    if (auto* over = dynamic_cast<BasicAudioSectionRow*>(t.pointToRow(p))) {
        const std::int64_t index = over->rowInstanceIndex();
        const std::int64_t delta = index - std::int64_t(m_rowInstanceIndex);
        if (index >= m_trackingConstraints.lowestRowIndex && index <= m_trackingConstraints.highestRowIndex
            && m_coordinator->rowInstanceTrackingDelta() != delta)
            m_coordinator->setRowInstanceTrackingDelta(static_cast<std::int32_t>(delta));
    }
    // Snapping must not take the selection's first section before beat 0.
    const double snapped = std::max(t.quantizeTime(position), m_trackingConstraints.lowestPosition);
    // Relative to the position before the drag: with an original position of 12 and a limit of 8,
    // a pointer that asks for 6 is held at 8 and gives a delta of -4.
    m_coordinator->setPositionTrackingDelta(snapped - m_originalPosition);
    t.redraw();
}

// Unlike a move, a trim changes the section at every step, so each call works from the values the
// previous one left.
void BasicAudioSectionRow::trackSectionLeftEdge(const Ref<ui::Event>& event)
{
    AudioSection* section = m_clickedSection;
    FOUNDATION_REQUIRE_DESCRIBED(section, "m_clickedSection");
    TimelineRowHost& t = *m_timelineView;
    // A click by the edge is no trim: snapping alone would move the edge.
    if (!m_trimStarted && t.autoScrolledBeats() == 0.0 && t.pointFromEvent(*event) == m_trimPressPoint)
        return;
    // Stays set for the rest of the drag, so returning to the press point is tracked as a trim and
    // not mistaken for a click.
    m_trimStarted = true;
    double start = t.autoScrolledBeats() == 0.0
        ? t.horizontalOffsetToBeats(t.pointFromEvent(*event).x) - m_positionOffset
        : section->position() + t.autoScrolledBeats();
    // Negative starts become 0 without snapping; the others go to the grid.
    start = start < 0.0 ? 0.0 : t.quantizeTime(start);
    // The end stays where it is.
    start = std::min(start, section->endPosition());
    // Duration plus position is the fixed end. A section at 4 lasting 8 beats, trimmed to start at
    // 6, keeps 8 + 4 - 6 = 6 beats and still ends at 12.
    const double duration = std::max(section->duration() + section->position() - start, 0.0);
    // Narrower than two pixels the step is dropped, so the section keeps its last accepted size
    // and can still be grabbed.
    if (duration < t.pixelsToDuration(2.0f))
        return;
    if (duration != section->duration()) {
        // Length and start change together; either one alone would move the section's end.
        section->setDuration(duration);
        m_rowInstance->moveObject(section, start);
    }
    setNeedsDisplay();
}

// Starts a marquee, either on top of the existing section selection or on a new empty one. An
// empty selection is needed even before a section is caught, because trackMarquee() requires one
// to work on.
void BasicAudioSectionRow::mouseDownInBackground(const Ref<ui::Event>& event)
{
    TimelineRowHost& t = *m_timelineView;
    const ui::Point p = t.pointFromEvent(*event);
    const bool keep
        = m_coordinator->selectionType() == kAudioSectionBasicSelection && event->hasModifier(kExtendingModifiers);
    if (!keep) {
        m_coordinator->deselectAll();
        m_coordinator->setSelection(Ref<BasicAudioSectionSelection>(new BasicAudioSectionSelection(m_pattern)).get());
    }
    const double beat = t.horizontalOffsetToBeats(p.x);
    m_trackingMarquee = true;
    // The fixed end of the marquee is the unsnapped beat of the press.
    m_selectionBase = beat;
    m_marqueeRange = BeatRange { beat, beat };
    Ref<BasicAudioSectionRow> self(this);
    t.trackMouse(
        event, [self](const Ref<ui::Event>& e) { self->trackMarquee(e); },
        [self] {
            self->m_trackingMarquee = false;
            self->setNeedsDisplay();
        });
}

void BasicAudioSectionRow::trackMarquee(const Ref<ui::Event>& event)
{
    const double beat = m_timelineView->positionFromEvent(*event);
    const BeatRange old = m_marqueeRange;
    // The range is kept in ascending order whichever way the drag goes. From a press at 8, a
    // pointer at 5 gives 5 to 8 and one at 11 gives 8 to 11.
    m_marqueeRange
        = beat >= m_selectionBase ? BeatRange { m_selectionBase, beat } : BeatRange { beat, m_selectionBase };
    auto* selection = dynamic_cast<BasicAudioSectionSelection*>(m_coordinator->selection());
    FOUNDATION_REQUIRE_DESCRIBED(
        selection, "[[m_coordinator selection] isKindOfClass: [BasicAudioSectionSelection class]]");
    // The previous range goes along with the new one, so it has to be saved before m_marqueeRange
    // is overwritten. Only this row is passed, wherever the pointer is.
    selection->toggleSelectionInRange(m_marqueeRange, old, m_rowInstance);
    setNeedsDisplay();
}
