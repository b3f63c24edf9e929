/*
 * Builds a timeline's view and its two scroll bars in a grid without gaps, then hands the bars'
 * scrollers to the timeline, which keeps them until the destructor detaches them.
 */
#include "Verdanel/Recording/Timeline/BasicTimelineWidget.h"

#include <QGridLayout>

BasicTimelineWidget::BasicTimelineWidget(QWidget* parent)
    : QWidget(parent)
    , m_timeline(new BasicTimeline)
    , m_view(new ui::ViewWidget(m_timeline, this))
    , m_horizontal(new ui::ScrollBar(Qt::Horizontal, this))
    , m_vertical(new ui::ScrollBar(Qt::Vertical, this))
{
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->addWidget(m_view, 0, 0);
    grid->addWidget(m_vertical, 0, 1);
    grid->addWidget(m_horizontal, 1, 0);
    // The view takes the spare room; the cell where the two bars would meet stays empty.
    m_view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_timeline->setScrollers(&m_horizontal->scroller(), &m_vertical->scroller());
}

BasicTimelineWidget::~BasicTimelineWidget()
{
    // The scroll bars go before the timeline: it must not keep acting on them.
    m_timeline->setScrollers(nullptr, nullptr);
}
