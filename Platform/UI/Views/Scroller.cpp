/*
 * Keeps the value and knob share within 0 to 1 and reports two ways: the setters tell the
 * observer, while hit runs the action and does not call the observer itself.
 */
#include "UI/Views/Scroller.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// Comparisons with NaN are false, so std::clamp alone would let it through.
float unit(float value) { return std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f); }

} // namespace

void Scroller::setEnabled(bool enabled)
{
    m_enabled = enabled;
    changed();
}

void Scroller::setDoubleValue(float value)
{
    m_value = unit(value);
    changed();
}

void Scroller::setKnobProportion(float proportion)
{
    m_knobProportion = unit(proportion);
    changed();
}

void Scroller::setDoubleValue(float value, float knobProportion)
{
    m_value = unit(value);
    m_knobProportion = unit(knobProportion);
    changed();
}

void Scroller::hit(int part, float value)
{
    m_hitPart = part;
    if (part == Knob || part == ZoomKnobLeft || part == ZoomKnobRight)
        m_value = unit(value);
    if (m_action)
        m_action(*this);
}

void Scroller::changed()
{
    if (m_observer)
        m_observer();
}

} // namespace ui
