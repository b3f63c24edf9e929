/*
 * Adds keyboard, double-click and drag behaviour on top of NSDrvTableView, while the names of the
 * rows, the opening of a row and the contents of a drag come from the functions in m_handler. Keys
 * reach event first, which claims typed text and Return before a shortcut can take them, and then
 * keyPressEvent, which moves the selection, opens a row or extends the search text. An incoming
 * drag is judged once, on entry, and m_dropHighlighted carries that answer to the later move, drop
 * and paint steps.
 */
#include "Verdanel/Files/DirectoryTableView.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

DirectoryTableView::DirectoryTableView(QWidget* parent)
    : NSDrvTableView(parent)
{
    setDragEnabled(true);
    // DragDrop mode also turns on accepting drops, so the owner of a table that takes none has to
    // switch that off afterwards.
    setDragDropMode(QAbstractItemView::DragDrop);
    setDropIndicatorShown(false);
    setDefaultDropAction(Qt::CopyAction);
}

// The rows need not be sorted: all are walked unless an equal name ends the search early. With
// Keys, Bass and Drums, the text "d" takes Keys, passes over Bass and then prefers Drums as the
// smaller name, so row 2 is returned; "z" gives none.
std::optional<int> DirectoryTableView::rowForPartialFileName(const QString& text) const
{
    if (!m_handler.nameOfRow)
        return std::nullopt;
    std::optional<int> taken;
    QString takenName;
    const int rows = numberOfRows();
    for (int row = 0; row < rows; ++row) {
        const QString name = m_handler.nameOfRow(row);
        const int order = name.compare(text, Qt::CaseInsensitive);
        if (order == 0)
            return row;
        // The strict comparison keeps the first of several rows whose names differ only in case.
        if (order > 0 && (!taken || name.compare(takenName, Qt::CaseInsensitive) < 0)) {
            taken = row;
            takenName = name;
        }
    }
    return taken;
}

void DirectoryTableView::navigateByPartialFileName(const QString& text)
{
    if (const std::optional<int> row = rowForPartialFileName(text))
        selectRow(*row, false);
}

bool DirectoryTableView::typesText(const QKeyEvent& event)
{
    // Alt with a letter is the window's mnemonic here (a tab, a button).
    if (event.modifiers() & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier))
        return false;
    switch (event.key()) {
    // Typed like letters, though they print nothing.
    case Qt::Key_Space:
    case Qt::Key_Escape:
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        return true;
    default:
        break;
    }
    const QString text = event.text();
    if (text.isEmpty())
        return false;
    for (const QChar character : text)
        if (!character.isPrint())
            return false;
    return true;
}

bool DirectoryTableView::event(QEvent* event)
{
    // Typed letters are the table's, even where a menu uses the plain letter as its shortcut.
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (typesText(*key) || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            event->accept();
            return true;
        }
    }
    return NSDrvTableView::event(event);
}

void DirectoryTableView::scrollRowVertically(int row)
{
    // Callers pass rows - 1 and selectedRow() unchecked, so the -1 of an empty table or a missing
    // selection ends here.
    if (row < 0 || row >= numberOfRows())
        return;
    // Only the vertical position changes.
    const int horizontal = horizontalScrollBar()->value();
    scrollTo(model()->index(row, 0), QAbstractItemView::EnsureVisible);
    horizontalScrollBar()->setValue(horizontal);
}

void DirectoryTableView::selectAndShow(int row)
{
    selectRow(row, false);
    scrollRowVertically(row);
}

void DirectoryTableView::keyPressEvent(QKeyEvent* event)
{
    const int rows = numberOfRows();
    const int selected = selectedRow();
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier | Qt::ShiftModifier))
            break;
        if (rows > 0) {
            if (selected < 0)
                selectAndShow(0);
            else if (event->key() == Qt::Key_Up)
                selectAndShow(std::max(selected - 1, 0));
            else
                selectAndShow(std::min(selected + 1, rows - 1));
        }
        event->accept();
        return;
    case Qt::Key_Home:
        scrollRowVertically(0);
        event->accept();
        return;
    case Qt::Key_End:
        scrollRowVertically(rows - 1);
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (selected >= 0 && m_handler.openRow) {
            m_handler.openRow(selected, false);
            // Opening may have replaced the rows, so the selection is asked for again instead of
            // reusing the old number.
            scrollRowVertically(selectedRow());
        }
        event->accept();
        return;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        // The keyboard focus moves on, as everywhere on this desktop.
        QWidget::keyPressEvent(event);
        return;
    default:
        break;
    }
    if (!typesText(*event)) {
        NSDrvTableView::keyPressEvent(event);
        return;
    }
    const double time = double(event->timestamp()) / 1000.0;
    QString typed = event->text();
    if (typed.isEmpty())
        typed = event->key() == Qt::Key_Space ? QStringLiteral(" ") : QString(QChar(0x7f));
    // The pause is counted from the previous key, not from the first. Keys at 1000, 1400 and 1800
    // ms are 0.4 s apart and build one text; a key at 2400 ms comes 0.6 s later and starts a new
    // one.
    if (time - m_typeAheadTimestamp <= kTypeAheadInterval && !m_typeAheadBuffer.isEmpty())
        m_typeAheadBuffer += typed;
    else
        m_typeAheadBuffer = typed;
    navigateByPartialFileName(m_typeAheadBuffer);
    m_typeAheadTimestamp = time;
    scrollRowVertically(selectedRow());
    event->accept();
}

void DirectoryTableView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The base class goes first so that the clicked row is already selected when selectedRow() is
    // read. A double click beside the rows finds no row and opens nothing.
    NSDrvTableView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton && rowAtPoint(event->position().toPoint()) >= 0 && m_handler.openRow)
        m_handler.openRow(selectedRow(), true);
}

void DirectoryTableView::startDrag(Qt::DropActions)
{
    QMimeData* data = m_handler.dragRows ? m_handler.dragRows(selectedRows()) : nullptr;
    if (!data)
        return;
    auto* drag = new QDrag(this);
    // The drag takes ownership of the data. Copy is the only action offered, so a target cannot
    // ask for a move.
    drag->setMimeData(data);
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}

void DirectoryTableView::setDropHighlighted(bool highlighted)
{
    if (m_dropHighlighted == highlighted)
        return;
    m_dropHighlighted = highlighted;
    viewport()->update();
}

void DirectoryTableView::dragEnterEvent(QDragEnterEvent* event)
{
    // The handler is told whether the drag began in this very table.
    const bool copy = m_handler.validateDrop && event->mimeData()
        && m_handler.validateDrop(*event->mimeData(), event->source() == this);
    setDropHighlighted(copy);
    if (copy) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void DirectoryTableView::dragMoveEvent(QDragMoveEvent* event)
{
    // The whole table is the target, wherever the pointer is.
    if (m_dropHighlighted) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void DirectoryTableView::dragLeaveEvent(QDragLeaveEvent* event)
{
    setDropHighlighted(false);
    event->accept();
}

void DirectoryTableView::dropEvent(QDropEvent* event)
{
    // The highlight is read before it is cleared, so acceptDrop is not called for data that was
    // refused on entry.
    const bool taken
        = m_dropHighlighted && m_handler.acceptDrop && event->mimeData() && m_handler.acceptDrop(*event->mimeData());
    setDropHighlighted(false);
    if (taken) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void DirectoryTableView::paintEvent(QPaintEvent* event)
{
    // The rows are painted first, so the frame lies on top of them.
    NSDrvTableView::paintEvent(event);
    if (!m_dropHighlighted)
        return;
    QPainter painter(viewport());
    QPen pen(palette().color(QPalette::Highlight));
    pen.setWidth(3);
    painter.setPen(pen);
    // The 3 pixel pen reaches one pixel to either side of its line. In a viewport 100 wide the
    // edges run at 1 and 98 and cover 0 to 2 and 97 to 99, so nothing is cut off.
    painter.drawRect(viewport()->rect().adjusted(1, 1, -2, -2));
}
