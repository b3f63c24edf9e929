#pragma once
// One horizontal band of a timeline (markers, a ruler, the sections of a row instance): not a
// view but a plain object the timeline lays out, draws into its frame and feeds with mouse
// events. The timeline owns its rows and rebuilds them at every layout, so a row keeps the
// timeline's coordinator, song and pattern of the moment it was made.
#include "Foundation/Object.h"
#include "Foundation/Ref.h"
#include "UI/Drawing/Canvas.h"
#include "UI/Events/Event.h"

class TimelineRowHost;
class TimelineRowSelection;
class LoopModel;
class LoopPattern;

class BasicTimelineRow : public foundation::Object {
public:
    // The timeline must be given.
    BasicTimelineRow(TimelineRowHost* timeline, const ui::Rect& frame);

    TimelineRowHost* timeline() const { return m_timelineView; }
    TimelineRowSelection* coordinator() const { return m_coordinator; }
    LoopModel* model() const { return m_model; }
    LoopPattern* pattern() const { return m_pattern; }

    bool verticallyScrolls() const { return m_verticallyScrolls; }
    void setVerticallyScrolls(bool flag) { m_verticallyScrolls = flag; }
    // On screen: moved up by the timeline's vertical scroll offset when the row scrolls.
    ui::Rect frame() const;
    void setFrame(const ui::Rect& frame) { m_frame = frame; }
    ui::Rect unscrolledFrame() const { return m_frame; }
    // The frame, limited to the timeline's vertical scroll frame when the row scrolls.
    ui::Rect visibleArea() const;
    bool intersectsRect(const ui::Rect& rect) const;

    // Takes the timeline's width.
    virtual void resizeWithOldTimelineSize(ui::Size oldSize);
    virtual void didChangeHorizontalZoom();

    void clipToFrame(ui::Canvas& canvas) const;
    // Fills the rectangle with the timeline's background where nothing is drawn yet.
    virtual void drawRect(ui::Canvas& canvas, const ui::Rect& rect);
    void drawSelectionBar(ui::Canvas& canvas, const ui::Rect& rect) const;

    virtual void mouseDown(const foundation::Ref<ui::Event>& event);
    // Hands the press to the timeline's background handling.
    virtual void mouseDownInBackground(const foundation::Ref<ui::Event>& event);
    virtual void mouseUp(const foundation::Ref<ui::Event>& event);

    void setNeedsDisplay() const;

protected:
    TimelineRowHost* m_timelineView;
    TimelineRowSelection* m_coordinator;
    LoopModel* m_model;
    LoopPattern* m_pattern;
    ui::Rect m_frame;
    bool m_verticallyScrolls = false;
};
