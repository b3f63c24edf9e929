#pragma once
// The beat timeline: one pattern of a song along a horizontal axis of beats. From the top it
// stacks an optional marker row, an optional seconds ruler, an optional beats ruler and one
// audio-section row per row instance of the pattern; over them it draws a grid line every
// grid interval, a line at every marker, the end of the pattern and the playhead.
//
// It is a windowless view: its rules (geometry, scrolling, zooming, the row stack, input and
// marker actions) run without a window, and a BasicTimelineWidget shows it with its two
// scroll bars. The playhead, the transport, the selection and marker creation belong to its
// coordinator. It scrolls itself (positions in beats, pixels shifted rather than redrawn) and
// keeps its zoom in the song, shared by every timeline of that song.
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include <QImage>

#include "Foundation/Notification.h"
#include "Foundation/ObserverToken.h"
#include "Foundation/Ref.h"
#include "UI/Drawing/TextAttributes.h"
#include "UI/Views/Scroller.h"
#include "UI/Views/View.h"
#include "Verdanel/Recording/Timeline/Rows/TimelineRowHost.h"
#include "Verdanel/Recording/Timeline/WaveformImageCache.h"

class AudioSection;
class BasicAudioSectionRow;
class BasicBeatsRuler;
class BasicMarkersRow;
class BasicSecondsRuler;
class BasicTimelineCoordinator;
class BasicTimelinePlayheadDelegate;
class BasicTimelineRow;
class LoopModel;
class LoopPattern;
class PatternInstance;
class RowInstance;

// Whether the Command key (Ctrl) is held now, asked of the window system rather than an event.
bool BasicCommandKeyIsDown();

class BasicTimeline : public ui::View, public TimelineRowHost {
public:
    BasicTimeline();
    explicit BasicTimeline(ui::Size size);
    ~BasicTimeline() override;

    // Connects the scrollers (not owned) and makes the timeline their target; then the
    // horizontal one shows value 0 with the whole track as knob, the vertical one value 0.
    void setScrollers(ui::Scroller* horizontal, ui::Scroller* vertical);
    ui::Scroller* horizontalScroller() const { return m_horizontalScroller; }
    ui::Scroller* verticalScroller() const { return m_verticalScroller; }
    // Not owned.
    void setCoordinator(BasicTimelineCoordinator* coordinator) { m_coordinator = coordinator; }
    BasicTimelineCoordinator* coordinator() const { return m_coordinator; }
    // What the rows ask of the timeline and its coordinator.
    TimelineRowSelection* rowSelection() const override;
    ui::Rect timelineBounds() const override { return bounds(); }
    void redraw() override { setNeedsDisplay(); }
    void redrawRect(const ui::Rect& rect) override { setNeedsDisplayInRect(rect); }
    void cursorAreasChanged() override { invalidateCursorRects(); }
    const ui::TextAttributes& labelText() const override { return textCell(); }
    // Any object; told of removed markers when it adopts BasicTimelineMarkerProtocol. Not owned.
    void setDelegate(foundation::Object* delegate) { m_delegate = delegate; }
    foundation::Object* delegate() const override { return m_delegate; }
    // The delegate when it moves the playhead for the rows, else null.
    BasicTimelinePlayheadDelegate* playheadDelegate() const override;

    // Which rows the next layout builds; hosts set them before binding a pattern.
    bool hasCompositeRow() const { return m_hasCompositeRow; }
    void setHasCompositeRow(bool flag) { m_hasCompositeRow = flag; }
    bool hasMarkerRow() const { return m_hasMarkerRow; }
    void setHasMarkerRow(bool flag) { m_hasMarkerRow = flag; }
    bool hasBeatRuler() const { return m_hasBeatRuler; }
    void setHasBeatRuler(bool flag) { m_hasBeatRuler = flag; }
    bool hasSecondRuler() const { return m_hasSecondRuler; }
    void setHasSecondRuler(bool flag) { m_hasSecondRuler = flag; }
    bool hasEndOfPattern() const override { return m_hasEndOfPattern; }
    void setHasEndOfPattern(bool flag) { m_hasEndOfPattern = flag; }
    bool hasSectionSelection() const override { return m_hasSectionSelection; }
    void setHasSectionSelection(bool flag) { m_hasSectionSelection = flag; }
    bool hasMarkerSelection() const override { return m_hasMarkerSelection; }
    void setHasMarkerSelection(bool flag) { m_hasMarkerSelection = flag; }
    bool allowsSectionSelection() const override { return m_allowsSectionSelection; }
    void setAllowsSectionSelection(bool flag) { m_allowsSectionSelection = flag; }

    double gridInterval() const { return m_gridInterval; }
    void setGridInterval(double beats) override { m_gridInterval = beats; }
    float maxPixelsPerBeat() const { return m_maxPixelsPerBeat; }
    void setMaxPixelsPerBeat(float value) { m_maxPixelsPerBeat = value; }

    LoopModel* model() const override { return m_model; }
    LoopPattern* pattern() const override { return m_pattern; }
    float pixelsPerBeat() const { return m_pixelsPerBeat; }
    double beatsPerPixel() const override { return m_beatsPerPixel; }
    double playhead() const override { return m_playhead; }
    double leftPosition() const override { return m_leftPosition; }
    double rightPosition() const override { return m_rightPosition; }
    double leftDrawPosition() const override { return m_leftDrawPosition; }
    double rightDrawPosition() const override { return m_rightDrawPosition; }
    const ui::Rect& drawRectInProgress() const { return m_drawRect; }
    float verticalOffset() const override { return m_verticalOffset; }
    float verticalZoom() const { return m_verticalZoom; }
    float verticalScrollValue() const { return m_verticalScroller ? m_verticalScroller->doubleValue() : 0.0f; }
    double autoScrolledBeats() const override { return m_autoScrolledBeats; }
    ui::Point clickedPoint() const override { return m_clickedPoint; }
    BasicTimelineRow* clickedRow() const { return m_clickedRow; }
    RowInstance* clickedRowInstance() const { return m_clickedRowInstance; }
    void setClickedRowInstance(RowInstance* rowInstance) override { m_clickedRowInstance = rowInstance; }
    const std::vector<foundation::Ref<BasicTimelineRow>>& rows() const { return m_rows; }
    const std::vector<BasicAudioSectionRow*>& rowInstanceRows() const { return m_rowInstanceRows; }
    BasicMarkersRow* markersRow() const { return m_markersRow; }
    BasicBeatsRuler* beatsRuler() const override { return m_beatsRuler; }
    BasicSecondsRuler* secondsRuler() const { return m_secondsRuler; }
    const QImage& playheadImage() const override { return m_playheadImage; }
    const QImage& endOfPatternImage() const override { return m_endOfPatternImage; }

    bool acceptsFirstResponder() const override { return true; }

    // Binding, in this order. The pattern must belong to the bound song.
    void bindToModel(LoopModel* model);
    void bindToPattern(LoopPattern* pattern);

    // Shows the playhead there; the coordinator calls it.
    void setPlayhead(double beats) override;

    // The row stack.
    void layout();
    void resizeWithOldSuperviewSize(ui::Size oldSize) override;

    // Drawing.
    void drawRect(ui::Canvas& canvas, const ui::Rect& rect) override;
    void drawBackground(ui::Canvas& canvas, const ui::Rect& rect);
    void drawGrid(ui::Canvas& canvas, const ui::Rect& rect);
    void drawMarkers(ui::Canvas& canvas, const ui::Rect& rect);
    void drawEndOfPatternMarker(ui::Canvas& canvas, const ui::Rect& rect);
    void drawPlayhead(ui::Canvas& canvas, const ui::Rect& rect);
    // Whether the pattern's end lies in the beats of the drawing pass under way.
    bool endOfPatternIsInDrawRange() const override;

    // Song events; hosts register them under their own notification names.
    void tempoDidChangeNotification(const foundation::Notification& notification);
    void layoutDidChangeNotification(const foundation::Notification& notification);
    void didAddRowNotification(const foundation::Notification& notification);
    void didRemoveRowNotification(const foundation::Notification& notification);
    void didChangeTrackSequenceNotification(const foundation::Notification& notification);
    void didChangeAudioSectionsNotification(const foundation::Notification& notification);
    void didSelectPatternNotification(const foundation::Notification& notification);

    // Audio sections, as the section rows draw them. A pattern instance marks a ghosted
    // drawing (a section shown as a repeat of a pattern); the offset moves a section by the
    // distance of a drag.
    ui::Rect frameForSection(
        const AudioSection* section, const BasicTimelineRow* row, double positionOffset) const override;
    // The frame within the rows' vertical scroll frame.
    ui::Rect visibleFrameForSection(
        const AudioSection* section, const BasicTimelineRow* row, double positionOffset) const;
    void drawSection(ui::Canvas& canvas, AudioSection* section, const BasicTimelineRow* row, PatternInstance* pattern,
        double positionOffset) override;
    // The themed pieces, one per repeat of a loop, and the strokes at a loop's ends.
    void frameSection(ui::Canvas& canvas, AudioSection* section, const ui::Rect& rect, PatternInstance* pattern,
        double positionOffset);
    // The waveform, repeated with the loop; only what the drawn area shows is imaged.
    void fillSection(ui::Canvas& canvas, AudioSection* section, const ui::Rect& rect, PatternInstance* pattern,
        double positionOffset);
    // The file name along the top, shortened to the rectangle.
    void drawTruncatedSectionName(ui::Canvas& canvas, AudioSection* section, const ui::Rect& rect,
        PatternInstance* pattern, double positionOffset);
    // The whole file name, kept in view when the section starts left of it.
    void drawSectionName(ui::Canvas& canvas, AudioSection* section, const ui::Rect& rect, PatternInstance* pattern,
        double positionOffset);
    // Pixels by which an edge of the section can be taken hold of.
    float growMarginWidth(const AudioSection* section) const override;
    WaveformImageCache& waveformImages() { return m_waveformImages; }

    // Conversions between beats, seconds and pixels.
    float beatsToHorizontalOffset(double beats) const override;
    double horizontalOffsetToBeats(float x) const override;
    float secondsToHorizontalOffset(double seconds) const override;
    double horizontalOffsetToSeconds(float x) const override;
    float durationToPixels(double beats) const override;
    double pixelsToDuration(float pixels) const override;
    float secondsToPixels(double seconds) const override;
    double pixelsToSeconds(float pixels) const;
    double visibleDuration() const;

    // Events and hit-testing.
    ui::Point pointFromEvent(const ui::Event& event) const override { return event.locationInView(); }
    double positionFromEvent(const ui::Event& event) const override;
    double quantizedPositionFromEvent(const ui::Event& event) const override;
    BasicTimelineRow* pointToRow(ui::Point point) const override;

    // Quantisation and snapping.
    double quantization() const;
    double quantizeTime(double time, double quantization) const override;
    double quantizeTime(double time) const override;
    double findNearestSnappableItem(double time) const;

    // Layout frames.
    void computeVerticalScrollFrame();
    const ui::Rect& verticalScrollFrame() const override { return m_verticalScrollFrame; }
    void computeVerticalScrollContent();
    const ui::Rect& verticalScrollContent() const { return m_verticalScrollContent; }
    float visibleRowHeight() const;
    void computeGridFrame();
    const ui::Rect& gridFrame() const { return m_gridFrame; }
    bool playheadVisible() const;
    ui::Rect playheadFrame() const override;
    ui::Rect lineFrameAtBeat(double beats) const;
    void adaptToLayout();

    // The one text cell whose font the rulers measure their labels with; callers share it.
    static ui::TextAttributes& textCell();

    // Scrolling.
    double scrollableDuration() const;
    void adaptScrollersToTimeline();
    void adaptHorizontalScroller();
    void adaptVerticalScroller();
    void setHorizontalScrollPosition(double beats);
    void offsetHorizontalScrollPosition(double beats) { setHorizontalScrollPosition(m_leftPosition + beats); }
    float verticalScrollPosition() const { return m_verticalOffset; }
    void setVerticalScrollPosition(float pixels);
    void offsetVerticalScrollPosition(float pixels) { setVerticalScrollPosition(m_verticalOffset + pixels); }
    void horizontalScroll(ui::Scroller& sender);
    void verticalScroll(ui::Scroller& sender);
    // Scrolls when the event lies outside the view; answers whether it scrolled.
    bool autoscroll(const ui::Event& event);
    void scrollBeatsIntoView(double beat);

    // Zooming.
    void setHorizontalZoom(double pixelsPerBeat);
    // The action of a zoom control: 0 is 1000 pixels per beat, 1 fully zoomed out.
    void changeHorizontalZoom(float zoomValue);
    void horizontalZoomIn(foundation::Object* sender = nullptr);
    void horizontalZoomOut(foundation::Object* sender = nullptr);
    void verticalZoomIn(foundation::Object* sender = nullptr);
    void verticalZoomOut(foundation::Object* sender = nullptr);
    void scrollWheel(const foundation::Ref<ui::Event>& event) override;
    void didChangeHorizontalZoomNotification(const foundation::Notification& notification);

    // Input.
    void mouseDown(const foundation::Ref<ui::Event>& event) override;
    void mouseUp(const foundation::Ref<ui::Event>& event) override;
    void mouseDownInBackground(const foundation::Ref<ui::Event>& event) override;
    bool keyDown(const ui::Event& event) override;
    // Follows a drag for a row: step gets every new drag event, and the last one again while
    // the pointer is held outside the view and it scrolls; finish runs after the release.
    using TrackingStep = std::function<void(const foundation::Ref<ui::Event>& event)>;
    void trackMouse(
        const foundation::Ref<ui::Event>& event, TrackingStep step, std::function<void()> finish = {}) override;
    // The step that drags the end of the pattern, supplied by a host that shows the end; a
    // press on the beats ruler's end marker without one only drops the selection.
    void setEndOfPatternMarkerTracking(TrackingStep step) { m_endOfPatternMarkerTracking = std::move(step); }
    const TrackingStep& endOfPatternMarkerTracking() const override { return m_endOfPatternMarkerTracking; }

    // Marker actions.
    void selectAll(foundation::Object* sender = nullptr);
    void selectNextMarker(foundation::Object* sender = nullptr);
    void selectPreviousMarker(foundation::Object* sender = nullptr);
    void nudgeSelectedMarkersLeft(foundation::Object* sender = nullptr);
    void nudgeSelectedMarkersRight(foundation::Object* sender = nullptr);
    void deleteSelectedMarkers();
    bool validateMenuItem(const ui::MenuItem& item) override;
    bool respondsToAction(std::string_view action) const override;
    void performAction(std::string_view action, foundation::Object* sender) override;

private:
    void initialize();
    void recentreAfterZoom();
    void nudgeSelectedMarkers(double step);
    RowInstance* firstRowInstance() const;

    LoopPattern* m_pattern = nullptr;
    double m_leftPosition = 0.0;
    double m_rightPosition = 0.0;
    float m_pixelsPerBeat = 0.0f;
    float m_maxPixelsPerBeat = 0.0f;
    double m_beatsPerPixel = 0.0;
    double m_autoScrolledBeats = 0.0;
    ui::Point m_clickedPoint;
    ui::Rect m_drawRect;
    double m_leftDrawPosition = 0.0;
    double m_rightDrawPosition = 0.0;
    ui::Rect m_verticalScrollFrame;
    ui::Rect m_verticalScrollContent;
    ui::Rect m_gridFrame;
    QImage m_playheadImage;
    QImage m_endOfPatternImage;
    std::vector<foundation::Ref<BasicTimelineRow>> m_rows;
    std::vector<BasicAudioSectionRow*> m_rowInstanceRows;
    BasicMarkersRow* m_markersRow = nullptr;
    BasicBeatsRuler* m_beatsRuler = nullptr;
    BasicSecondsRuler* m_secondsRuler = nullptr;
    LoopModel* m_model = nullptr;
    double m_playhead = 0.0;
    std::uint32_t m_numberOfRowInstances = 0;
    double m_gridInterval = 4.0;
    float m_verticalZoom = 1.0f;
    float m_verticalOffset = 0.0f;
    bool m_hasCompositeRow = false;
    bool m_hasMarkerRow = false;
    bool m_hasBeatRuler = false;
    bool m_hasSecondRuler = false;
    bool m_hasEndOfPattern = true;
    bool m_hasSectionSelection = true;
    bool m_hasMarkerSelection = false;
    bool m_allowsSectionSelection = true;
    BasicTimelineRow* m_clickedRow = nullptr;
    RowInstance* m_clickedRowInstance = nullptr;
    BasicTimelineCoordinator* m_coordinator = nullptr;
    ui::Scroller* m_verticalScroller = nullptr;
    ui::Scroller* m_horizontalScroller = nullptr;
    foundation::Object* m_delegate = nullptr;
    foundation::ObserverToken m_zoomObserver;
    TrackingStep m_endOfPatternMarkerTracking;
    WaveformImageCache m_waveformImages;
};
