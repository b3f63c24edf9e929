/*
 * Paints a place in layers: the background, then either a separator line or the picture with the
 * title over it. The picture and title steps each check for an item and for content, so an item
 * may have one, both or neither.
 */
#include "Verdanel/PopUpMatrixItemCell.h"

#include <QFontMetricsF>

#include "Verdanel/PictureFitting.h"

QColor PopUpMatrixItemCell::highlightColor() { return QColor(141, 147, 159); }

QColor PopUpMatrixItemCell::windowBackgroundColor() { return QColor(194, 200, 212); }

foundation::Ref<ui::Cell> PopUpMatrixItemCell::copy() const
{
    return foundation::Ref<ui::Cell>(new PopUpMatrixItemCell(*this));
}

void PopUpMatrixItemCell::setMenuItem(const ui::MenuItem& item, int index)
{
    m_item = item;
    m_itemIndex = index;
}

void PopUpMatrixItemCell::drawWithFrame(ui::Canvas& canvas, const ui::Rect& frame)
{
    drawBorderAndBackgroundWithFrame(canvas, frame);
    if (!m_item)
        return;
    if (m_item->isSeparatorItem()) {
        // Rounding down keeps the line on whole points when the frame is: a height of 35 puts it
        // 17 below the top.
        const float middle = frame.y + std::floor(frame.height / 2.0f);
        canvas.fillRect(
            ui::Rect { frame.x + kImageInset, middle, frame.width - 2.0f * kImageInset, 1.0f }, QColor(0, 4, 13, 90));
        return;
    }
    drawImageWithFrame(canvas, frame);
    drawTitleWithFrame(canvas, frame);
}

void PopUpMatrixItemCell::drawBorderAndBackgroundWithFrame(ui::Canvas& canvas, const ui::Rect& frame)
{
    canvas.fillRect(frame, isHighlighted() ? highlightColor() : palette().color(QPalette::Window));
}

void PopUpMatrixItemCell::drawImageWithFrame(ui::Canvas& canvas, const ui::Rect& frame)
{
    if (!m_item || m_item->image().isNull())
        return;
    const ui::Rect inside = ui::insetRect(frame, kImageInset, kImageInset);
    const ui::Rect picture = PictureFitting::rectForImage(m_item->image(), inside);
    // Blends with the background already painted, which shows through the picture's transparent
    // parts; the background must therefore come first.
    canvas.drawImage(m_item->image(), picture, std::nullopt, 1.0f, ui::CompositeOperation::SourceAtop);
}

void PopUpMatrixItemCell::drawTitleWithFrame(ui::Canvas& canvas, const ui::Rect& frame)
{
    if (!m_item || m_item->title().empty())
        return;
    const ui::Rect inside = ui::insetRect(frame, kImageInset, kImageInset);
    const QFontMetricsF metrics(font());
    // The clamp keeps the width given to the elision from going below 0 in a place narrower than
    // its two insets. The shortened title is what gets measured and centred below: 25 wide in 40
    // starts floor(7.5) = 7 in.
    const QString title
        = metrics.elidedText(QString::fromStdString(m_item->title()), Qt::ElideRight, std::max(0.0f, inside.width));
    const float width = static_cast<float>(metrics.horizontalAdvance(title));
    const float height = static_cast<float>(metrics.ascent() + metrics.descent());
    canvas.drawText(title,
        ui::Point { inside.x + std::floor((inside.width - width) / 2.0f),
            inside.y + std::floor((inside.height - height) / 2.0f) },
        ui::TextAttributes(font(), palette().color(QPalette::WindowText)));
}
