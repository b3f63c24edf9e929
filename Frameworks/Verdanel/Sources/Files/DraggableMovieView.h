#pragma once
// The movie view of the browser: shows a video source's movie, plays it (pictures and sound, see
// MoviePlayback) at a volume or muted, and can be dragged away as the movie file's path (copy
// only), showing the picture on screen at three quarters of its opacity. A click never starts or
// stops the movie, and the view has no contextual menu.
#include <functional>
#include <memory>

#include <QImage>
#include <QTimer>
#include <QWidget>

#include "Foundation/Ref.h"
#include "Verdanel/Files/FileBrowserView.h"

class MoviePlayback;
class VideoSource;

namespace movie {
class MovieFile;
}

class DraggableMovieView : public QWidget, public MovieViewControls {
public:
    explicit DraggableMovieView(QWidget* parent = nullptr);
    ~DraggableMovieView() override;

    // Shows the source's movie from its start; the source shown already changes nothing, none empties the view.
    void setVideoSource(VideoSource* source);
    VideoSource* videoSource() const { return m_videoSource.get(); }
    MoviePlayback* playback() const { return m_playback.get(); }
    // The movie's length, and the path of its file; 0 and empty without a movie.
    double lengthInSeconds() const;
    QString filePath() const;
    // The movie's own size in pixels; empty without a movie.
    QSize naturalSize() const;
    // The picture shown now.
    const QImage& currentPicture() const { return m_picture; }

    bool hasMovie() const override { return m_playback != nullptr; }
    void gotoBeginning() override;
    void start() override;
    void stop() override;
    bool isMuted() const override { return m_muted; }
    void setMuted(bool muted) override;
    void setVolume(float volume) override;
    float volume() const { return m_volume; }
    bool isPlaying() const;
    // Called once a play reaches the movie's end by itself.
    void setPlayedToEndHandler(std::function<void()> handler) { m_playedToEnd = std::move(handler); }
    // How a volume (0 to 1) becomes the gain its sound is played with; without one, the volume itself.
    void setLoudness(std::function<float(float)> gainOfVolume);

    static Qt::DropActions draggingSourceOperationMask() { return Qt::CopyAction; }
    // The movie layer's file of a source read from a movie; null for any other.
    static std::shared_ptr<movie::MovieFile> movieFileOf(const VideoSource* source);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void releaseCurrentMovie();
    // Shows the picture of the playback's present time.
    void showPicture();
    float soundGain() const { return m_gainOfVolume ? m_gainOfVolume(m_volume) : m_volume; }

    foundation::Ref<VideoSource> m_videoSource;
    std::unique_ptr<MoviePlayback> m_playback;
    QImage m_picture;
    QTimer m_frameTimer;
    float m_volume = 1.0f;
    std::function<void()> m_playedToEnd;
    std::function<float(float)> m_gainOfVolume;
    bool m_muted = false;
};
