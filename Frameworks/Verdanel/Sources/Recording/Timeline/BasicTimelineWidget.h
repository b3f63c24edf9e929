#pragma once
// A timeline on screen: the timeline's view with its horizontal scroll bar below and its
// vertical one at the right, wired to it. Hosts place this widget in their windows and give
// the timeline its coordinator and delegate.
#include <QWidget>

#include "Foundation/Ref.h"
#include "UI/Views/ScrollBar.h"
#include "UI/Views/ViewWidget.h"
#include "Verdanel/Recording/Timeline/BasicTimeline.h"

class BasicTimelineWidget : public QWidget {
public:
    explicit BasicTimelineWidget(QWidget* parent = nullptr);
    ~BasicTimelineWidget() override;

    BasicTimeline& timeline() { return *m_timeline; }
    ui::ViewWidget& timelineView() { return *m_view; }
    ui::ScrollBar& horizontalScrollBar() { return *m_horizontal; }
    ui::ScrollBar& verticalScrollBar() { return *m_vertical; }

    QSize sizeHint() const override { return QSize(640, 240); }

private:
    foundation::Ref<BasicTimeline> m_timeline;
    ui::ViewWidget* m_view;
    ui::ScrollBar* m_horizontal;
    ui::ScrollBar* m_vertical;
};
