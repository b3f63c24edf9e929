/*
 * Posts one notification before the base slider handles a press and one after it handles the
 * release, with m_tracking pairing them.
 */
#include "Application/ZTSlider.h"

#include <QMouseEvent>

#include "Foundation/NotificationCenter.h"

ZTSlider::ZTSlider(QWidget* parent)
    : NSDrvSlider(Qt::Horizontal, parent)
{
}

void ZTSlider::mousePressEvent(QMouseEvent* event)
{
    m_tracking = true;
    foundation::NotificationCenter::defaultCenter().post(ZTSensitivitySliderIsChangingNotification, this);
    NSDrvSlider::mousePressEvent(event);
}

void ZTSlider::mouseReleaseEvent(QMouseEvent* event)
{
    // The base class goes first, so the end is announced after its release handling.
    NSDrvSlider::mouseReleaseEvent(event);
    if (!m_tracking)
        return;
    m_tracking = false;
    foundation::NotificationCenter::defaultCenter().post(ZTSensitivitySliderDidChangeNotification, this);
}
