#pragma once
// A picture (the waveform of an audio file) that can be dragged away as the file's path: the drag
// carries the path under FilePathPboardType, as a file URL and as text, offers every operation,
// and shows the picture at three quarters of its opacity.
#include <QImage>
#include <QWidget>

class QMimeData;

class DraggableImageView : public QWidget {
public:
    explicit DraggableImageView(QWidget* parent = nullptr);

    const QString& filePath() const { return m_filePath; }
    void setFilePath(const QString& path) { m_filePath = path; }
    const QImage& image() const { return m_image; }
    void setImage(const QImage& image);

    // Every operation, inside or outside the program.
    static Qt::DropActions draggingSourceOperationMask() { return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction; }
    // What a drag of the path carries.
    static QMimeData* mimeDataForPath(const QString& path);
    // The picture a drag shows: the image at three quarters of its opacity.
    static QImage dragImage(const QImage& image);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QString m_filePath;
    QImage m_image;
};
