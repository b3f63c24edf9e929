/*
 * Turns a stream of levels into the state of a meter and that state into rectangles to paint.
 * update() is the heartbeat: it passes the level to setValue(), which raises the bar, hold line
 * and light, then lets the bar fall by the time elapsed, steps the hold line down and asks for a
 * redraw if something visible changed. The painter answers with drawPlan(), which also changes
 * state: it remembers the bar's rectangle for the next plan and can end the hold line, so it
 * belongs in a paint and should run once for each.
 */
#include "Verdanel/Recording/VUMeter.h"

#include <chrono>
#include <cmath>

#include "Foundation/NotificationCenter.h"

const char* const VUMeterResetAllMetersNote = "VUMeterResetAllMeters";

VUMeterModel::VUMeterModel(double frameWidth, double frameHeight, Clock clock)
    : m_clock(std::move(clock))
    , m_vertical(frameWidth < frameHeight)
{
    m_resetObserver = foundation::NotificationCenter::defaultCenter().addObserver(
        VUMeterResetAllMetersNote, {}, [this](const foundation::Notification&) { setPeakLightState(false); });
}

VUMeterModel::~VUMeterModel() = default;

double VUMeterModel::now() const
{
    // All times compared here must come from one clock. The default is steady, so changes to the
    // system time cannot disturb the decay or the hold.
    if (m_clock)
        return m_clock();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void VUMeterModel::redraw()
{
    if (m_redraw)
        m_redraw();
}

void VUMeterModel::ensureValidValue()
{
    // NaN fails both comparisons, so it needs its own test.
    if (m_value > m_maxValue)
        m_value = m_maxValue;
    else if (m_value < m_minValue || std::isnan(m_value))
        m_value = m_minValue;
}

double VUMeterModel::scaledValue(double value) const
{
    const double range = m_maxValue - m_minValue;
    // Written as a negation so that a NaN range ends here too.
    if (!(range > 0.0))
        return 0.0;
    // On the default scale -45 gives 51 / 102 = 0.5. Values off the scale give results below 0 or
    // above 1.
    const double scaled = (value - m_minValue) / range;
    return std::isnan(scaled) ? 0.0 : scaled;
}

void VUMeterModel::setMinValue(double value)
{
    if (value == m_minValue)
        return;
    // A bar resting at the old minimum moves with it; otherwise it would show a level on the new
    // scale.
    if (m_displayValue == m_minValue)
        m_displayValue = value;
    m_minValue = value;
    ensureValidValue();
    redraw();
}

void VUMeterModel::setMaxValue(double value)
{
    if (value == m_maxValue)
        return;
    m_maxValue = value;
    ensureValidValue();
    redraw();
}

void VUMeterModel::setValue(double value)
{
    // A NaN from a broken input reads as silence rather than poisoning the display.
    if (std::isnan(value))
        value = m_minValue;
    if (value == m_value)
        return;
    m_value = value;
    ensureValidValue();
    const double time = now();
    // This tests the value as it came in, before clamping, so a peak light threshold above the
    // scale's maximum can still be reached.
    if (value >= m_peakLightValue)
        m_lastPeakTime = time;
    if (m_value > m_displayValue)
        m_displayValue = m_value;
    // The bar has already been raised above, so the line takes the new level and its hold time
    // starts afresh.
    if (m_value > m_peakHoldValue) {
        m_peakHoldValue = m_displayValue;
        m_peakExpirationTime = time + m_peakHoldTime;
    }
    redraw();
    if (m_delegate)
        m_delegate->meterDidUpdate(*this, m_value);
}

void VUMeterModel::resetToMinValue()
{
    // The bar drops without decay. The hold line and the light keep their state, and no redraw is
    // requested.
    m_lastDisplayedValue = m_minValue;
    m_value = m_minValue;
    m_displayValue = m_minValue;
}

void VUMeterModel::update(double value)
{
    if (std::isnan(value))
        value = m_minValue;
    // setValue() returns early for an unchanged value, so the delegate is told here to hear of
    // steady levels too.
    if (m_delegate && value == m_value)
        m_delegate->meterDidUpdate(*this, value);
    setValue(value);
    const double time = now();
    if (m_displayValue > m_value) {
        // The fall depends on elapsed time, not on the number of calls: at 100 a second, 30
        // updates a second take off about 3.3 each. It stops at the current value.
        m_displayValue -= m_decayDelta * (time - m_lastUpdateTime);
        if (m_displayValue < m_value)
            m_displayValue = m_value;
    }
    if (m_peakHoldValue != m_displayValue) {
        m_drawPeakHold = true;
        if (time > m_peakExpirationTime) {
            // The line drops to where the bar is now and waits another hold time, so above a
            // slowly falling bar it descends in steps.
            m_peakHoldValue = m_displayValue;
            // A value far from the default scale makes the comparison below see a change, so the
            // moved line is painted even if the bar stood still.
            m_lastDisplayedValue = -2147483647.0;
            m_peakExpirationTime = time + m_peakHoldTime;
        }
    } else if (!m_drawPeakHold && m_peakExpirationTime > 0.0 && time > m_peakExpirationTime) {
        // drawPlan() has ended the line, but its last paint still showed it. This redraw removes
        // it, and the zeroed time keeps it from repeating.
        m_peakExpirationTime = 0.0;
        redraw();
    }
    if (m_displayValue != m_lastDisplayedValue) {
        m_drawPeakHold = true;
        redraw();
        m_lastDisplayedValue = m_displayValue;
    }
    m_lastUpdateTime = time;
}

void VUMeterModel::setPeakLightState(bool on)
{
    // -1 marks the light as off; otherwise the field holds a time.
    m_lastPeakTime = on ? now() : -1.0;
    redraw();
}

void VUMeterModel::click(bool alternateModifier)
{
    if (alternateModifier)
        foundation::NotificationCenter::defaultCenter().post(VUMeterResetAllMetersNote);
    else
        setPeakLightState(false);
}

VUMeterModel::DrawPlan VUMeterModel::drawPlan(double w, double h, double iw, double ih)
{
    DrawPlan plan;
    const double s = scaledValue(m_displayValue);
    const double p = scaledValue(m_peakHoldValue);
    plan.peakImageIndex = m_lastPeakTime > -1.0 ? 1 : 0;
    // Kept before m_meterRect is overwritten, because the hold line's inset uses the previous
    // paint's scale.
    const MeterRect previousMeter = m_meterRect;
    if (m_vertical) {
        // For 10 by 115 the length is 100: at half level the lit part covers 0 to 50, the unlit
        // part 50 to 100, and the light starts at 101.
        const double length = ((h - w) - 1.0) - 4.0;
        plan.unlitTarget = { 0.0, length - length * (1.0 - s), w, length * (1.0 - s) };
        plan.unlitSource = { 0.0, ih - ih * (1.0 - s), iw, ih * (1.0 - s) };
        plan.litTarget = { 0.0, 0.0, w, length * s };
        plan.litSource = { 0.0, 0.0, iw, ih * s };
        m_meterRect = plan.litTarget;
        if (m_drawPeakHold) {
            // The clamp keeps the line, 2 units thick, inside the bar: with a length of 100 a full
            // level gives 102, cut to 97.
            double y = std::floor(p * length) + 2.0;
            if (y > length - 3.0)
                y = length - 3.0;
            else if (y - 2.0 < 1.0)
                y = 1.0;
            // This is the stretch of the bar image across the meter. Before the first plan the old
            // rectangle is empty, so the line spans the full width.
            const double r = iw > 0.0 ? previousMeter.width / iw : 0.0;
            plan.drawsHold = true;
            plan.holdOverDrawnPixelsOnly = true;
            plan.holdRect = { 2.0 * r, y, w - 4.0 * r, 2.0 };
            // This plan still includes the line; the next one leaves it out unless update() turns
            // it on again.
            if (m_peakHoldValue == m_minValue)
                m_drawPeakHold = false;
        }
        plan.peakTarget = { 0.0, length + 1.0, w, w };
    } else {
        // A 111 by 10 meter also gets a length of 100, with the light filling 101 to 111.
        const double length = w - h - 1.0;
        plan.unlitTarget = { length - length * (1.0 - s), 0.0, length * (1.0 - s), h };
        plan.unlitSource = { iw - iw * (1.0 - s), 0.0, iw * (1.0 - s), ih };
        plan.litTarget = { 0.0, 0.0, length * s, h };
        plan.litSource = { 0.0, 0.0, iw * s, ih };
        m_meterRect = plan.litTarget;
        if (m_drawPeakHold) {
            double x = std::floor(p * length);
            if (x > length - 3.0)
                x = length - 3.0;
            else if (x - 2.0 < 1.0)
                x = 1.0;
            const double r = ih > 0.0 ? previousMeter.height / ih : 0.0;
            plan.drawsHold = true;
            plan.holdRect = { x, 2.0 * r, 2.0, h - 4.0 * r };
            if (m_peakHoldValue == m_minValue)
                m_drawPeakHold = false;
        }
        plan.peakTarget = { length + 1.0, 0.0, h, h };
    }
    m_peakRect = plan.peakTarget;
    return plan;
}
