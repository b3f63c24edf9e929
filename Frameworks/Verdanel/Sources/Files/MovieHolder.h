#pragma once
// The frame around the browser's movie view: it sizes the movie view to the movie (scaled into
// its own bounds inset by 2, centred, on whole pixels) and draws a thin frame around it while a
// movie is shown.
#include <QWidget>

#include "Foundation/Rect.h"

class DraggableMovieView;
class VideoSource;

class MovieHolder : public QWidget {
public:
    explicit MovieHolder(QWidget* parent = nullptr);

    DraggableMovieView* movieView() const { return m_movieView; }
    // Fits the movie view to the source and hands it on; the source shown already changes nothing.
    void setVideoSource(VideoSource* source);
    // Where a movie of the natural size goes in the bounds.
    static foundation::Rect movieFrameForNaturalSize(const foundation::Rect& natural, const foundation::Rect& bounds);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void resizeMovieViewToFitSource();

    DraggableMovieView* m_movieView;
};
