/*
 * Draws one row of audio sections in layers: background and bar, sections, the selection moved by
 * a drag, time slice feedback, marquee. Positions stay in beats until the timeline host turns them
 * into pixels, and the coordinator, where there is one, supplies the drag offsets and the time
 * slice. Notifications only ask for a redraw, and drawRect then reads the current state afresh.
 * Ghosted sections are a separate entry point that draws the same row index out of a given pattern
 * instance.
 */
#include "Verdanel/Recording/Timeline/Rows/BasicAudioSectionRow.h"

#include "Document/AudioSection.h"
#include "Document/LoopPattern.h"
#include "Document/PatternInstance.h"
#include "Document/RowInstance.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/ParameterAssertion.h"
#include "Plinthe/Support/LoopConstants.h"
#include "Verdanel/Recording/Timeline/BasicTimelineConstants.h"
#include "Verdanel/Recording/Timeline/Rows/TimelineRowHost.h"
#include "Verdanel/Recording/Timeline/Selection/BasicTimesliceSelection.h"
#include "Verdanel/VerdanelAppearance.h"

namespace {

// Gathers a null pattern and a lookup that finds nothing into one null, which fails the
// requirement. It is called from the initialiser list, after the base class has been built and
// m_pattern can be read.
RowInstance* rowInstanceOf(LoopPattern* pattern, std::uint32_t index)
{
    RowInstance* rowInstance = pattern ? pattern->rowInstanceAtIndex(index) : nullptr;
    FOUNDATION_REQUIRE_DESCRIBED(rowInstance, "m_rowInstance");
    return rowInstance;
}

// The part of a band between two beats, within what the timeline shows.
ui::Rect clippedToBeats(const TimelineRowHost& timeline, ui::Rect r, double a, double b)
{
    // Moves the left edge first, giving up the width it passes over, because the right edge below
    // is measured from the new r.x. For a band at x 0, 800 wide, with a at 100 and b at 300
    // pixels, the width goes to 700 and then to 200. A beat outside the view leaves that side of
    // the band as it was.
    if (a > timeline.leftPosition()) {
        const float left = timeline.beatsToHorizontalOffset(a);
        r.width -= left - r.x;
        r.x = left;
    }
    if (b < timeline.rightPosition())
        r.width = timeline.beatsToHorizontalOffset(b) - r.x;
    return r;
}

} // namespace

BasicAudioSectionRow::BasicAudioSectionRow(
    TimelineRowHost* timeline, const ui::Rect& frame, std::uint32_t rowInstanceIndex)
    : BasicTimelineRow(timeline, frame)
    , m_rowInstanceIndex(rowInstanceIndex)
    , m_rowInstance(rowInstanceOf(m_pattern, rowInstanceIndex))
{
    setVerticallyScrolls(true);
    // Waveform data of any source arriving may change what this row shows.
    m_waveformObserver = foundation::NotificationCenter::defaultCenter().addObserver(
        LoopDidUpdateAudioWaveform, nullptr, [this](const foundation::Notification&) { setNeedsDisplay(); });
}

// The observer's callback holds a bare this, so it has to be removed before the row is gone.
BasicAudioSectionRow::~BasicAudioSectionRow() { m_waveformObserver.remove(); }

void BasicAudioSectionRow::didChangeBasicTimesliceSelectionNotification(const foundation::Notification& notification)
{
    FOUNDATION_REQUIRE_DESCRIBED(notification.object() == m_rowInstance, "[aNotification object] == m_rowInstance");
    setNeedsDisplay();
}

void BasicAudioSectionRow::didChangeBasicAudioSectionSelectionNotification(const foundation::Notification& notification)
{
    FOUNDATION_REQUIRE_DESCRIBED(notification.object() == m_rowInstance, "[aNotification object] == m_rowInstance");
    setNeedsDisplay();
}

void BasicAudioSectionRow::didChangePatternSequenceNotification(const foundation::Notification& notification)
{
    FOUNDATION_REQUIRE_DESCRIBED(notification.object() == m_model, "[aNotification object] == m_model");
    setNeedsDisplay();
}

void BasicAudioSectionRow::drawRect(ui::Canvas& canvas, const ui::Rect& rect)
{
    drawBackground(canvas, rect);
    const bool tracking = m_coordinator && m_coordinator->isTrackingMouse();
    drawSectionsOfRowInstance(canvas, m_rowInstance, 0.0, false);
    if (tracking) {
        // The selected sections of the row the drag has moved here, on top of the others.
        const std::int64_t source = std::int64_t(m_rowInstanceIndex) - m_coordinator->rowInstanceTrackingDelta();
        // A drag of two rows down makes row 5 show the selection of row 3. For row 1 the source
        // would be -1, which the signed type can hold and this check drops.
        if (source >= 0 && source < std::int64_t(m_pattern->numberOfRowInstances()))
            drawSectionsOfRowInstance(canvas, m_pattern->rowInstanceAtIndex(std::uint32_t(source)),
                m_coordinator->positionTrackingDelta(), true);
    }
    drawSelectionBarFeedback(canvas, rect);
    if (m_trackingMarquee)
        drawMarquee(canvas, rect);
}

void BasicAudioSectionRow::drawSectionsOfRowInstance(
    ui::Canvas& canvas, RowInstance* rowInstance, double offset, bool selectedOnly)
{
    if (!rowInstance)
        return;
    TimelineRowHost& t = *m_timelineView;
    const bool tracking = m_coordinator && m_coordinator->isTrackingMouse();
    std::uint32_t selected = selectedOnly ? rowInstance->numberOfSelectedObjects() : 0;
    if (selectedOnly && selected == 0)
        return;
    // Stored positions don't include the offset, so it is taken off the left edge for the search:
    // with drawing starting at beat 16 and an offset of 4, the search begins just before beat 12.
    const std::uint32_t count = rowInstance->numberOfObjects();
    // One pixel to spare on the left.
    std::uint32_t i = rowInstance->objectIndexAtPosition(t.leftDrawPosition() - t.beatsPerPixel() - offset, 2);
    for (; i < count; ++i) {
        auto* section = dynamic_cast<AudioSection*>(rowInstance->objectAtIndex(i));
        if (!section)
            continue;
        // Ending the loop here relies on the row instance holding its objects in order of
        // position.
        if (section->position() + offset > t.rightDrawPosition())
            break;
        if (selectedOnly) {
            if (!section->selected())
                continue;
            t.drawSection(canvas, section, this, nullptr, offset);
            // Stops once the selected sections have run out. Ones before the first index searched
            // are not counted down, and then the right edge or the end of the list stops the loop.
            if (--selected == 0)
                break;
        } else if (!(tracking && section->selected())) {
            t.drawSection(canvas, section, this, nullptr, offset);
        }
    }
}

void BasicAudioSectionRow::drawBackground(ui::Canvas& canvas, const ui::Rect& rect)
{
    canvas.fillRect(rect, toQColor(LoopTimelineBackgroundColor), ui::CompositeOperation::DestinationOver);
    if (m_hasSelectionBar)
        drawSelectionBar(canvas, rect);
}

void BasicAudioSectionRow::drawSelectionBarFeedback(ui::Canvas& canvas, const ui::Rect&)
{
    BasicTimesliceSelection* slice = m_coordinator ? m_coordinator->timesliceSelection() : nullptr;
    // The negated comparison turns away a duration that is not a number along with zero and
    // negative ones.
    if (!slice || !slice->appliesToRowInstance(m_rowInstance) || !(slice->duration() > 0.0))
        return;
    const TimelineRowHost& t = *m_timelineView;
    const double a = slice->position();
    const double b = slice->endPosition();
    // Without this, a slice ending left of the view would get a negative width from
    // clippedToBeats.
    if (a > t.rightPosition() || b < t.leftPosition())
        return;
    const ui::Rect f = frame();
    const float barHeight = kBasicSelectionBarHeight + 1.0f;
    ui::Rect r = clippedToBeats(t, ui::Rect { f.x, f.y, f.width, barHeight }, a, b);
    canvas.fillRect(r, toQColor(LoopSelectionBarHighlightColor));
    r.y += barHeight;
    r.height = f.height - barHeight;
    canvas.fillRect(r, toQColor(LoopTimesliceSelectionTint));
}

void BasicAudioSectionRow::drawMarquee(ui::Canvas& canvas, const ui::Rect&)
{
    const TimelineRowHost& t = *m_timelineView;
    const double a = m_marqueeRange.start;
    const double b = m_marqueeRange.end;
    if (a > t.rightPosition() || b < t.leftPosition())
        return;
    ui::Rect f = frame();
    f.y += kBasicSelectionBarHeight;
    f.height -= kBasicSelectionBarHeight;
    // SourceAtop tints only what is already covered, so the marquee has to come after the
    // background and the sections.
    canvas.fillRect(clippedToBeats(t, f, a, b), toQColor(LoopMarqueeTint), ui::CompositeOperation::SourceAtop);
}

// Walks the instance in steps of the pattern's duration. An instance from beat 16 to 40 with a
// pattern of 16 beats draws passes at 16 and 32, and the clip cuts the second at 40.
void BasicAudioSectionRow::drawGhostedSections(
    ui::Canvas& canvas, const ui::Rect&, PatternInstance* instance, double from)
{
    FOUNDATION_REQUIRE(instance);
    LoopPattern* pattern = instance->pattern();
    RowInstance* rowInstance = pattern ? pattern->rowInstanceAtIndex(m_rowInstanceIndex) : nullptr;
    if (!rowInstance)
        return;
    TimelineRowHost& t = *m_timelineView;
    double start = instance->position();
    const double end = std::min(t.rightDrawPosition(), instance->endPosition());
    const double repeat = pattern->duration();
    // The clip must not outlast this method, so the loops below leave by break and reach the
    // restore.
    canvas.saveGraphicsState();
    clipFromBeat(canvas, start, end);
    const std::uint32_t count = rowInstance->numberOfObjects();
    while (start < end) {
        // The search is in the pattern's own beats: with from at 20, the pass starting at 16
        // searches from 4 and the pass at 32 from -12.
        for (std::uint32_t i = rowInstance->objectIndexAtPosition(from - start, 2); i < count; ++i) {
            auto* section = dynamic_cast<AudioSection*>(rowInstance->objectAtIndex(i));
            if (!section)
                continue;
            if (section->position() + start > end)
                break;
            if (section->endPosition() + start > t.leftDrawPosition())
                t.drawSection(canvas, section, this, instance, start);
        }
        // A pattern without length repeats nowhere: shown once.
        if (!(repeat > 0.0))
            break;
        start += repeat;
    }
    canvas.restoreGraphicsState();
}

// Narrows the canvas for whatever is drawn next, so the caller saves the state first. A range that
// covers the whole view needs no clip.
void BasicAudioSectionRow::clipFromBeat(ui::Canvas& canvas, double from, double to)
{
    const TimelineRowHost& t = *m_timelineView;
    if (!(from > t.leftPosition() || to < t.rightPosition()))
        return;
    ui::Rect area = visibleArea();
    area.x = t.beatsToHorizontalOffset(from);
    area.width = t.durationToPixels(to - from);
    canvas.clipToRect(area);
}
