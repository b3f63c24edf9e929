#pragma once
// What a timeline row asks of the timeline it lies in (geometry, scrolling, the conversions between
// beats, seconds and pixels, drawing a section, following the mouse) and of its coordinator (the
// selection and what a drag has moved so far). The rows know both only through these, so that the
// timeline, which builds its rows, and the rows do not include each other.
#include <cstdint>
#include <functional>

#include <QImage>

#include "Foundation/Ref.h"
#include "UI/Drawing/Canvas.h"
#include "UI/Drawing/TextAttributes.h"
#include "UI/Events/Event.h"

class AudioSection;
class BasicAudioSectionSelection;
class BasicBeatsRuler;
class BasicLoopSelection;
class BasicMarkerSelection;
class BasicTimelinePlayheadDelegate;
class BasicTimelineRow;
class BasicTimesliceSelection;
class LoopModel;
class LoopPattern;
class PatternInstance;
class RowInstance;
class TimelineMarker;
namespace foundation {
class Object;
} // namespace foundation

// The coordinator's side, as the rows use it.
class TimelineRowSelection {
public:
    virtual bool isTrackingMouse() const = 0;
    virtual double positionTrackingDelta() const = 0;
    virtual void setPositionTrackingDelta(double beats) = 0;
    virtual std::int32_t rowInstanceTrackingDelta() const = 0;
    virtual void setRowInstanceTrackingDelta(std::int32_t rows) = 0;
    virtual BasicLoopSelection* selection() const = 0;
    virtual std::uint8_t selectionType() const = 0;
    virtual BasicTimesliceSelection* timesliceSelection() const = 0;
    virtual BasicAudioSectionSelection* audioSectionSelection() const = 0;
    virtual BasicMarkerSelection* markerSelection() const = 0;
    virtual void setSelection(BasicLoopSelection* selection, bool sendNotification = true) = 0;
    virtual void deselectAll() = 0;
    virtual foundation::Ref<TimelineMarker> createMarkerAtPosition(double beats) = 0;

protected:
    ~TimelineRowSelection() = default;
};

// The timeline's side.
class TimelineRowHost {
public:
    using TrackingStep = std::function<void(const foundation::Ref<ui::Event>& event)>;

    // The coordinator of the moment; null before the timeline has one.
    virtual TimelineRowSelection* rowSelection() const = 0;
    virtual LoopModel* model() const = 0;
    virtual LoopPattern* pattern() const = 0;
    virtual foundation::Object* delegate() const = 0;
    virtual BasicTimelinePlayheadDelegate* playheadDelegate() const = 0;

    // The timeline's own bounds, and asking it to redraw (all of it, or a rectangle).
    virtual ui::Rect timelineBounds() const = 0;
    virtual void redraw() = 0;
    virtual void redrawRect(const ui::Rect& rect) = 0;
    virtual void cursorAreasChanged() = 0;
    // The text cell whose font the rulers measure their labels with.
    virtual const ui::TextAttributes& labelText() const = 0;

    virtual float verticalOffset() const = 0;
    virtual const ui::Rect& verticalScrollFrame() const = 0;
    virtual double leftPosition() const = 0;
    virtual double rightPosition() const = 0;
    virtual double leftDrawPosition() const = 0;
    virtual double rightDrawPosition() const = 0;
    virtual double beatsPerPixel() const = 0;
    virtual double autoScrolledBeats() const = 0;
    virtual float beatsToHorizontalOffset(double beats) const = 0;
    virtual double horizontalOffsetToBeats(float x) const = 0;
    virtual double horizontalOffsetToSeconds(float x) const = 0;
    virtual float secondsToHorizontalOffset(double seconds) const = 0;
    virtual float secondsToPixels(double seconds) const = 0;
    virtual float durationToPixels(double beats) const = 0;
    virtual double pixelsToDuration(float pixels) const = 0;
    virtual double quantizeTime(double time, double quantization) const = 0;
    virtual double quantizeTime(double time) const = 0;
    virtual void setGridInterval(double beats) = 0;

    virtual double playhead() const = 0;
    virtual void setPlayhead(double beats) = 0;
    virtual ui::Rect playheadFrame() const = 0;
    virtual const QImage& playheadImage() const = 0;
    virtual bool hasEndOfPattern() const = 0;
    virtual bool endOfPatternIsInDrawRange() const = 0;
    virtual const QImage& endOfPatternImage() const = 0;
    virtual const TrackingStep& endOfPatternMarkerTracking() const = 0;
    virtual BasicBeatsRuler* beatsRuler() const = 0;

    virtual bool allowsSectionSelection() const = 0;
    virtual bool hasSectionSelection() const = 0;
    virtual bool hasMarkerSelection() const = 0;
    virtual void drawSection(ui::Canvas& canvas, AudioSection* section, const BasicTimelineRow* row,
        PatternInstance* pattern, double positionOffset)
        = 0;
    virtual ui::Rect frameForSection(
        const AudioSection* section, const BasicTimelineRow* row, double positionOffset) const = 0;
    virtual float growMarginWidth(const AudioSection* section) const = 0;

    virtual ui::Point pointFromEvent(const ui::Event& event) const = 0;
    virtual double positionFromEvent(const ui::Event& event) const = 0;
    virtual double quantizedPositionFromEvent(const ui::Event& event) const = 0;
    virtual BasicTimelineRow* pointToRow(ui::Point point) const = 0;
    virtual ui::Point clickedPoint() const = 0;
    virtual void setClickedRowInstance(RowInstance* rowInstance) = 0;
    virtual void mouseDownInBackground(const foundation::Ref<ui::Event>& event) = 0;
    virtual void trackMouse(
        const foundation::Ref<ui::Event>& event, TrackingStep step, std::function<void()> finish = {})
        = 0;

protected:
    ~TimelineRowHost() = default;
};
