/*
 * Draws a wheel of spokes whose darkest one moves on with a repeating timer. The timer's existence
 * is the animation state: starting creates it, stopping invalidates and clears it, and painting
 * reads it through isAnimating(). Each tick advances the phase and asks for a repaint.
 */
#include "UI/Controls/SpinningProgressIndicator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <QPainter>

namespace ui {

namespace {

constexpr int kSpokes = 12;
// With twelve spokes this makes one turn per second.
constexpr double kStepInterval = 1.0 / 12.0;

} // namespace

SpinningProgressIndicator::SpinningProgressIndicator(QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The timer's callback holds this widget's pointer, so the timer must be invalidated before the
// widget goes.
SpinningProgressIndicator::~SpinningProgressIndicator() { stopAnimation(); }

void SpinningProgressIndicator::startAnimation()
{
    // A second start keeps the running timer instead of adding another, which would double the
    // speed.
    if (m_timer)
        return;
    m_timer = Timer::scheduledTimer(kStepInterval, true, [this](Timer&) { step(); });
    update();
}

void SpinningProgressIndicator::stopAnimation()
{
    if (!m_timer)
        return;
    m_timer->invalidate();
    m_timer = nullptr;
    update();
}

void SpinningProgressIndicator::setDisplayedWhenStopped(bool flag)
{
    m_displayedWhenStopped = flag;
    update();
}

void SpinningProgressIndicator::step()
{
    m_phase = (m_phase + 1) % kSpokes;
    update();
}

void SpinningProgressIndicator::paintEvent(QPaintEvent*)
{
    if (!isAnimating() && !m_displayedWhenStopped)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(width(), height());
    painter.translate(width() / 2.0, height() / 2.0);
    const QColor base = palette().color(QPalette::WindowText);
    QPen pen;
    pen.setCapStyle(Qt::RoundCap);
    // A 16-pixel wheel gets a pen about 1.8 wide; below 13.5 pixels the minimum of 1.5 applies.
    pen.setWidthF(std::max(1.5, side / 9.0));
    for (int spoke = 0; spoke < kSpokes; ++spoke) {
        // The spoke at the phase is darkest; the others fade behind it.
        const int age = (m_phase - spoke + kSpokes) % kSpokes;
        QColor color = base;
        // While spinning, age 0 is opaque and age 11 has alpha 0.25. At phase 2, spoke 1 has age 1
        // and spoke 3 has age 11, so the tail trails behind the motion. A stopped wheel is evenly
        // pale.
        color.setAlphaF(isAnimating() ? 1.0 - 0.75 * age / (kSpokes - 1) : 0.35);
        pen.setColor(color);
        painter.setPen(pen);
        const double angle = 2.0 * std::numbers::pi * spoke / kSpokes;
        // The y axis points down, hence the minus: spoke 0 points up, spoke 3 to the right, and
        // the phase runs clockwise.
        const QPointF direction(std::sin(angle), -std::cos(angle));
        painter.drawLine(direction * side * 0.22, direction * side * 0.44);
    }
}

} // namespace ui
