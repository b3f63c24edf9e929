/*
 * Maps a range of doubles onto whole Qt positions from 0 to 10000. Values set by the program are
 * clamped and shown without an action, while other position changes are turned back into a value
 * and sent.
 */
#include "Dravune/NSDrvSlider.h"

#include <algorithm>
#include <cmath>

namespace {

// Steps of the Qt range across the slider's range of doubles.
constexpr int kResolution = 10000;

} // namespace

NSDrvSlider::NSDrvSlider(Qt::Orientation orientation, QWidget* parent)
    : QSlider(orientation, parent)
{
    setRange(0, kResolution);
    setSingleStep(kResolution / 100);
    setPageStep(kResolution / 10);
    connect(this, &QAbstractSlider::valueChanged, this, [this](int position) { userMoved(position); });
    showValue();
}

void NSDrvSlider::setMinValue(double value)
{
    m_minValue = value;
    // The value is fitted to the range at once, so set both ends before the value: a minimum of 5
    // while the maximum is 1 moves it to 5.
    setDoubleValue(m_value);
}

void NSDrvSlider::setMaxValue(double value)
{
    m_maxValue = value;
    setDoubleValue(m_value);
}

void NSDrvSlider::setDoubleValue(double value)
{
    if (std::isnan(value) || m_maxValue <= m_minValue)
        m_value = m_minValue;
    else
        m_value = std::clamp(value, m_minValue, m_maxValue);
    showValue();
}

void NSDrvSlider::showValue()
{
    // setValue emits valueChanged before it returns; without this flag userMoved would replace
    // 0.33333 by the rounded 0.3333 and send an action.
    m_showing = true;
    const double span = m_maxValue - m_minValue;
    setValue(span > 0.0 ? static_cast<int>(std::lround((m_value - m_minValue) / span * kResolution)) : 0);
    m_showing = false;
}

void NSDrvSlider::userMoved(int position)
{
    if (m_showing)
        return;
    const double span = m_maxValue - m_minValue;
    // In a range of 0 to 8, position 2500 gives 2.
    m_value = span > 0.0 ? m_minValue + span * position / kResolution : m_minValue;
    sendAction();
}
