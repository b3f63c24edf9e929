/*
 * Cuts an image into two end caps and a middle, copies the caps at their own size and scales the
 * middle to fill the wanted length; a length that is not positive or already matches gives the
 * image back unchanged.
 */
#include "Strennic/Images/GImageStretch.h"

#include <QPainter>

#include <algorithm>

QImage GStretchAlong(const QImage& image, long length, bool horizontal)
{
    const int along = horizontal ? image.width() : image.height();
    const int across = horizontal ? image.height() : image.width();
    if (length <= 0 || along <= 0 || length == along)
        return image;
    // From 60 to 200 the cap is min(12, 20, 66) = 12 and the middle 36 becomes 176; from 60 to 18
    // the cap shrinks to 6.
    const int cap = std::max(1, std::min({ 12, along / 3, static_cast<int>(length) / 3 }));
    QImage out(horizontal ? QSize(static_cast<int>(length), across) : QSize(across, static_cast<int>(length)),
        QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    auto part = [&](int from, int size, int to, int toSize) {
        if (size <= 0 || toSize <= 0)
            return;
        if (horizontal)
            painter.drawImage(QRectF(to, 0, toSize, across), image, QRectF(from, 0, size, across));
        else
            painter.drawImage(QRectF(0, to, across, toSize), image, QRectF(0, from, across, size));
    };
    part(0, cap, 0, cap);
    part(cap, along - 2 * cap, cap, static_cast<int>(length) - 2 * cap);
    part(along - cap, cap, static_cast<int>(length) - cap, cap);
    return out;
}
