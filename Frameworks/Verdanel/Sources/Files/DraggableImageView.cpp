/*
 * Paints a picture scaled to fit the widget and turns a left press on it into a drag of the file
 * path kept beside it. Path and picture are set separately and neither needs the other: without a
 * path the press goes on to QWidget, without a picture nothing is painted and the drag has no
 * pixmap. The static helpers for the payload and the faded picture use no widget state, so
 * DraggableMovieView builds its drags with them too.
 */
#include "Verdanel/Files/DraggableImageView.h"

#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>

#include "Plinthe/Support/LoopConstants.h"

DraggableImageView::DraggableImageView(QWidget* parent)
    : QWidget(parent)
{
}

void DraggableImageView::setImage(const QImage& image)
{
    m_image = image;
    update();
}

QMimeData* DraggableImageView::mimeDataForPath(const QString& path)
{
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(FilePathPboardType), path.toUtf8());
    data->setUrls({ QUrl::fromLocalFile(path) });
    data->setText(path);
    return data;
}

QImage DraggableImageView::dragImage(const QImage& image)
{
    QImage picture(image.size(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setOpacity(0.75);
    painter.drawImage(0, 0, image);
    return picture;
}

void DraggableImageView::paintEvent(QPaintEvent*)
{
    if (m_image.isNull())
        return;
    QPainter painter(this);
    const QSize size = m_image.size().scaled(this->size(), Qt::KeepAspectRatio);
    // The scaled picture is centred: 400 by 100 in a view of 200 by 200 becomes 200 by 50, drawn
    // at (0, 75).
    painter.drawImage(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size), m_image);
}

void DraggableImageView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || m_filePath.isEmpty()) {
        QWidget::mousePressEvent(event);
        return;
    }
    auto* drag = new QDrag(this);
    drag->setMimeData(mimeDataForPath(m_filePath));
    if (!m_image.isNull())
        drag->setPixmap(QPixmap::fromImage(dragImage(m_image)));
    drag->setHotSpot(event->position().toPoint());
    drag->exec(draggingSourceOperationMask(), Qt::CopyAction);
}
