/*
 * Turns keys, clicks and type-ahead matches in a pair of linked tables into one path: each picks a
 * row and passes it to scrollToRow, which clamps it, asks the selection predicate, selects, sends
 * the action and scrolls. Left and Right hand the focus between the two tables, with the tag
 * deciding which direction applies.
 */
#include "Application/ZTInstrumentTableView.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include "UI/Controls/Cell.h"
#include "UI/Controls/TableColumn.h"

ZTInstrumentTableView::ZTInstrumentTableView(int tag, QWidget* parent)
    : TypeAheadTable(parent)
    , m_tag(tag)
{
    setAllowsMultipleSelection(false);
}

void ZTInstrumentTableView::sendAction()
{
    if (m_action)
        m_action(*this);
}

void ZTInstrumentTableView::scrollToRow(int row, bool selectRow)
{
    const int count = numberOfRows();
    if (count == 0)
        return;
    row = std::clamp(row, 0, count - 1);
    // A refused row is still scrolled into view, but neither selected nor reported through the
    // action.
    if (selectRow && (!m_shouldSelectRow || m_shouldSelectRow(row))) {
        this->selectRow(row, false);
        sendAction();
    }
    scrollRowToVisible(row);
}

void ZTInstrumentTableView::selectItemAtTypeAheadIndex(int index) { scrollToRow(index, true); }

void ZTInstrumentTableView::moveUp()
{
    // Without a selection the walk starts one past the end: with 5 rows, Up selects row 4.
    const int row = selectedRow() < 0 ? numberOfRows() : selectedRow();
    if (row > 0)
        scrollToRow(row - 1, true);
}

void ZTInstrumentTableView::moveDown()
{
    const int row = selectedRow();
    if (row + 1 < numberOfRows())
        scrollToRow(row + 1, true);
}

void ZTInstrumentTableView::moveRight()
{
    if (m_tag != 0 || !m_otherTableView || m_otherTableView->numberOfRows() == 0)
        return;
    m_otherTableView->setFocus(Qt::TabFocusReason);
    m_otherTableView->scrollToRow(0, true);
}

void ZTInstrumentTableView::moveLeft()
{
    if (m_tag != 1 || !m_otherTableView)
        return;
    // The selection goes before the focus does, and no action is sent for it from here.
    deselectAll();
    m_otherTableView->setFocus(Qt::BacktabFocusReason);
}

void ZTInstrumentTableView::setEnabled(bool flag)
{
    for (const auto& column : tableColumns())
        column->dataCell().setEnabled(flag);
    TypeAheadTable::setEnabled(flag);
    viewport()->update();
}

void ZTInstrumentTableView::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Up:
        moveUp();
        break;
    case Qt::Key_Down:
        moveDown();
        break;
    case Qt::Key_Left:
        moveLeft();
        break;
    case Qt::Key_Right:
        moveRight();
        break;
    case Qt::Key_Home:
        scrollToRow(0, false);
        break;
    case Qt::Key_End:
        // On an empty table this passes -1, which scrollToRow drops at its count check.
        scrollToRow(numberOfRows() - 1, false);
        break;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        // Goes past TypeAheadTable, so that Tab is not taken as table input.
        QWidget::keyPressEvent(event);
        return;
    default:
        TypeAheadTable::keyPressEvent(event);
        return;
    }
    event->accept();
}

void ZTInstrumentTableView::mousePressEvent(QMouseEvent* event)
{
    if (!isEnabled())
        return;
    const int row = rowAtPoint(event->position().toPoint());
    if (row >= 0) {
        setFocus(Qt::MouseFocusReason);
        // The base class does not see a press on a row, so selection has this one path.
        scrollToRow(row, true);
        event->accept();
        return;
    }
    TypeAheadTable::mousePressEvent(event);
}

void ZTInstrumentTableView::focusInEvent(QFocusEvent* event)
{
    // A table without rows gives the focus on.
    if (numberOfRows() == 0 && event->reason() != Qt::OtherFocusReason) {
        focusNextChild();
        return;
    }
    TypeAheadTable::focusInEvent(event);
}
