/*
 * Draws the song's markers and the end of the pattern, and finds the marker under a point. Drawing
 * and hit testing work alike: the song gives a marker's position in beats, the timeline turns it
 * into a horizontal offset, and the image from markerImage sets the size of a rectangle standing
 * on the row's bottom edge. The selection is asked of the coordinator whenever an image is chosen,
 * so the row keeps no copy of it. The song may be null; drawMarkers then draws nothing and
 * markerForPoint finds nothing.
 */
#include "Verdanel/Recording/Timeline/Rows/BasicMarkersRow.h"

#include <cmath>

#include <QFontMetricsF>

#include "Document/LoopModel.h"
#include "Document/LoopPattern.h"
#include "Foundation/ParameterAssertion.h"
#include "Plinthe/Support/TimelineMarker.h"
#include "UI/Drawing/NamedImages.h"
#include "Verdanel/Recording/Timeline/Rows/TimelineRowHost.h"
#include "Verdanel/Recording/Timeline/Selection/BasicMarkerSelection.h"
#include "Verdanel/VerdanelAppearance.h"
#include "Verdanel/VerdanelBundle.h"

BasicMarkersRow::BasicMarkersRow(TimelineRowHost* timeline, const ui::Rect& frame)
    : BasicTimelineRow(timeline, frame)
{
    // The first index is the kind of image (0 clear, 1 blue), the second is 1 for a selected
    // marker, so the pressed images serve as the selected look. markerImage relies on this order.
    m_markerImages[0][0] = VerdanelBundle::imageNamed("markerclear");
    m_markerImages[0][1] = VerdanelBundle::imageNamed("markerclear_pressed");
    m_markerImages[1][0] = VerdanelBundle::imageNamed("markerblue");
    m_markerImages[1][1] = VerdanelBundle::imageNamed("markerblue_pressed");
    VerdanelBundle::provideDefaultImages();
    m_endOfPatternMarker = ui::NamedImages::imageNamed("markerred");
}

float BasicMarkersRow::rowBottom() const { return ui::maxY(frame()); }

bool BasicMarkersRow::isMarkerSelected(const TimelineMarker* marker) const
{
    // Without a coordinator, or with one that gives no marker selection, the marker counts as
    // unselected.
    BasicMarkerSelection* selection = m_coordinator ? m_coordinator->markerSelection() : nullptr;
    return selection && selection->appliesToMarker(marker);
}

const QImage& BasicMarkersRow::markerImage(const TimelineMarker* marker) const
{
    const int type = marker->displayType() == 1 ? 1 : 0;
    return m_markerImages[type][isMarkerSelected(marker) ? 1 : 0];
}

// Uses the song without a check, so callers rule out a null one first, as markerForPoint and
// drawMarkers do. An offset of 100.4 and an image 10 wide give 95.4, rounded to 95.
ui::Rect BasicMarkersRow::frameForMarker(const TimelineMarker* marker) const
{
    const auto [w, h] = ui::Canvas::sizeOf(markerImage(marker));
    const float x = m_timelineView->beatsToHorizontalOffset(m_model->markerPositionInBeats(marker));
    return ui::Rect { ui::roundToPixel(x - w / 2.0f), rowBottom() - h, w, h };
}

TimelineMarker* BasicMarkersRow::markerForPoint(ui::Point point) const
{
    if (!m_model)
        return nullptr;
    const std::uint32_t count = m_model->numberOfMarkers();
    for (std::uint32_t index = 0; index < count; ++index) {
        TimelineMarker* marker = m_model->markerAtIndex(index);
        FOUNDATION_REQUIRE(marker);
        if (ui::pointInRect(point, frameForMarker(marker)))
            return marker;
    }
    return nullptr;
}

void BasicMarkersRow::drawRect(ui::Canvas& canvas, const ui::Rect& rect)
{
    const ui::Rect f = frame();
    canvas.fillRect(f, toQColor(LoopMarkersRowBackgroundColor));
    canvas.frameRect(ui::Rect { f.x, f.y, f.width, 1.0f }, toQColor(LoopMarkersRowTopDividerColor));
    canvas.frameRect(ui::Rect { f.x, ui::maxY(f) - 1.0f, f.width, 1.0f }, toQColor(LoopMarkersRowBottomDividerColor));
    // Comes after the dividers because the images reach down to the row's bottom and cover the
    // lower line where they stand.
    drawMarkers(canvas, rect);
    if (m_timelineView->hasEndOfPattern())
        drawEndOfPatternMarker(canvas, rect);
}

void BasicMarkersRow::drawMarkers(ui::Canvas& canvas, const ui::Rect&)
{
    if (!m_model)
        return;
    const ui::TextAttributes attributes = toTextAttributes(LoopMarkerLabelAttributes);
    const std::uint32_t count = m_model->numberOfMarkers();
    const float bottom = rowBottom();
    for (std::uint32_t index = 0; index < count; ++index) {
        TimelineMarker* marker = m_model->markerAtIndex(index);
        FOUNDATION_REQUIRE(marker);
        const double position = m_model->markerPositionInBeats(marker);
        // Tested by position alone, both ends included: a marker outside the range loses its title
        // too, even where the text would reach into view.
        if (position < m_timelineView->leftPosition() || position > m_timelineView->rightPosition())
            continue;
        const QImage& image = markerImage(marker);
        const auto [w, h] = ui::Canvas::sizeOf(image);
        const float left = ui::roundToPixel(m_timelineView->beatsToHorizontalOffset(position)) - w / 2.0f;
        canvas.drawImage(image, ui::Point { left, bottom - h });

        if (!m_model->showMarkerTitle() || marker->name().empty())
            continue;
        const ui::Point origin { left + w + 2.0f, bottom - h - 1.0f };
        QString title = QString::fromStdString(marker->name());
        // The title is fitted to the room before the next marker's image, next by index. An image
        // at 95 that is 10 wide puts the text at 107; a next image at 140 leaves 33 pixels, and a
        // wider title is elided. A next image at or before 107 leaves the title out. The last
        // marker's title has no limit.
        if (index + 1 < count) {
            const ui::Rect next = frameForMarker(m_model->markerAtIndex(index + 1));
            if (!ui::isEmptyRect(next)) {
                const float room = next.x - origin.x;
                if (room <= 0.0f)
                    continue;
                if (attributes.widthOfString(title) > room) {
                    const QString shortened = QFontMetricsF(attributes.font()).elidedText(title, Qt::ElideRight, room);
                    if (!shortened.isEmpty())
                        title = shortened;
                }
            }
        }
        canvas.drawText(title, origin, attributes);
    }
}

void BasicMarkersRow::drawEndOfPatternMarker(ui::Canvas& canvas, const ui::Rect&)
{
    if (m_endOfPatternMarker.isNull() || !m_timelineView->endOfPatternIsInDrawRange())
        return;
    const double end = m_pattern->duration();
    const auto [w, h] = ui::Canvas::sizeOf(m_endOfPatternMarker);
    canvas.drawImage(
        m_endOfPatternMarker, ui::Point { m_timelineView->beatsToHorizontalOffset(end) - w / 2.0f, rowBottom() - h });
}
