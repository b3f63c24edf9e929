/*
 * Shows an AvailableSpaceModel as a bar. The model's change handler leads to showTexts, which
 * copies the tooltip and the label's text and asks for a repaint; paintEvent then reads the share
 * afresh from the model, so the widget keeps no numbers of its own.
 */
#include "Verdanel/Recording/AvailableSpaceBar.h"

#include <QLabel>
#include <QPainter>

AvailableSpaceBar::AvailableSpaceBar(QWidget* parent, AvailableSpaceModel::VolumeReader reader)
    : QWidget(parent)
    , m_model(std::move(reader))
{
    m_model.setChangeHandler([this] { showTexts(); });
    showTexts();
}

// The handler captures this, so it is cleared before the members it reaches are destroyed.
AvailableSpaceBar::~AvailableSpaceBar() { m_model.setChangeHandler({}); }

void AvailableSpaceBar::setBackgroundImage(const QImage& image)
{
    m_background = image;
    update();
}

void AvailableSpaceBar::setForegroundImage(const QImage& image)
{
    m_foreground = image;
    update();
}

void AvailableSpaceBar::setDisplayLabel(QLabel* label)
{
    m_label = label;
    if (label && !label->text().isEmpty()) {
        m_model.setDisplayFormat(label->text().toStdString());
        label->clear();
    }
    showTexts();
}

void AvailableSpaceBar::showTexts()
{
    setToolTip(QString::fromStdString(m_model.toolTip()));
    // The QPointer is null once the label has been deleted elsewhere.
    if (m_label && !m_model.displayText().empty())
        m_label->setText(QString::fromStdString(m_model.displayText()));
    update();
}

void AvailableSpaceBar::paintEvent(QPaintEvent*)
{
    const double r = m_model.availableRatio();
    const double w = width();
    const double h = height();
    QPainter painter(this);
    if (!m_foreground.isNull() && !m_background.isNull()) {
        const double fw = m_foreground.width(), fh = m_foreground.height();
        const double bw = m_background.width(), bh = m_background.height();
        // Both pictures are cut at the share, not squeezed: at 0.25 and a width of 160, the
        // foreground's left quarter fills 0 to 40 and the background's right three quarters 40 to
        // 160.
        painter.drawImage(QRectF(0, 0, w * r, h), m_foreground, QRectF(0, 0, fw * r, fh));
        painter.drawImage(QRectF(w * r, 0, w * (1 - r), h), m_background, QRectF(bw * r, 0, bw * (1 - r), bh));
        return;
    }
    // The track over the whole bar, then the used share from the left.
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& colours = palette();
    painter.setPen(colours.color(QPalette::Mid));
    painter.setBrush(colours.color(QPalette::Base));
    painter.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 3, 3);
    // Inside the outline: 160 wide with 0.25 available gives 158 * 0.75 = 118.5.
    const double used = (w - 2) * (1 - r);
    if (used > 0.5) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colours.color(QPalette::Highlight));
        painter.drawRoundedRect(QRectF(1, 1, used, h - 2), 2.5, 2.5);
    }
}
