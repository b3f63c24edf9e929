/*
 * Places the movie view inside the holder and paints the frame that shows around it. A new source
 * or a resize runs the same path: the movie view's natural size and the holder's own size go
 * through movieFrameForNaturalSize() and become the child's geometry. Painting then reads that
 * geometry back, so the frame follows the movie and not the holder.
 */
#include "Verdanel/Files/MovieHolder.h"

#include <cmath>

#include <QPainter>

#include "Movie/MovieFile.h"
#include "Plinthe/Support/RectUtilities.h"
#include "Verdanel/Files/DraggableMovieView.h"

MovieHolder::MovieHolder(QWidget* parent)
    : QWidget(parent)
    , m_movieView(new DraggableMovieView(this))
{
    m_movieView->setObjectName(QStringLiteral("movieView"));
}

foundation::Rect MovieHolder::movieFrameForNaturalSize(const foundation::Rect& natural, const foundation::Rect& bounds)
{
    // The margin of 2 on each side is the room paintEvent() needs for its two lines.
    const foundation::Rect inset { bounds.x + 2.0f, bounds.y + 2.0f, bounds.width - 4.0f, bounds.height - 4.0f };
    const foundation::Rect fitted = NSRectCenterOverRect(NSRectScaleToFit(natural, inset), inset);
    // Whole pixels: the origin floored, the far edges floored too.
    const float left = std::floor(fitted.x), top = std::floor(fitted.y);
    // The size comes from the floored edges, not from a floored width: x 2.6 and width 95.6 run
    // from 2 to 98, so 96 wide.
    return { left, top, std::floor(fitted.x + fitted.width) - left, std::floor(fitted.y + fitted.height) - top };
}

void MovieHolder::setVideoSource(VideoSource* source)
{
    if (source == m_movieView->videoSource())
        return;
    m_movieView->setVideoSource(source);
    // Fitted only after the source is handed over, since the natural size is asked of the movie
    // view. Without a source the geometry stays as it was.
    if (source)
        resizeMovieViewToFitSource();
    update();
}

void MovieHolder::resizeMovieViewToFitSource()
{
    const QSize natural = m_movieView->naturalSize();
    const foundation::Rect frame
        = movieFrameForNaturalSize({ 0.0f, 0.0f, float(natural.width()), float(natural.height()) },
            { 0.0f, 0.0f, float(width()), float(height()) });
    m_movieView->setGeometry(int(frame.x), int(frame.y), int(frame.width), int(frame.height));
}

void MovieHolder::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Without a movie there is nothing to fit; setVideoSource() uses the holder's current size
    // when one comes.
    if (m_movieView->hasMovie())
        resizeMovieViewToFitSource();
}

void MovieHolder::paintEvent(QPaintEvent*)
{
    if (m_movieView->hasMovie()) {
        const QRect frame = m_movieView->geometry();
        QPainter painter(this);
        // The second fill covers all but the outer pixel of the first, and the child covers the
        // middle, which leaves two lines one pixel wide.
        painter.fillRect(frame.adjusted(-2, -2, 2, 2), QColor(200, 207, 217));
        painter.fillRect(frame.adjusted(-1, -1, 1, 1), QColor(49, 62, 81));
        // The outermost row along the top edge is a shade darker.
        painter.fillRect(QRect(frame.x() - 2, frame.y() - 2, frame.width() + 4, 1), QColor(158, 165, 177));
    }
    m_movieView->update();
}
