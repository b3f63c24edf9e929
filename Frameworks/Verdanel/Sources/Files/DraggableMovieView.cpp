/*
 * Shows and plays the movie of one video source. setVideoSource makes a MoviePlayback for the
 * source's movie file, start() and stop() drive it, and while it plays a timer fetches the picture
 * of the present time into m_picture, which paintEvent draws and a drag carries. Volume, mute and
 * the loudness curve belong to the view and outlive the playback, so they can be set before a
 * movie is there. A source that is not read from a movie file is kept, but gets no playback and no
 * picture.
 */
#include "Verdanel/Files/DraggableMovieView.h"

#include <algorithm>

#include <QDrag>
#include <QMouseEvent>
#include <QPainter>

#include "Plinthe/Sources/CMovieVideoSource.h"
#include "Plinthe/Sources/VideoSource.h"
#include "Verdanel/Files/DraggableImageView.h"
#include "Verdanel/Files/MoviePlayback.h"

namespace {

QImage imageOfFrame(const movie::MovieFrame& frame)
{
    // Fewer bytes than the size calls for give a null image instead of a read past the buffer: 640
    // by 480 needs 1,228,800. The cast comes first so that the product is not computed in int.
    if (frame.width <= 0 || frame.height <= 0 || frame.rgba.size() < std::size_t(frame.width) * frame.height * 4)
        return {};
    // QImage only wraps the bytes it is given, so the copy is what lets the picture outlive the
    // frame.
    return QImage(frame.rgba.data(), frame.width, frame.height, frame.width * 4, QImage::Format_RGBA8888).copy();
}

} // namespace

DraggableMovieView::DraggableMovieView(QWidget* parent)
    : QWidget(parent)
{
    setContextMenuPolicy(Qt::PreventContextMenu);
    connect(&m_frameTimer, &QTimer::timeout, this, [this] {
        showPicture();
        // The picture is fetched before this test, so the last one is shown before the timer ends.
        // stop() halts the timer itself, so stopping by hand does not call the handler; only a
        // playback that ended with its time at the full length does.
        if (!isPlaying()) {
            m_frameTimer.stop();
            if (m_playback && m_playback->duration() > 0.0 && m_playback->currentTime() >= m_playback->duration()
                && m_playedToEnd)
                m_playedToEnd();
        }
    });
}

DraggableMovieView::~DraggableMovieView() { releaseCurrentMovie(); }

std::shared_ptr<movie::MovieFile> DraggableMovieView::movieFileOf(const VideoSource* source)
{
    const auto* movie = source ? dynamic_cast<const loop::CMovieVideoSource*>(source->sourceRef().getPtr()) : nullptr;
    return movie ? movie->getMovieFile() : nullptr;
}

void DraggableMovieView::setVideoSource(VideoSource* source)
{
    if (source == m_videoSource.get())
        return;
    // The new source is held before the old one is let go, in case the old one had the last
    // reference to it.
    foundation::Ref<VideoSource> kept(source);
    releaseCurrentMovie();
    m_videoSource = kept;
    if (std::shared_ptr<movie::MovieFile> file = movieFileOf(source)) {
        m_playback = std::make_unique<MoviePlayback>(file);
        // A new playback knows nothing of the view's settings, so they are handed over each time.
        m_playback->setVolume(soundGain());
        m_playback->setMuted(m_muted);
        showPicture();
    }
}

void DraggableMovieView::releaseCurrentMovie()
{
    m_frameTimer.stop();
    m_playback.reset();
    m_picture = QImage();
    m_videoSource = nullptr;
    update();
}

double DraggableMovieView::lengthInSeconds() const { return m_videoSource ? m_videoSource->lengthInSeconds() : 0.0; }

QString DraggableMovieView::filePath() const
{
    return m_videoSource ? QString::fromStdString(m_videoSource->fileString(1)) : QString();
}

QSize DraggableMovieView::naturalSize() const
{
    return m_playback ? QSize(m_playback->info().width, m_playback->info().height) : QSize();
}

bool DraggableMovieView::isPlaying() const { return m_playback && m_playback->isPlaying(); }

void DraggableMovieView::gotoBeginning()
{
    if (!m_playback)
        return;
    m_playback->gotoBeginning();
    showPicture();
}

void DraggableMovieView::start()
{
    if (!m_playback)
        return;
    m_playback->start();
    const double rate = m_playback->info().frameRate > 0.0 ? m_playback->info().frameRate : 30.0;
    // The timer ticks twice per picture, within 10 to 40 ms: 25 pictures a second give 20 ms, 60
    // give 8 and so 10, 10 give 50 and so 40.
    m_frameTimer.start(std::clamp(int(1000.0 / rate / 2.0), 10, 40));
}

void DraggableMovieView::stop()
{
    m_frameTimer.stop();
    if (!m_playback)
        return;
    m_playback->stop();
    showPicture();
}

void DraggableMovieView::setMuted(bool muted)
{
    m_muted = muted;
    if (m_playback)
        m_playback->setMuted(muted);
}

void DraggableMovieView::setVolume(float volume)
{
    // m_volume stays the plain volume and soundGain() applies the curve on each use, so a curve
    // set later works on the same volume.
    m_volume = std::clamp(volume, 0.0f, 1.0f);
    if (m_playback)
        m_playback->setVolume(soundGain());
}

void DraggableMovieView::setLoudness(std::function<float(float)> gainOfVolume)
{
    m_gainOfVolume = std::move(gainOfVolume);
    if (m_playback)
        m_playback->setVolume(soundGain());
}

void DraggableMovieView::showPicture()
{
    if (!m_playback)
        return;
    try {
        m_picture = imageOfFrame(m_playback->frameAt(m_playback->currentTime()));
    } catch (const std::exception&) {
        // A picture that cannot be decoded leaves the last one on screen.
    }
    update();
}

void DraggableMovieView::paintEvent(QPaintEvent*)
{
    if (m_picture.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The picture fills the whole view without keeping its proportions; the drag's pixmap is
    // stretched to size() in the same way to match it.
    painter.drawImage(rect(), m_picture);
}

void DraggableMovieView::mousePressEvent(QMouseEvent* event)
{
    const QString path = filePath();
    if (event->button() != Qt::LeftButton || path.isEmpty()) {
        QWidget::mousePressEvent(event);
        return;
    }
    auto* drag = new QDrag(this);
    drag->setMimeData(DraggableImageView::mimeDataForPath(path));
    if (!m_picture.isNull())
        drag->setPixmap(QPixmap::fromImage(
            DraggableImageView::dragImage(m_picture.scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation))));
    drag->setHotSpot(event->position().toPoint());
    drag->exec(draggingSourceOperationMask(), Qt::CopyAction);
}
