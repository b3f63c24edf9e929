/*
 * Shows a VUMeterModel as a widget and passes clicks to it. The model asks for a repaint through
 * its redraw handler, which calls update(); paintEvent() then fetches a plan and paints the unlit
 * bar, lit bar, hold line and light in that order. The images are chosen by index, 0 for off and 1
 * for on, and the model works in coordinates that flippedRect() must convert, for source
 * rectangles as well as targets.
 */
#include "Verdanel/Recording/VUMeterView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTransform>

#include "Verdanel/VerdanelBundle.h"

namespace {

// The model lays out from the lower left; the widget paints from the upper left.
QRectF flippedRect(const MeterRect& r, double height)
{
    // In a height of 115 a bar from 0 to 50 gets its top edge at 65.
    return QRectF(r.x, height - r.y - r.height, r.width, r.height);
}

const QColor& peakHoldColor()
{
    static const QColor color = QColor::fromRgbF(242.0f / 255.0f, 246.0f / 255.0f, 1.0f, 0.85f);
    return color;
}

} // namespace

VUMeterView::VUMeterView(QSize size, QWidget* parent, VUMeterModel::Clock clock)
    : QWidget(parent)
    , m_model(std::make_unique<VUMeterModel>(size.width(), size.height(), std::move(clock)))
{
    // The model settles its orientation once from this size, so the widget must not be resized.
    setFixedSize(size);
    setAttribute(Qt::WA_TranslucentBackground);
    // The view owns the model, so the captured pointer outlives the handler's use.
    m_model->setRedrawHandler([this] { update(); });
    setMeterImage(VerdanelBundle::imageNamed("meter_off"), false);
    setMeterImage(VerdanelBundle::imageNamed("meter_on"), true);
    setPeakImage(VerdanelBundle::imageNamed("meter_lightoff"), false);
    setPeakImage(VerdanelBundle::imageNamed("meter_lighton"), true);
}

VUMeterView::~VUMeterView() = default;

void VUMeterView::setMeterImage(const QImage& image, bool active)
{
    QImage stored = image;
    const bool vertical = m_model->isVerticalOrientation();
    const bool across = vertical ? image.width() > image.height() : image.height() > image.width();
    if (!image.isNull() && across) {
        // Turned a quarter clockwise about its centre into an image of the swapped size (the
        // widget's y axis runs down, so the angle is positive here).
        stored = QImage(image.height(), image.width(), QImage::Format_ARGB32_Premultiplied);
        stored.fill(Qt::transparent);
        QPainter painter(&stored);
        // Read these from the last to the first: the image's centre goes to the origin, is turned
        // there, and moves to the centre of the new image. A 100 by 10 picture becomes 10 by 100,
        // with its left end at the top.
        painter.translate(stored.width() / 2.0, stored.height() / 2.0);
        painter.rotate(90.0);
        painter.translate(-image.width() / 2.0, -image.height() / 2.0);
        painter.drawImage(0, 0, image);
    }
    m_meterImage[active ? 1 : 0] = stored;
    // One size serves both bar images, because drawPlan() takes only one. The image set last
    // decides it, so the two need equal dimensions.
    m_meterImageSize = stored.size();
    update();
}

void VUMeterView::setPeakImage(const QImage& image, bool active)
{
    m_peakImage[active ? 1 : 0] = image;
    m_peakImageSize = image.size();
    update();
}

void VUMeterView::createProxyImages()
{
    const int w = width();
    const int h = height();
    const bool vertical = m_model->isVerticalOrientation();
    const QSize bar = vertical ? QSize(w, std::max(1, w - 1)) : QSize(std::max(1, h - 1), w);
    const QSize light = vertical ? QSize(w, w) : QSize(h, h);
    // All four images are replaced even if just one is missing, so each pair matches the single
    // size stored for it.
    for (int i = 0; i < 2; ++i) {
        m_meterImage[i] = QImage(bar, QImage::Format_ARGB32_Premultiplied);
        m_meterImage[i].fill(i == 1 ? QColor(200, 200, 200) : QColor(70, 70, 70));
        m_peakImage[i] = QImage(light, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined pixels, and the corners around the circle must be clear.
        m_peakImage[i].fill(Qt::transparent);
        QPainter painter(&m_peakImage[i]);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(i == 1 ? QColor(230, 30, 30) : QColor(70, 70, 70));
        painter.drawEllipse(QRectF(QPointF(0, 0), QSizeF(light)));
    }
    m_meterImageSize = bar;
    m_peakImageSize = light;
}

void VUMeterView::paintEvent(QPaintEvent*)
{
    // The check waits for the first paint so that images set after construction count, and the
    // flag keeps it from running again.
    if (!m_hasImages) {
        bool missing = false;
        for (int i = 0; i < 2; ++i)
            missing = missing || m_meterImage[i].isNull() || m_peakImage[i].isNull();
        if (missing)
            createProxyImages();
        m_hasImages = true;
    }
    const double w = width();
    const double h = height();
    const double iw = m_meterImageSize.width();
    const double ih = m_meterImageSize.height();
    // Planning advances the model's hold line state, so ask for one plan per paint.
    const VUMeterModel::DrawPlan plan = m_model->drawPlan(w, h, iw, ih);
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(flippedRect(plan.unlitTarget, h), m_meterImage[0], flippedRect(plan.unlitSource, ih));
    painter.drawImage(flippedRect(plan.litTarget, h), m_meterImage[1], flippedRect(plan.litSource, ih));
    if (plan.drawsHold) {
        // Source-atop keeps the line to pixels the bars have already covered, so it must follow
        // them. Source replaces the pixels, alpha included.
        if (plan.holdOverDrawnPixelsOnly)
            painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        else
            painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(flippedRect(plan.holdRect, h), peakHoldColor());
        // The light needs ordinary blending again, or its transparent corners would not be
        // respected.
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    painter.drawImage(flippedRect(plan.peakTarget, h), m_peakImage[plan.peakImageIndex]);
}

void VUMeterView::mousePressEvent(QMouseEvent* event)
{
    m_model->click(event->modifiers().testFlag(Qt::AltModifier));
    // An accepted press does not travel on to the parent widget.
    event->accept();
}
