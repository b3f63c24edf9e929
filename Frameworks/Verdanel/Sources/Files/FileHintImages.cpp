/*
 * Paints the eight small mark pictures on first use, keeps them in a function-local static and
 * hands them out by quality number.
 */
#include "Verdanel/Files/FileHintImages.h"

#include <QPainter>

const std::array<QImage, 8>& FileHintImages::hintImages()
{
    static const std::array<QImage, 8> s_images = [] {
        std::array<QImage, 8> images;
        for (int quality = 0; quality < 8; ++quality) {
            QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            // Quality 0 skips the painter and stays fully transparent.
            if (quality > 0) {
                QPainter painter(&image);
                painter.setRenderHint(QPainter::Antialiasing);
                // Beats, slices, keywords from left to right: the bits 4, 2 and 1.
                for (int mark = 0; mark < 3; ++mark) {
                    // Shifting 4 right by the mark gives that mark's bit: quality 5 lights marks 0
                    // and 2 and leaves mark 1 grey.
                    const bool lit = quality & (4 >> mark);
                    const QRectF box(1.0 + mark * 7.0, 1.0, 6.0, kHeight - 2.0);
                    painter.setPen(QPen(QColor(70, 70, 70), 1.0));
                    painter.setBrush(lit ? QColor(49, 93, 78) : QColor(220, 220, 220));
                    painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 1.5, 1.5);
                }
            }
            images[std::size_t(quality)] = image;
        }
        return images;
    }();
    return s_images;
}

QImage FileHintImages::imageForQuality(std::int32_t quality)
{
    // The check comes before the cast, because a negative quality cast to size_t would index far
    // past the array.
    if (quality <= 0 || quality > 7)
        return {};
    return hintImages()[std::size_t(quality)];
}
