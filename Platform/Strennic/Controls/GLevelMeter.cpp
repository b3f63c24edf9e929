/*
 * Draws a level bar whose value counts down: 0 is full and the range is empty. LitLength turns the
 * value into pixels, and Draw clips to that length before painting. The longer side of the frame
 * sets the direction, and a square counts as tall.
 */
#include "Strennic/Controls/GLevelMeter.h"

#include "Strennic/Images/GImage.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

// The value starts equal to the range, so a new meter is dark.
GLevelMeter::GLevelMeter(GView* parent, const TInfo& info, long range)
    : GControl(parent, info)
    , m_lRange(std::max(1l, range))
    , m_lValue(std::max(1l, range))
{
}

void GLevelMeter::SetValue(long value, bool redraw)
{
    if (value == m_lValue)
        return;
    m_lValue = value;
    if (redraw)
        Redraw();
}

void GLevelMeter::SetRange(long range)
{
    m_lRange = std::max(1l, range);
    Redraw();
}

long GLevelMeter::LitLength() const
{
    const bool tall = GetFrame().Height() >= GetFrame().Width();
    const long length = tall ? GetFrame().Height() : GetFrame().Width();
    // Values outside 0 to the range show as full or empty. With range 50, value 10 and 100 pixels,
    // 40 × 100 / 50 lights 80; a range of at least 1 keeps the divisor from being zero.
    const long lit = std::clamp(m_lRange - m_lValue, 0l, m_lRange);
    return static_cast<long>(std::lround(static_cast<double>(lit) * length / m_lRange));
}

void GLevelMeter::ResetAttributes()
{
    m_bFill = false;
    m_lFillMode = 0;
    m_lBarAttribute = 0;
    m_mode = GMode();
    m_gradient = nullptr;
    Redraw();
}

void GLevelMeter::Draw(QPainter& painter)
{
    const long w = GetFrame().Width();
    const long h = GetFrame().Height();
    const bool tall = h >= w;
    painter.fillRect(QRect(0, 0, w, h), QColor(0x0E, 0x10, 0x12));
    const long lit = LitLength();
    const QRect litArea = tall ? QRect(0, h - lit, w, lit) : QRect(0, 0, lit, h);
    // Fill mode 1 shades the unlit part with the fill colour and leaves the lit part bright.
    const bool shade = m_bFill && m_lFillMode == 1;
    if (shade) {
        const QRect unlit = tall ? QRect(0, 0, w, h - lit) : QRect(lit, 0, w - lit, h);
        painter.fillRect(unlit, m_fill.ToQColor());
    }
    if (lit <= 0)
        return;
    painter.save();
    painter.setClipRect(litArea);
    m_mode.Apply(painter);
    // Each fill covers the whole meter and the clip cuts it, so a rising level uncovers the
    // picture instead of stretching it.
    if (m_gradient) {
        painter.fillRect(QRect(0, 0, w, h), m_gradient->ToBrush());
    } else if (GImage* image = GetImage(0)) {
        painter.drawImage(QRectF(0, 0, w, h), image->GetQImage());
    } else if (m_bFill && !shade) {
        painter.fillRect(QRect(0, 0, w, h), m_fill.ToQColor());
    } else {
        painter.fillRect(QRect(0, 0, w, h), (HasTint() ? GetTint() : GRGB { 255, 110, 210, 120 }).ToQColor());
    }
    painter.restore();
}
