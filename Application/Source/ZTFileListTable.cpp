/*
 * Draws the drawer's file table and turns typing, keys, tool tips and dropped files into calls on
 * the file list, the window's controller or its own selection. Arrow keys and type-ahead both go
 * through scrollToRow, which selects the row and then scrolls to it. Delete and Escape are sent as
 * named actions to the controller. A drop is checked while it hovers and again when it lands, and
 * only then do its local paths reach the list. With no list set, type-ahead has no items, drops
 * are refused and tool tips fall to the base class.
 */
#include "Application/ZTFileListTable.h"

#include <QDragEnterEvent>
#include <QHelpEvent>
#include <QItemSelection>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QToolTip>
#include <QUrl>

#include "Application/ZTFileList.h"
#include "UI/Documents/WindowController.h"
#include "UI/Events/MenuItemSender.h"

ZTFileListTable::ZTFileListTable(QWidget* parent)
    : TypeAheadTable(parent)
{
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(true);
    setAllowsMultipleSelection(true);
}

void ZTFileListTable::setEmptyHint(const QString& hint)
{
    m_emptyHint = hint;
    viewport()->update();
}

void ZTFileListTable::paintEvent(QPaintEvent* event)
{
    // The base paints first, so the hint lies on top of the empty table's background.
    TypeAheadTable::paintEvent(event);
    if (numberOfRows() != 0 || m_emptyHint.isEmpty())
        return;
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Disabled, QPalette::Text));
    const int margin = 16;
    // The hint wraps inside a 16 pixel border: a 200 by 100 viewport leaves it 168 by 68.
    const QRect area = viewport()->rect().adjusted(margin, margin, -margin, -margin);
    painter.drawText(area, Qt::AlignCenter | Qt::TextWordWrap, m_emptyHint);
}

// Answers false when the window has no controller; the key handlers ignore the answer and accept
// the key either way.
bool ZTFileListTable::sendToController(const char* action, int tag)
{
    ui::WindowController* controller = ui::WindowController::controllerOfWindow(window());
    if (!controller)
        return false;
    const auto sender = foundation::make<ui::MenuItemSender>(ui::MenuItem(action, tag));
    return controller->tryToPerform(action, sender.get());
}

void ZTFileListTable::scrollToRow(int row, bool selectRow)
{
    // Without this return the clamp below would get an upper bound of -1, under its lower bound.
    // End on an empty table comes here with row -1.
    if (numberOfRows() == 0)
        return;
    row = std::clamp(row, 0, numberOfRows() - 1);
    if (selectRow)
        this->selectRow(row, false);
    scrollRowToVisible(row);
}

// Replaces the whole selection in one step; an empty vector clears it. The rows may come unsorted
// and repeated: 4, 1, 2, 2 becomes the runs 1 to 2 and 4.
void ZTFileListTable::selectRows(const std::vector<int>& rows)
{
    std::vector<int> sorted = rows;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    QItemSelection selection;
    const int count = numberOfRows();
    const int lastColumn = std::max(0, static_cast<int>(tableColumns().size()) - 1);
    for (std::size_t i = 0; i < sorted.size();) {
        std::size_t end = i;
        while (end + 1 < sorted.size() && sorted[end + 1] == sorted[end] + 1)
            ++end;
        // A run counts only when both its ends are rows of the table, so no invalid index enters
        // the selection.
        if (sorted[i] >= 0 && sorted[end] < count)
            selection.select(model()->index(sorted[i], 0), model()->index(sorted[end], lastColumn));
        i = end + 1;
    }
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // NoUpdate moves the current row to the first selected one without disturbing the selection
    // just made.
    if (!sorted.empty() && sorted.front() >= 0 && sorted.front() < count)
        selectionModel()->setCurrentIndex(model()->index(sorted.front(), 0), QItemSelectionModel::NoUpdate);
}

void ZTFileListTable::selectItemAtTypeAheadIndex(int index) { scrollToRow(index, true); }

// An item's index is used as a row number by selectItemAtTypeAheadIndex, so the items must stay in
// row order with none left out.
QStringList ZTFileListTable::typeAheadItems()
{
    // The names as listed, so typing finds a file by the text the user sees.
    QStringList items;
    if (m_fileList)
        for (const auto& entry : m_fileList->files())
            items.append(QString::fromStdString(entry.name));
    return items;
}

void ZTFileListTable::keyPressEvent(QKeyEvent* event)
{
    const int count = numberOfRows();
    switch (event->key()) {
    case Qt::Key_Escape:
        sendToController("changeFocus:", 3);
        event->accept();
        return;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Ignored, so that Qt passes the key on to the parent widget.
        event->ignore();
        return;
    case Qt::Key_Up:
    case Qt::Key_Left:
        // Stops at the top without wrapping: of 5 rows, no selection gives row 4, and row 0 stays
        // 0.
        if (count > 0)
            scrollToRow(selectedRow() < 0 ? count - 1 : std::max(0, selectedRow() - 1), true);
        event->accept();
        return;
    case Qt::Key_Down:
    case Qt::Key_Right:
        if (count > 0)
            scrollToRow(selectedRow() < 0 ? 0 : std::min(count - 1, selectedRow() + 1), true);
        event->accept();
        return;
    case Qt::Key_Home:
        // Home and End only scroll; the selection stays as it is.
        scrollToRow(0, false);
        event->accept();
        return;
    case Qt::Key_End:
        scrollToRow(count - 1, false);
        event->accept();
        return;
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        sendToController("removeSelectedFiles:");
        event->accept();
        return;
    default:
        TypeAheadTable::keyPressEvent(event);
    }
}

std::vector<std::string> ZTFileListTable::pathsOfDrop(const QMimeData& data)
{
    std::vector<std::string> paths;
    for (const QUrl& url : data.urls())
        if (url.isLocalFile())
            paths.push_back(url.toLocalFile().toStdString());
    return paths;
}

bool ZTFileListTable::dropIsValid(const QDropEvent& event) const
{
    const bool ontoRow
        = indexAt(event.position().toPoint()).isValid() && dropIndicatorPosition() == QAbstractItemView::OnItem;
    return ZTFileList::validateDrop(pathsOfDrop(*event.mimeData()), ontoRow, numberOfRows() == 0);
}

namespace {

// The list only reads the dropped files: a drop is a Copy, so that the program they came from
// (a file manager offering Move first) never deletes them afterwards.
bool acceptAsCopy(QDropEvent& event)
{
    if (!(event.possibleActions() & Qt::CopyAction)) {
        event.ignore();
        return false;
    }
    // The action is set before a plain accept, because acceptProposedAction would put back the
    // source's own choice, such as Move.
    event.setDropAction(Qt::CopyAction);
    event.accept();
    return true;
}

} // namespace

void ZTFileListTable::dragEnterEvent(QDragEnterEvent* event)
{
    // Only the presence of URLs is checked here; the move events that follow an accepted enter
    // judge the paths and the position.
    if (event->mimeData()->hasUrls())
        acceptAsCopy(*event);
    else
        event->ignore();
}

void ZTFileListTable::dragMoveEvent(QDragMoveEvent* event)
{
    if (dropIsValid(*event))
        acceptAsCopy(*event);
    else
        event->ignore();
}

void ZTFileListTable::dropEvent(QDropEvent* event)
{
    if (!m_fileList || !dropIsValid(*event)) {
        event->ignore();
        return;
    }
    if (acceptAsCopy(*event))
        m_fileList->acceptDrop(pathsOfDrop(*event->mimeData()));
}

bool ZTFileListTable::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip && m_fileList) {
        auto* help = static_cast<QHelpEvent*>(event);
        // Below the last row rowAt gives -1, for which the tip is empty, so a tip still showing is
        // hidden.
        const std::string tip = m_fileList->toolTipForRow(rowAt(help->pos().y()));
        if (tip.empty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), QString::fromStdString(tip), viewport());
        return true;
    }
    return TypeAheadTable::viewportEvent(event);
}
