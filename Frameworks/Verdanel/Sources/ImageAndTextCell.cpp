/*
 * Draws an icon and a line of text in one cell by splitting the frame in two and giving the base
 * text cell only the right part. Measuring and editing use the image's own width, while drawing
 * scales the image to the row. Without a usable image every method falls back to the plain text
 * cell's result.
 */
#include "Verdanel/ImageAndTextCell.h"

#include <cmath>

#include <QFontMetricsF>

using ui::Rect;

namespace {

// Rows lower than this get icons of the small size.
constexpr float kSmallRowHeight = 20.0f;
constexpr float kSmallIconHeight = 16.0f;

} // namespace

foundation::Ref<ui::Cell> ImageAndTextCell::copy() const
{
    return foundation::Ref<ui::Cell>(new ImageAndTextCell(*this));
}

void ImageAndTextCell::setImage(const QImage& image)
{
    // Copies of one QImage share a cache key, so setting the same image again changes nothing.
    if (image.cacheKey() != m_image.cacheKey())
        m_image = image;
}

bool ImageAndTextCell::hasImage() const
{
    const ui::Size size = ui::Canvas::sizeOf(m_image);
    return !m_image.isNull() && size.width > 0.0f && size.height > 0.0f;
}

Rect ImageAndTextCell::imageFrameForCellFrame(const Rect& cellFrame) const
{
    if (!hasImage())
        return Rect {};
    const ui::Size size = ui::Canvas::sizeOf(m_image);
    // Rounding up keeps whole offsets: a 16 high icon in a 19 high cell starts 2 below its top,
    // from 1.5.
    return Rect { cellFrame.x + kImageGap, cellFrame.y + std::ceil((cellFrame.height - size.height) / 2.0f), size.width,
        size.height };
}

ui::Size ImageAndTextCell::cellSize() const
{
    ui::Size size = TextFieldCell::cellSize();
    size.width += nonTextWidth();
    return size;
}

float ImageAndTextCell::nonTextWidth() const
{
    return hasImage() ? ui::Canvas::sizeOf(m_image).width + kImageGap : 0.0f;
}

float ImageAndTextCell::cellPadding() const
{
    const float textWidth = static_cast<float>(QFontMetricsF(font()).horizontalAdvance(stringValue()));
    // The icon's part, added by cellSize(), cancels out here, leaving the base cell's width beyond
    // its text, plus 2.
    return cellSize().width - nonTextWidth() - textWidth + 2.0f;
}

Rect ImageAndTextCell::textFrameForEditing(const Rect& frame) const
{
    if (!hasImage())
        return frame;
    // Capped at the frame's width, so a very narrow cell gives the editor zero width, never a
    // negative one.
    const float imagePart = std::min(nonTextWidth(), frame.width);
    return Rect { frame.x + imagePart, frame.y, frame.width - imagePart, frame.height };
}

void ImageAndTextCell::editWithFrame(const Rect& frame, QWidget& editor)
{
    TextFieldCell::editWithFrame(textFrameForEditing(frame), editor);
}

void ImageAndTextCell::selectWithFrame(const Rect& frame, QWidget& editor, int start, int length)
{
    TextFieldCell::selectWithFrame(textFrameForEditing(frame), editor, start, length);
}

void ImageAndTextCell::drawWithFrame(ui::Canvas& canvas, const Rect& frame)
{
    Rect textPart = frame;
    // Both heights are divisors below: hasImage() rules out a zero image height, this test a zero
    // row height.
    if (hasImage() && frame.height > 0.0f) {
        const ui::Size size = ui::Canvas::sizeOf(m_image);
        // Scaled to the cell's height, proportions kept.
        const float width = size.width * (frame.height / size.height);
        const float sliceWidth = std::min(width + kImageGap, frame.width);
        const Rect slice { frame.x, frame.y, sliceWidth, frame.height };
        textPart = Rect { frame.x + sliceWidth, frame.y, frame.width - sliceWidth, frame.height };
        if (drawsBackground())
            canvas.fillRect(slice, backgroundColor());
        float iconWidth = width;
        float iconHeight = slice.height;
        // A 32 by 32 image in an 18 high row is first scaled to 18 by 18, then reduced here to 16
        // by 16. The slice keeps the width of 18 plus the gap, so the text does not move with the
        // reduction.
        if (frame.height < kSmallRowHeight) {
            iconHeight = kSmallIconHeight;
            iconWidth = width * (kSmallIconHeight / frame.height);
        }
        // Its bottom edge on the cell's bottom edge.
        const float bottom = slice.y + std::ceil(frame.height);
        canvas.drawImage(m_image, Rect { slice.x + kImageGap, bottom - iconHeight, iconWidth, iconHeight },
            std::nullopt, 1.0f, ui::CompositeOperation::SourceOver);
        textPart.x += kImageGap;
        textPart.width -= kImageGap;
    }
    const QFontMetricsF metrics(font());
    const float lineHeight = static_cast<float>(metrics.ascent() + metrics.descent());
    const float inset = std::floor((textPart.height - lineHeight) / 2.0f);
    TextFieldCell::drawWithFrame(canvas, ui::insetRect(textPart, 0.0f, inset));
}
