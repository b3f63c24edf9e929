/*
 * Keeps a range, a value and an animation phase, and paints the bar afresh from them whenever one
 * changes. While animating, a repeating timer calls heartBeat, which moves the phase that shifts
 * the stripes. The timer reference doubles as the sign that the animation runs, so starting twice
 * makes no second timer and stopping twice does nothing.
 */
#include "Dravune/NSDrvProgressIndicator.h"

#include <algorithm>

#include <QPainter>
#include <QPainterPath>

namespace {

constexpr double kHeartBeatInterval = 1.0 / 20.0;
constexpr int kStripeWidth = 12;

} // namespace

NSDrvProgressIndicator::NSDrvProgressIndicator(QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The timer's callback holds a plain pointer to this object, so the timer must be stopped before
// the object goes.
NSDrvProgressIndicator::~NSDrvProgressIndicator() { stopAnimation(); }

void NSDrvProgressIndicator::setMinValue(double value)
{
    m_minValue = value;
    update();
}

void NSDrvProgressIndicator::setMaxValue(double value)
{
    m_maxValue = value;
    update();
}

void NSDrvProgressIndicator::setDoubleValue(double value)
{
    m_value = value;
    update();
}

void NSDrvProgressIndicator::setIndeterminate(bool flag)
{
    m_indeterminate = flag;
    update();
}

void NSDrvProgressIndicator::startAnimation()
{
    if (m_animation)
        return;
    m_animation = ui::Timer::scheduledTimer(kHeartBeatInterval, true, [this](ui::Timer&) { heartBeat(); });
}

void NSDrvProgressIndicator::stopAnimation()
{
    if (!m_animation)
        return;
    // Letting go of the reference is not relied on to end the timer, so it is invalidated first.
    // The phase is kept, and a later start goes on from there.
    m_animation->invalidate();
    m_animation = nullptr;
    update();
}

void NSDrvProgressIndicator::heartBeat()
{
    // The phase wraps after one stripe and one gap, 24 units, where the pattern repeats, so the
    // step from 23 to 0 shows no jump.
    m_phase = (m_phase + 1) % (2 * kStripeWidth);
    update();
}

void NSDrvProgressIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF groove = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = std::min(groove.height() / 2.0, 4.0);
    const QPalette& colors = palette();
    QPainterPath outline;
    outline.addRoundedRect(groove, radius, radius);
    painter.fillPath(outline, colors.color(QPalette::Base).darker(104));
    painter.save();
    // The clip gives the fill and the stripes the rounded ends of the groove.
    painter.setClipPath(outline);
    const QColor fill = colors.color(QPalette::Highlight);
    if (m_indeterminate) {
        painter.fillRect(groove, fill.lighter(125));
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        const qreal h = groove.height();
        // Starts one period to the left so that stripes slide in from the edge: at phase 5 they
        // stand at -19, 5, 29 and so on. The slant moves their upper ends right by the height of
        // the groove, and the clip cuts off what lies outside.
        for (qreal x = -2.0 * kStripeWidth + m_phase; x < groove.width() + h; x += 2.0 * kStripeWidth) {
            QPolygonF stripe;
            stripe << QPointF(x, groove.bottom()) << QPointF(x + kStripeWidth, groove.bottom())
                   << QPointF(x + kStripeWidth + h, groove.top()) << QPointF(x + h, groove.top());
            painter.drawPolygon(stripe);
        }
    } else if (m_maxValue > m_minValue) {
        // The check above keeps the division away from an empty range, which shows no fill. In a
        // range of 0 to 200 a value of 50 fills a quarter; values outside the range fill nothing
        // or everything.
        const double fraction = std::clamp((m_value - m_minValue) / (m_maxValue - m_minValue), 0.0, 1.0);
        painter.fillRect(QRectF(groove.left(), groove.top(), groove.width() * fraction, groove.height()), fill);
    }
    // Lifts the clip before the border is drawn, as it would cut away the outer half of the line.
    painter.restore();
    painter.setPen(QPen(colors.color(QPalette::Mid), 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);
}
