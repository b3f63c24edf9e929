/*
 * Binds a beat timeline to a song and one of its patterns, builds its stack of rows and paints it
 * in layers. bindToModel comes first; bindToPattern then checks the pattern against that song,
 * copies zoom, grid interval and row count into members and calls layout, which builds the rows
 * from them. drawRect records the beats it covers before it paints, because later steps read that
 * range. Song notifications come back in as a rebind, a new layout or a plain redraw, depending on
 * how much of the copied state they can have changed.
 */
#include "Verdanel/Recording/Timeline/BasicTimeline.h"

#include <cmath>

#include "Document/AudioSection.h"
#include "Document/LoopModel.h"
#include "Document/LoopPattern.h"
#include "Document/LoopRow.h"
#include "Document/RowInstance.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/ParameterAssertion.h"
#include "Plinthe/Support/TimelineMarker.h"
#include "UI/Drawing/NamedImages.h"
#include "Verdanel/Recording/Timeline/BasicTimelineConstants.h"
#include "Verdanel/Recording/Timeline/BasicTimelineCoordinator.h"
#include "Verdanel/Recording/Timeline/BasicTimelinePlayheadDelegate.h"
#include "Verdanel/Recording/Timeline/Rows/BasicAudioSectionRow.h"
#include "Verdanel/Recording/Timeline/Rows/BasicBeatsRuler.h"
#include "Verdanel/Recording/Timeline/Rows/BasicMarkersRow.h"
#include "Verdanel/Recording/Timeline/Rows/BasicSecondsRuler.h"
#include "Verdanel/Recording/Timeline/Rows/BasicTimelineRow.h"
#include "Verdanel/Recording/Timeline/TimelinePreferences.h"
#include "Verdanel/Recording/Timeline/WaveformImage.h"
#include "Verdanel/VerdanelAppearance.h"
#include "Verdanel/VerdanelBundle.h"

using foundation::Ref;

namespace {

constexpr float kMarkerRowHeight = 15.0f;
constexpr float kRulerHeight = 19.0f;
// Pasteboard type of a list of dropped files.
constexpr const char* kFilenamesPboardType = "NSFilenamesPboardType";

} // namespace

BasicTimeline::BasicTimeline() { initialize(); }

BasicTimeline::BasicTimeline(ui::Size size)
    : ui::View(size)
{
    initialize();
}

BasicTimeline::~BasicTimeline()
{
    // The observer and both scroller actions capture this, and the scrollers are not owned and may
    // outlive the view, so all three are disconnected here.
    m_zoomObserver.remove();
    if (m_horizontalScroller)
        m_horizontalScroller->setAction(nullptr);
    if (m_verticalScroller)
        m_verticalScroller->setAction(nullptr);
}

void BasicTimeline::initialize()
{
    m_pixelsPerBeat = TimelinePreferences::defaultPixelsPerBeat();
    m_verticalZoom = TimelinePreferences::defaultVerticalZoom();
    VerdanelBundle::provideDefaultImages();
    WaveformImage::install();
    // Looked up once, after the bundle call above. drawPlayhead tests the playhead image for null,
    // so without it the line is still drawn, just without its head.
    m_playheadImage = ui::NamedImages::imageNamed("playhead");
    m_endOfPatternImage = ui::NamedImages::imageNamed("EndOfPatternMarker");
    registerForDraggedTypes({ FilePathPboardType, kFilenamesPboardType });
}

void BasicTimeline::setScrollers(ui::Scroller* horizontal, ui::Scroller* vertical)
{
    // The old scrollers are released before the new ones are stored, or a replaced scroller would
    // go on scrolling this view. Passing the same scroller again works, since its action is set
    // anew below.
    if (m_horizontalScroller)
        m_horizontalScroller->setAction(nullptr);
    if (m_verticalScroller)
        m_verticalScroller->setAction(nullptr);
    m_horizontalScroller = horizontal;
    m_verticalScroller = vertical;
    if (m_horizontalScroller) {
        m_horizontalScroller->setEnabled(true);
        m_horizontalScroller->setDoubleValue(0.0f, 1.0f);
        m_horizontalScroller->setAction([this](ui::Scroller& sender) { horizontalScroll(sender); });
    }
    if (m_verticalScroller) {
        m_verticalScroller->setEnabled(true);
        m_verticalScroller->setDoubleValue(0.0f, 0.0f);
        m_verticalScroller->setAction([this](ui::Scroller& sender) { verticalScroll(sender); });
    }
}

void BasicTimeline::bindToModel(LoopModel* model)
{
    FOUNDATION_REQUIRE(model);
    m_model = model;
    // Forgetting the pattern makes the next bindToPattern treat its pattern as new and read zoom
    // and grid from this song.
    m_pattern = nullptr;
    m_zoomObserver
        = foundation::NotificationCenter::defaultCenter().addObserver(BasicTimelineDidZoomHorizontalNotification, model,
            [this](const foundation::Notification& n) { didChangeHorizontalZoomNotification(n); });
}

void BasicTimeline::bindToPattern(LoopPattern* pattern)
{
    FOUNDATION_REQUIRE(pattern);
    FOUNDATION_REQUIRE_DESCRIBED(pattern->model(), "[pattern model]");
    FOUNDATION_REQUIRE_DESCRIBED(pattern->model() == m_model, "[pattern model] == m_model");
    // Only a change of pattern resets zoom, grid and scroll position. Rebinding the current one,
    // as the row notifications do, keeps the user's place and just refreshes the row count and the
    // rows.
    if (pattern != m_pattern) {
        const float stored = m_model->pixelsPerBeat();
        m_pixelsPerBeat = std::isfinite(stored) && stored > 0.0f ? stored : TimelinePreferences::defaultPixelsPerBeat();
        m_verticalZoom = m_model->verticalZoomFactor();
        // One grid line per measure: with 4 beats per measure the lines fall on beats 0, 4, 8 and
        // so on.
        m_gridInterval = static_cast<double>(m_model->numberOfBeatsPerMeasure());
        m_leftPosition = 0.0;
        m_rightPosition = 0.0;
    }
    m_pattern = pattern;
    m_numberOfRowInstances = pattern->numberOfRowInstances();
    layout();
}

TimelineRowSelection* BasicTimeline::rowSelection() const { return m_coordinator; }

BasicTimelinePlayheadDelegate* BasicTimeline::playheadDelegate() const
{
    // A cast across to an unrelated interface: the result is null both without a delegate and with
    // one that does not implement it, so callers must check.
    return dynamic_cast<BasicTimelinePlayheadDelegate*>(m_delegate);
}

void BasicTimeline::setPlayhead(double beats)
{
    m_playhead = beats;
    // The whole view is redrawn because the line has to vanish at its old place as well as appear
    // at the new one. The view is not scrolled here.
    setNeedsDisplay();
}

void BasicTimeline::layout()
{
    // m_rows holds the owning references; the other pointers cleared here are plain ones into it
    // and must go at the same time. For the same reason, do not keep a row pointer across a
    // layout.
    m_rows.clear();
    m_rowInstanceRows.clear();
    m_markersRow = nullptr;
    m_secondsRuler = nullptr;
    m_beatsRuler = nullptr;
    m_clickedRow = nullptr;
    if (!m_model) {
        setNeedsDisplay();
        return;
    }

    const ui::Rect bounds = this->bounds();
    // One frame serves the whole stack: x and width stay as they are, height is set for each row,
    // and y moves down past each row built.
    ui::Rect frame = bounds;
    if (m_hasMarkerRow) {
        frame.height = kMarkerRowHeight;
        Ref<BasicMarkersRow> row(new BasicMarkersRow(this, frame));
        m_markersRow = row.get();
        m_rows.emplace_back(row);
        frame.y += kMarkerRowHeight;
    }
    if (m_hasSecondRuler) {
        frame.height = kRulerHeight;
        Ref<BasicSecondsRuler> row(new BasicSecondsRuler(this, frame));
        m_secondsRuler = row.get();
        m_rows.emplace_back(row);
        frame.y += kRulerHeight;
    }
    if (m_hasBeatRuler) {
        frame.height = kRulerHeight;
        Ref<BasicBeatsRuler> row(new BasicBeatsRuler(this, frame));
        m_beatsRuler = row.get();
        m_rows.emplace_back(row);
        frame.y += kRulerHeight;
    }
    const std::uint32_t n = m_numberOfRowInstances;
    if (n > 0) {
        // The space left is shared equally and rounded to whole pixels, so the stack can miss the
        // bottom edge slightly. With a height of 300, a marker row and both rulers, y is 15 + 19 +
        // 19 = 53; three rows get 247 / 3, rounded to 82, and end at 299.
        const float height = std::round((bounds.height - frame.y) / static_cast<float>(n));
        for (std::uint32_t i = 0; i < n; ++i) {
            frame.height = height;
            Ref<BasicAudioSectionRow> row(new BasicAudioSectionRow(this, frame, i));
            // With the composite flag set, the last row instance goes without a selection bar: of
            // three rows, that is index 2.
            if (i == n - 1 && m_hasCompositeRow)
                row->setHasSelectionBar(false);
            if (!m_hasSectionSelection)
                row->setHasSelectionBar(false);
            m_rows.emplace_back(row);
            // The position in this list equals the row instance's index, which
            // didChangeTrackSequenceNotification relies on to find a row.
            m_rowInstanceRows.push_back(row.get());
            frame.y += height;
        }
    }
    adaptToLayout();
}

void BasicTimeline::resizeWithOldSuperviewSize(ui::Size oldSize)
{
    ui::View::resizeWithOldSuperviewSize(oldSize);
    for (const Ref<BasicTimelineRow>& row : m_rows) {
        FOUNDATION_REQUIRE(row);
        ui::Rect frame = row->unscrolledFrame();
        frame.width = bounds().width;
        row->setFrame(frame);
    }
    layout();
    RowInstance* first = firstRowInstance();
    // Zoomed to fit: at the limit, or at the smallest zoom when the fit lay below it (a view not
    // yet laid out when the section came), so a lone section is fitted again at the new width.
    const float minimum = TimelinePreferences::minimumPixelsPerBeat();
    // The comparison is exact, so any zoom away from the limit counts as the user's own and is
    // kept. A limit of 120 with a zoom of 120 is fitted, 119.5 is not; a limit of 3 with a minimum
    // and zoom of 5 is fitted too.
    const bool fitted
        = m_pixelsPerBeat == m_maxPixelsPerBeat || (m_maxPixelsPerBeat < minimum && m_pixelsPerBeat == minimum);
    // A limit of 0 is the initial value, before any has been set. With two or more objects in the
    // first row instance the zoom is left alone.
    if (m_maxPixelsPerBeat != 0.0f && first && first->numberOfObjects() == 1 && fitted && m_coordinator)
        m_coordinator->zoomToFitSection(dynamic_cast<AudioSection*>(first->objectAtIndex(0)));
}

RowInstance* BasicTimeline::firstRowInstance() const { return m_pattern ? m_pattern->rowInstanceAtIndex(0) : nullptr; }

void BasicTimeline::drawRect(ui::Canvas& canvas, const ui::Rect& rect)
{
    // Set before anything is painted: endOfPatternIsInDrawRange and the rows' host interface read
    // these values, which describe only the latest drawing pass.
    m_drawRect = rect;
    m_leftDrawPosition = horizontalOffsetToBeats(rect.x);
    m_rightDrawPosition = horizontalOffsetToBeats(ui::maxX(rect));
    drawBackground(canvas, rect);
    drawGrid(canvas, rect);
    for (const Ref<BasicTimelineRow>& row : m_rows) {
        if (!row->intersectsRect(rect))
            continue;
        // Each row's clip is undone before the next, or it would also cut off the following rows
        // and the lines drawn over the whole stack.
        canvas.saveGraphicsState();
        row->clipToFrame(canvas);
        row->drawRect(canvas, rect);
        canvas.restoreGraphicsState();
    }
    drawMarkers(canvas, rect);
    if (m_hasEndOfPattern)
        drawEndOfPatternMarker(canvas, rect);
    if (playheadVisible())
        drawPlayhead(canvas, rect);
}

void BasicTimeline::drawBackground(ui::Canvas& canvas, const ui::Rect& rect)
{
    canvas.fillRect(rect, toQColor(LoopTimelineBackgroundColor));
}

void BasicTimeline::drawGrid(ui::Canvas& canvas, const ui::Rect& rect)
{
    const double g = m_gridInterval;
    // A grid interval of 0 or less would never advance.
    if (!(g > 0.0) || !std::isfinite(g))
        return;
    // The first multiple of the interval at or after the left edge, widened by 2 pixels so that a
    // line straddling the edge is not lost. With an interval of 4 and that edge at beat 5.2,
    // ceil(1.3) * 4 starts at beat 8.
    const double first = std::ceil(horizontalOffsetToBeats(rect.x - 2.0f) / g) * g;
    const double last = std::floor(horizontalOffsetToBeats(ui::maxX(rect) + 2.0f));
    const QColor color = toQColor(LoopTimelineGridColor);
    // Lines closer than a pixel add nothing; the budget ends absurdly fine grids.
    int budget = static_cast<int>(rect.width) * 4 + 16;
    // A rectangle 800 pixels wide allows at most 800 * 4 + 16 = 3216 lines.
    for (double beat = first; beat <= last && budget-- > 0; beat += g) {
        ui::Rect line = m_gridFrame;
        line.x = beatsToHorizontalOffset(beat);
        canvas.frameRect(line, color);
    }
}

void BasicTimeline::drawMarkers(ui::Canvas& canvas, const ui::Rect&)
{
    if (!m_model)
        return;
    const QColor color = toQColor(LoopRecordMarkerLineColor);
    for (std::uint32_t index = 0; index < m_model->numberOfMarkers(); ++index) {
        TimelineMarker* marker = m_model->markerAtIndex(index);
        FOUNDATION_REQUIRE(marker);
        const double position = m_model->markerPositionInBeats(marker);
        // Tested against the visible beats, both ends included, rather than the rectangle being
        // redrawn.
        if (m_leftPosition <= position && position <= m_rightPosition)
            canvas.frameRect(lineFrameAtBeat(position), color);
    }
}

bool BasicTimeline::endOfPatternIsInDrawRange() const
{
    if (!m_pattern)
        return false;
    const double end = m_pattern->duration();
    return m_leftDrawPosition <= end && end <= m_rightDrawPosition;
}

void BasicTimeline::drawEndOfPatternMarker(ui::Canvas& canvas, const ui::Rect& rect)
{
    // This also returns when no pattern is bound, which is what makes the use of m_pattern below
    // valid.
    if (!endOfPatternIsInDrawRange())
        return;
    const double end = m_pattern->duration();
    if (m_beatsRuler)
        m_beatsRuler->drawEndOfPatternMarker(canvas, rect);
    if (m_secondsRuler)
        m_secondsRuler->drawEndOfPatternMarker(canvas, rect);
    // Borrows the playhead's line shape, raised by one pixel and moved to the pattern's end.
    ui::Rect line = playheadFrame();
    line.y -= 1.0f;
    line.x = beatsToHorizontalOffset(end);
    canvas.frameRect(line, toQColor(LoopEndOfPatternMarkerLineColor));
}

void BasicTimeline::drawPlayhead(ui::Canvas& canvas, const ui::Rect&)
{
    const ui::Rect line = playheadFrame();
    canvas.frameRect(line, toQColor(LoopPlayheadLineColor));
    if ((m_secondsRuler || m_beatsRuler) && !m_playheadImage.isNull()) {
        // Its top edge on the top of the grid area, centred on the line.
        const float width = ui::Canvas::sizeOf(m_playheadImage).width;
        canvas.drawImage(m_playheadImage, ui::Point { line.x - width / 2.0f, line.y });
    }
}

void BasicTimeline::tempoDidChangeNotification(const foundation::Notification& notification)
{
    FOUNDATION_REQUIRE_DESCRIBED(notification.object() == m_model, "[aNotification object] == m_model");
    m_model->updateTempoMap();
    m_model->updateSecondsMarkers();
    // A redraw is enough, since layout takes nothing from the tempo.
    setNeedsDisplay();
}

// Reuses the row count stored by the last bindToPattern, so a change in the number of rows needs a
// rebind instead.
void BasicTimeline::layoutDidChangeNotification(const foundation::Notification&) { layout(); }

void BasicTimeline::didAddRowNotification(const foundation::Notification& notification)
{
    LoopRow* row = notification.objectAs<LoopRow>();
    // The notification's object is the row, so its song is checked here; rows of other songs are
    // ignored.
    if (row && m_model && row->model() == m_model && m_pattern)
        bindToPattern(m_pattern);
}

void BasicTimeline::didRemoveRowNotification(const foundation::Notification& notification)
{
    FOUNDATION_REQUIRE_DESCRIBED(notification.object() == m_model, "[aNotification object] == m_model");
    if (m_pattern)
        bindToPattern(m_pattern);
}

void BasicTimeline::didChangeTrackSequenceNotification(const foundation::Notification& notification)
{
    LoopRow* row = notification.objectAs<LoopRow>();
    if (!row || !m_model || row->model() != m_model)
        return;
    // The row's index in the song is used as the index of its section row. Only that row is
    // redrawn.
    const std::uint32_t index = m_model->indexOfRow(row);
    // A row with no section row of its own (the count when it is not the song's) is ignored.
    if (index >= m_rowInstanceRows.size())
        return;
    BasicAudioSectionRow* sectionRow = m_rowInstanceRows[index];
    FOUNDATION_REQUIRE(sectionRow);
    sectionRow->setNeedsDisplay();
}

void BasicTimeline::didChangeAudioSectionsNotification(const foundation::Notification& notification)
{
    FOUNDATION_REQUIRE_DESCRIBED(notification.object() == m_model, "[aNotification object] == m_model");
    setNeedsDisplay();
}

void BasicTimeline::didSelectPatternNotification(const foundation::Notification& notification)
{
    LoopPattern* pattern = notification.objectAs<LoopPattern>();
    FOUNDATION_REQUIRE(pattern);
    // Selections in other songs are ignored. Selecting the pattern already shown rebuilds the rows
    // but keeps zoom and scroll position.
    if (m_model && pattern->model() == m_model)
        bindToPattern(pattern);
}
