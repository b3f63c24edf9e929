/*
 * Wraps a PopUpMatrixButtonCell in a Qt widget: painting, item changes and mouse presses go to the
 * cell, whose action comes back as the signal triggered. Arrow keys change the selection directly,
 * without opening the window. A drag runs through m_draggingState, from entered to acceptable or
 * refused and back to none, and paintEvent draws the ring from that state.
 */
#include "Verdanel/PopUpMatrixButton.h"

#include <QDragEnterEvent>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeData>
#include <QPainter>
#include <QUrl>

#include "UI/Drawing/Fonts.h"
#include "UI/Drawing/PainterCanvas.h"

PopUpMatrixButton::PopUpMatrixButton(QWidget* parent)
    : QAbstractButton(parent)
{
    // The cell repaints this widget when its selection changes, and takes the window's owner and
    // position from it.
    m_cell.setControlView(this);
    m_cell.setFont(ui::Fonts::systemFont(12.0f));
    m_cell.setAction([this] { emit triggered(this); });
    // Focus comes by the Tab key alone, so a click leaves it where it was.
    setFocusPolicy(Qt::TabFocus);
    // The flag starts false, so this call passes the early return and really turns the widget's
    // drops on.
    setAcceptsDroppedImages(true);
}

PopUpMatrixButton::~PopUpMatrixButton() = default;

void PopUpMatrixButton::setAcceptsDroppedImages(bool flag)
{
    if (flag == m_acceptsDroppedImages)
        return;
    m_acceptsDroppedImages = flag;
    setAcceptDrops(flag);
}

QSize PopUpMatrixButton::sizeHint() const
{
    // A picture asks for the same room whatever its own size; a title 60 wide asks for 80 by 24.
    if (!m_cell.image().isNull())
        return QSize(48, 48);
    const QFontMetrics metrics(m_cell.font());
    return QSize(metrics.horizontalAdvance(m_cell.title()) + 20, 24);
}

void PopUpMatrixButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Handed over at each painting, so a changed palette shows without further bookkeeping.
    m_cell.setPalette(palette());
    ui::PainterCanvas canvas(painter);
    const ui::Rect bounds { 0.0f, 0.0f, static_cast<float>(width()), static_cast<float>(height()) };
    m_cell.drawWithFrame(canvas, bounds);
    if (m_draggingState == kDragAcceptable) {
        QPen ring(palette().color(QPalette::Highlight), 4.0);
        ring.setJoinStyle(Qt::MiterJoin);
        painter.setPen(ring);
        painter.setBrush(Qt::NoBrush);
        // The pen is 4 wide and centred on its line, so the ring covers 2 to 6 in from the edge.
        painter.drawRect(QRectF(rect()).adjusted(4.0, 4.0, -4.0, -4.0));
    } else if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1.0, 1.0, -1.0, -1.0), 3.0, 3.0);
    }
}

void PopUpMatrixButton::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    // While the window stays open, a press here only closes it (on its release).
    if (event->button() != Qt::LeftButton || m_cell.isTracking())
        return;
    // In screen coordinates, as the cell compares the point with the geometry of its own window.
    m_cell.trackMouse(event->globalPosition().toPoint());
}

// The cell's tracking takes drags and releases.
void PopUpMatrixButton::mouseMoveEvent(QMouseEvent* event) { event->accept(); }

void PopUpMatrixButton::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

// Passes over separators and stops at either end without wrapping: from item 2, a step of -1 over
// a separator at 1 lands on 0. When no item is left in that direction, nothing changes and no
// action is sent.
void PopUpMatrixButton::stepSelection(int direction)
{
    const int count = m_cell.numberOfItems();
    for (int index = m_cell.indexOfSelectedItem() + direction; index >= 0 && index < count; index += direction) {
        if (!m_cell.itemArray()[static_cast<std::size_t>(index)].isSeparatorItem()) {
            m_cell.selectItemAtIndex(index);
            m_cell.popUpItemAction();
            return;
        }
    }
}

void PopUpMatrixButton::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Left:
        stepSelection(-1);
        break;
    case Qt::Key_Down:
    case Qt::Key_Right:
        stepSelection(1);
        break;
    default:
        // Goes past QAbstractButton's own handling, so the space bar does not click the button.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void PopUpMatrixButton::changeEvent(QEvent* event)
{
    // The cell keeps its own flag, by which it dims its drawing and refuses to track a press.
    if (event->type() == QEvent::EnabledChange)
        m_cell.setEnabled(isEnabled());
    QAbstractButton::changeEvent(event);
}

std::optional<QString> PopUpMatrixButton::draggedFile(const QMimeData& data)
{
    const QList<QUrl> urls = data.urls();
    if (urls.size() != 1 || !urls.front().isLocalFile())
        return std::nullopt;
    return urls.front().toLocalFile();
}

bool PopUpMatrixButton::isAcceptableImageFile(const QString& path)
{
    // Lower case to match the reader's list of formats, so Photo.PNG is looked up as png.
    const QByteArray extension = QFileInfo(path).suffix().toLower().toUtf8();
    if (!extension.isEmpty() && QImageReader::supportedImageFormats().contains(extension))
        return true;
    // Without a known extension, the file's own contents tell.
    return !QImageReader::imageFormat(path).isEmpty();
}

void PopUpMatrixButton::draggingEntered() { m_draggingState = kDragEntered; }

bool PopUpMatrixButton::draggingUpdated(const QMimeData& data)
{
    // Judged once, on the first move after entering; later moves reuse the answer instead of
    // looking at the file again.
    if (m_draggingState == kDragEntered) {
        const std::optional<QString> file = draggedFile(data);
        m_draggingState = file && isAcceptableImageFile(*file) ? kDragAcceptable : kDragRefused;
        update();
    }
    return m_draggingState == kDragAcceptable;
}

void PopUpMatrixButton::draggingExited()
{
    m_draggingState = kNoDrag;
    update();
}

bool PopUpMatrixButton::performDragOperation(const QMimeData& data)
{
    if (const std::optional<QString> file = draggedFile(data)) {
        QImageReader reader(*file);
        reader.setAutoTransform(true);
        const QSize size = reader.size();
        // The size is asked for before the pixels are decoded, so a 10000 by 7000 picture
        // (70,000,000 pixels against a limit of 67,108,864) is turned down without being read. The
        // product is taken in 64 bits because two int sides could overflow.
        const bool fits = !size.isValid() || qint64(size.width()) * size.height() <= kMaximumDroppedImagePixels;
        const QImage image = fits ? reader.read() : QImage();
        if (!image.isNull()) {
            m_cell.addItemWithImage(image);
            // The count is one past the last index, which the cell turns into the last item: the
            // one just added.
            m_cell.selectItemAtIndex(m_cell.numberOfItems());
            emit triggered(this);
        }
    }
    m_draggingState = kNoDrag;
    update();
    return false;
}

void PopUpMatrixButton::dragEnterEvent(QDragEnterEvent* event)
{
    draggingEntered();
    // Taken, so that the moves that follow at once are judged.
    event->accept();
}

void PopUpMatrixButton::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData() && draggingUpdated(*event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void PopUpMatrixButton::dragLeaveEvent(QDragLeaveEvent* event)
{
    draggingExited();
    event->accept();
}

void PopUpMatrixButton::dropEvent(QDropEvent* event)
{
    if (event->mimeData())
        performDragOperation(*event->mimeData());
    // Reports to the drag's source that nothing was done with the file, so it has no move to
    // complete.
    event->setDropAction(Qt::IgnoreAction);
    event->ignore();
}
