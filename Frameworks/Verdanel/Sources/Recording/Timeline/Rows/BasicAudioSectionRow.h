#pragma once
// The row that shows the audio sections of one row instance of the timeline's pattern: a
// selection bar along its top, where time slices are made, the sections below it, the
// feedback of the current time slice and of a marquee being dragged, and, while the mouse is
// tracked, the selected sections moved by the drag. It scrolls vertically with the other
// section rows.
//
// A press in the bar makes, extends or clears a time slice (a plain click moves the playhead);
// a press on a section selects it and drags the selection by quantised beats and whole rows,
// or, near its left edge, trims it; a press on the background drags a marquee. Drags run in
// the timeline's tracking session: what follows a release runs when the release arrives.
#include <cstdint>
#include <functional>

#include "Document/DocumentTypes.h"
#include "Foundation/Notification.h"
#include "Foundation/ObserverToken.h"
#include "Verdanel/Recording/Timeline/Rows/BasicTimelineRow.h"

class AudioSection;
class PatternInstance;
class RowInstance;

class BasicAudioSectionRow : public BasicTimelineRow {
public:
    // The limits of a move: the rows the pressed row may reach and the lowest position of the
    // pressed section (so the selection's first section stays at or after beat 0).
    struct TrackingConstraints {
        std::int64_t lowestRowIndex = 0;
        std::int64_t highestRowIndex = 0;
        double lowestPosition = 0.0;
    };

    // The pattern must have a row instance at the index.
    BasicAudioSectionRow(TimelineRowHost* timeline, const ui::Rect& frame, std::uint32_t rowInstanceIndex);
    ~BasicAudioSectionRow() override;

    std::uint32_t rowInstanceIndex() const { return m_rowInstanceIndex; }
    // Not owned.
    RowInstance* rowInstance() const { return m_rowInstance; }
    bool hasSelectionBar() const { return m_hasSelectionBar; }
    void setHasSelectionBar(bool flag) { m_hasSelectionBar = flag; }
    bool isTrackingMarquee() const { return m_trackingMarquee; }
    BeatRange marqueeRange() const { return m_marqueeRange; }
    AudioSection* clickedSection() const { return m_clickedSection; }
    const TrackingConstraints& trackingConstraints() const { return m_trackingConstraints; }

    // Handlers a host registers under its own names: the object must be this row's row
    // instance (time slice, section selection) or its song (pattern sequence).
    void didChangeBasicTimesliceSelectionNotification(const foundation::Notification& notification);
    void didChangeBasicAudioSectionSelectionNotification(const foundation::Notification& notification);
    void didChangePatternSequenceNotification(const foundation::Notification& notification);

    void drawRect(ui::Canvas& canvas, const ui::Rect& rect) override;
    // The background where nothing is drawn yet, then the selection bar when the row has one.
    void drawBackground(ui::Canvas& canvas, const ui::Rect& rect);
    void drawSelectionBarFeedback(ui::Canvas& canvas, const ui::Rect& rect);
    void drawMarquee(ui::Canvas& canvas, const ui::Rect& rect);
    // The sections of the pattern instance's row instance, repeated over the instance.
    void drawGhostedSections(ui::Canvas& canvas, const ui::Rect& rect, PatternInstance* pattern, double from);
    void clipFromBeat(ui::Canvas& canvas, double from, double to);

    // Mouse handling.
    void mouseDown(const foundation::Ref<ui::Event>& event) override;
    // The bar and everything above it.
    bool pointInSelectionBar(ui::Point point) const;
    void mouseDownInSelectionBar(const foundation::Ref<ui::Event>& event);
    void trackSelectionBar(const foundation::Ref<ui::Event>& event);
    void extendBasicTimesliceSelection(const foundation::Ref<ui::Event>& event);
    void mouseDownInSection(std::uint32_t index, const foundation::Ref<ui::Event>& event);
    // Shift and Command count only with an event.
    void selectSection(AudioSection* section, const ui::Event* event);
    // Runs until the release; then done.
    void moveSection(AudioSection* section, const foundation::Ref<ui::Event>& event, std::function<void()> done);
    void trackSection(const foundation::Ref<ui::Event>& event);
    void trackSectionLeftEdge(const foundation::Ref<ui::Event>& event);
    void mouseDownInBackground(const foundation::Ref<ui::Event>& event) override;
    void trackMarquee(const foundation::Ref<ui::Event>& event);

private:
    void drawSectionsOfRowInstance(ui::Canvas& canvas, RowInstance* rowInstance, double offset, bool selectedOnly);
    // Whether a press at the point on the section takes hold of its left edge.
    bool pointOnLeftEdge(ui::Point point, const AudioSection* section) const;

    std::uint32_t m_rowInstanceIndex;
    RowInstance* m_rowInstance;
    double m_selectionBase = 0.0;
    BeatRange m_marqueeRange { 0.0, 0.0 };
    bool m_trackingMarquee = false;
    AudioSection* m_clickedSection = nullptr;
    double m_originalPosition = 0.0;
    double m_positionOffset = 0.0;
    // A trim starts once the pointer leaves the point pressed.
    ui::Point m_trimPressPoint;
    bool m_trimStarted = false;
    TrackingConstraints m_trackingConstraints;
    bool m_hasSelectionBar = true;
    foundation::ObserverToken m_waveformObserver;
};
