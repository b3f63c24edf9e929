/*
 * Chooses a screen in two passes: by the area it shares with the rectangle, then, if none shares
 * any and the caller still wants one, by the distance of the centres. The choice works on bare
 * frames. ScreenForRect lists them in the order of QGuiApplication::screens(), so the resulting
 * index fits that list too.
 */
#include "Verdanel/ScreenForRect.h"

#include <cstdint>
#include <cstdlib>
#include <limits>

#include <QGuiApplication>
#include <QScreen>

int IndexOfScreenForRect(const std::vector<QRect>& screenFrames, const QRect& rect, bool noneWhenNoScreenMeetsIt)
{
    int chosen = -1;
    std::int64_t largest = 0;
    for (std::size_t i = 0; i < screenFrames.size(); ++i) {
        const QRect common = screenFrames[i].intersected(rect);
        // Widened before multiplying, so a large area cannot overflow int.
        const std::int64_t area = common.isEmpty() ? 0 : std::int64_t(common.width()) * common.height();
        if (area > largest) {
            largest = area;
            chosen = static_cast<int>(i);
        }
    }
    if (chosen >= 0 || noneWhenNoScreenMeetsIt)
        return chosen;
    // QRectF keeps half points: a width of 5 from 0 has its centre at 2.5.
    const QPointF centre = QRectF(rect).center();
    std::int64_t nearest = std::numeric_limits<std::int64_t>::max();
    for (std::size_t i = 0; i < screenFrames.size(); ++i) {
        const QPointF other = QRectF(screenFrames[i]).center();
        const std::int64_t distance = static_cast<std::int64_t>(std::abs(other.x() - centre.x()))
            + static_cast<std::int64_t>(std::abs(other.y() - centre.y()));
        if (distance < nearest) {
            nearest = distance;
            chosen = static_cast<int>(i);
        }
    }
    // Still -1 when there are no screens.
    return chosen;
}

QScreen* ScreenForRect(const QRect& rect, bool noneWhenNoScreenMeetsIt)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    std::vector<QRect> frames;
    for (QScreen* screen : screens)
        frames.push_back(screen->geometry());
    const int index = IndexOfScreenForRect(frames, rect, noneWhenNoScreenMeetsIt);
    return index < 0 ? nullptr : screens[index];
}
