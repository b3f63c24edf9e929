/*
 * Fills the area being repainted with the stored colour, so Qt is told not to erase it first.
 */
#include "Verdanel/ColorView.h"

#include <QPaintEvent>
#include <QPainter>

ColorView::ColorView(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ColorView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), m_color);
}
