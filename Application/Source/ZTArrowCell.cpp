/*
 * Draws a text cell that keeps room for an arrow at its right edge unless it is a leaf. The text
 * frame and the arrow position both come from the image's width, so the two don't overlap while
 * the frame is at least as wide as the arrow.
 */
#include "Application/ZTArrowCell.h"

#include <QPainter>
#include <QPainterPath>
#include <stdexcept>

#include "UI/Drawing/Canvas.h"
#include "UI/Drawing/Fonts.h"
#include "UI/Drawing/NamedImages.h"

namespace {

// The arrow drawn when the application ships no "Cell Arrow" image: a small solid triangle.
QImage drawnArrow()
{
    QImage image(QSize(12, 10), QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it is cleared before painting.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.moveTo(3.0, 1.0);
    path.lineTo(9.0, 5.0);
    path.lineTo(3.0, 9.0);
    path.closeSubpath();
    painter.fillPath(path, QColor(40, 40, 40));
    return image;
}

} // namespace

ZTArrowCell::ZTArrowCell()
{
    m_leafImage = ui::NamedImages::imageNamed("Cell Arrow");
    if (m_leafImage.isNull())
        m_leafImage = drawnArrow();
    setFont(ui::Fonts::systemFont(10.0f));
}

foundation::Ref<ui::Cell> ZTArrowCell::copy() const
{
    auto copy = foundation::make<ZTArrowCell>();
    if (!copy)
        throw std::logic_error("Invalid parameter not satisfying: copy");
    // The constructor has already loaded the arrow, so only the flag and the font are carried
    // over.
    copy->m_isLeaf = m_isLeaf;
    copy->setFont(font());
    return copy;
}

ui::Rect ZTArrowCell::textFrameFromCellFrame(const ui::Rect& frame) const
{
    if (m_isLeaf)
        return frame;
    ui::Rect text = frame;
    // A 100 wide frame with a 12 wide arrow leaves 88 for text; a frame narrower than the arrow
    // leaves 0, not a negative width.
    text.width = std::max(0.0f, frame.width - static_cast<float>(m_leafImage.width()));
    return text;
}

ui::Point ZTArrowCell::arrowDrawPointFromCellFrame(const ui::Rect& frame) const
{
    return { frame.x + frame.width - static_cast<float>(m_leafImage.width()),
        frame.y + frame.height / 2.0f - static_cast<float>(m_leafImage.height()) / 2.0f };
}

void ZTArrowCell::drawWithFrame(ui::Canvas& canvas, const ui::Rect& frame)
{
    ui::TextFieldCell::drawWithFrame(canvas, textFrameFromCellFrame(frame));
    if (m_isLeaf)
        return;
    const ui::Point at = arrowDrawPointFromCellFrame(frame);
    const ui::Rect destination { at.x, at.y, static_cast<float>(m_leafImage.width()),
        static_cast<float>(m_leafImage.height()) };
    // A disabled cell shows a fainter arrow.
    canvas.drawImage(
        m_leafImage, destination, std::nullopt, isEnabled() ? 0.7f : 0.3f, ui::CompositeOperation::SourceOver);
}
