/*
 * Paints a button from the widget's palette: a filled and bordered outline, then the image for the
 * checked state or else the text, then a focus ring along the same outline. The tab type changes
 * only the shape of the outline. The image source also sets the preferred size, so replacing it
 * renews both layout and painting.
 */
#include "Dravune/NSDrvMatrixButton.h"

#include <QPainter>
#include <QPainterPath>

NSDrvMatrixButton::NSDrvMatrixButton(QWidget* parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setFocusPolicy(Qt::TabFocus);
}

QSize NSDrvMatrixButton::sizeHint() const
{
    if (m_imageSource) {
        const QImage image = m_imageSource->image();
        // The size comes from the off image, so checking the button does not change it. An image
        // of 56 by 40 pixels at ratio 2 is 28 by 20 logical, which gives 36 by 26.
        if (!image.isNull())
            return (QSizeF(image.size()) / image.devicePixelRatio()).toSize() + QSize(8, 6);
    }
    return QSize(28, 22);
}

void NSDrvMatrixButton::setThemeImageSource(foundation::Ref<DrvThemeImageSource> source)
{
    m_imageSource = std::move(source);
    updateGeometry();
    update();
}

void NSDrvMatrixButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& colors = palette();
    // The half-pixel inset centres the one-unit border on pixels, which keeps it sharp and inside
    // the widget.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = 4.0;
    QPainterPath outline;
    // The square halves overlap the rounded frame: they join it, not cut holes into it.
    outline.setFillRule(Qt::WindingFill);
    // Tabs are square where they meet their neighbours.
    const bool roundLeft = m_tabType == kNoTab || m_tabType == kLeftTab;
    const bool roundRight = m_tabType == kNoTab || m_tabType == kRightTab;
    outline.addRoundedRect(frame, radius, radius);
    if (!roundLeft)
        outline.addRect(QRectF(frame.left(), frame.top(), frame.width() / 2.0, frame.height()));
    if (!roundRight)
        outline.addRect(QRectF(frame.center().x(), frame.top(), frame.width() / 2.0, frame.height()));
    // Merges the overlapping shapes into one contour; otherwise the border and the focus ring
    // would also trace the edges of the added rectangles inside the button.
    outline = outline.simplified();
    QColor fill = colors.color(QPalette::Button);
    // Pressing wins over being checked, so a checked button still darkens further while it is held
    // down.
    if (isChecked() || isDown())
        fill = fill.darker(isDown() ? 125 : 115);
    painter.fillPath(outline, fill);
    painter.setPen(QPen(colors.color(QPalette::Mid), 1.0));
    painter.drawPath(outline);
    // Once an image source is set the text is not drawn, even if the source answers a null image.
    if (m_imageSource) {
        const QImage image = m_imageSource->image(isChecked() ? 1 : 0);
        if (!image.isNull()) {
            const QSizeF size = QSizeF(image.size()) / image.devicePixelRatio();
            const QRectF target(
                QPointF(frame.center().x() - size.width() / 2.0, frame.center().y() - size.height() / 2.0), size);
            painter.setOpacity(isEnabled() ? 1.0 : 0.4);
            painter.drawImage(target, image);
        }
    } else if (!text().isEmpty()) {
        painter.setPen(colors.color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
        painter.drawText(frame, Qt::AlignCenter, text());
    }
    if (hasFocus()) {
        painter.setPen(QPen(colors.color(QPalette::Highlight), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(outline);
    }
}
