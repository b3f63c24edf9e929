/*
 * Turns linear levels into decibels and then into a bar position in pixels. SetMeter leaves a
 * value and raises a flag; GetDisplay takes the flag, converts the value through LinToDB and
 * DBtoPixel, and moves the bar on between values. Reset works through a second flag, so the bar's
 * movement fields are changed by display reads alone.
 */
#include "Harnix/Dynamics/CDspMeter.h"

#include <array>
#include <cmath>

namespace {

std::array<float, CDspMeter::kLogTableSize> BuildLogTable()
{
    std::array<float, CDspMeter::kLogTableSize> table {};
    for (int i = 1; i < CDspMeter::kLogTableSize - 1; ++i)
        table[static_cast<std::size_t>(i)]
            = static_cast<float>(20.0 * std::log10(static_cast<double>(static_cast<float>(i) * 0.05f)));
    return table;
}

} // namespace

const float* CDspMeter::LogTable()
{
    static const std::array<float, kLogTableSize> table = BuildLogTable();
    return table.data();
}

CDspMeter::CDspMeter()
{
    // Built here, on the control side, so that no display read ever builds it.
    LogTable();
}

float CDspMeter::LinearToDecibels(float x)
{
    // Negated so that NaN also leaves here instead of reaching the table index.
    if (!(x > 0.0f))
        return -100.0f;
    // Infinity would never leave the loop below.
    if (x > 3.0e38f)
        x = 3.0e38f;
    float offset = 0.0f;
    while (x < 1.0f) {
        x *= 10.0f;
        offset -= 20.0f;
    }
    while (x >= 10.0f) {
        x *= 0.1f;
        offset += 20.0f;
    }
    // With x now from 1 to just under 10, the index runs from 20 (0 dB) to 199. For 0.25 the loop
    // gives 2.5 and -20, entry 50 holds 7.96, and the answer is -12.04 dB.
    const long index = static_cast<long>(x * 0.1f * 199.0f + 0.5f);
    return LogTable()[index] + offset;
}

void CDspMeter::SetMeter(float value)
{
    m_fMeter.store(value, std::memory_order_relaxed);
    m_fDisplayValue.store(value + 0.00001f, std::memory_order_relaxed);
    // Stored last with release: a GetDisplay that sees the flag also sees this value.
    m_bNewValue.store(1, std::memory_order_release);
}

void CDspMeter::Reset()
{
    const float resetValue = m_fResetValue.load(std::memory_order_relaxed);
    m_fMeter.store(resetValue, std::memory_order_relaxed);
    m_fDisplayValue.store(resetValue, std::memory_order_relaxed);
    m_bNewValue.store(0, std::memory_order_relaxed);
    m_bRestart.store(1, std::memory_order_release);
}

float CDspMeter::DBtoPixel(float dB)
{
    if (dB > 0.0f)
        return 0.0f;
    if (dB > -1.0f)
        return 2.0f * (dB * -12.0f);
    if (dB > -6.0f)
        return 2.0f * (dB * -6.0f + 6.0f);
    if (dB > -13.3f)
        return 2.0f * (dB * -3.0f + 24.0f);
    if (dB > -50.0f)
        return 2.0f * (dB * -1.2f + 48.0f);
    return 216.0f;
}

long CDspMeter::GetDisplay()
{
    if (m_bRestart.exchange(0, std::memory_order_acquire)) {
        m_fTargetPixel = 0.0f;
        m_fSlope = 0.0f;
        m_fTicks = 1.0f;
        m_fLastTicks = 1.0f;
    }
    float position;
    if (m_bNewValue.exchange(0, std::memory_order_acquire)) {
        const float target = DBtoPixel(LinToDB(m_fDisplayValue.load(std::memory_order_relaxed)));
        // Pixels per read over the last interval. From 24 to 84 after two reads without a value
        // the slope is 20, and the reads give 84, 104, 124 and then 124 again.
        m_fSlope = (target - m_fTargetPixel) / (m_fTicks + 1.0f);
        m_fLastTicks = m_fTicks;
        m_fTicks = 0.0f;
        m_fTargetPixel = target;
        position = target;
    } else {
        m_fTicks += 1.0f;
        position = m_fTargetPixel + m_fSlope * (m_fTicks < m_fLastTicks ? m_fTicks : m_fLastTicks);
    }
    // The carried-on movement can run past either end of the bar.
    const float highest = MaxPixel();
    if (position > highest)
        position = highest;
    if (position < 0.0f)
        position = 0.0f;
    m_fMeter.store(m_fResetValue.load(std::memory_order_relaxed), std::memory_order_relaxed);
    return static_cast<long>(position + 0.5f);
}
