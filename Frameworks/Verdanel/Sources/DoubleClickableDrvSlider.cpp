#include "Verdanel/DoubleClickableDrvSlider.h"

#include <QMouseEvent>

DoubleClickableDrvSlider::DoubleClickableDrvSlider(Qt::Orientation orientation, QWidget* parent)
    : NSDrvSlider(orientation, parent)
{
}

void DoubleClickableDrvSlider::setDefaultValue(double value)
{
    m_defaultValue = value;
    m_hasSetDefaultValue = true;
}

// Qt reports the second press of a double click here, and a third press as an ordinary one.
void DoubleClickableDrvSlider::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && isEnabled() && m_hasSetDefaultValue) {
        setDoubleValue(m_defaultValue);
        sendAction();
        event->accept();
        return;
    }
    NSDrvSlider::mouseDoubleClickEvent(event);
}
