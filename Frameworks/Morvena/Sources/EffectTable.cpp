/*
 * Shows a one-column list that serves either as the manufacturer table or as the effect table of a
 * chooser, depending on its tag. Typed text goes to a type-ahead object, which reads the rows
 * through typeAheadItems() and selects through selectItemAtTypeAheadIndex(); other keys go to the
 * list key bindings first and then to Qt. moveRight() and moveLeft() pass the focus between the
 * two tables. Effects can be dragged out: startDrag() picks the image, and mimeData() asks the
 * chooser for the payload.
 */
#include "Morvena/EffectTable.h"

#include <QApplication>
#include <QDrag>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QPixmap>

#include "Foundation/PropertyListSerialization.h"
#include "Foundation/ThreadKind.h"
#include "Morvena/EffectChooser.h"
#include "Morvena/ListKeyBindings.h"
#include "Morvena/MorvenaBundle.h"

EffectTable::EffectTable(EffectChooser* chooser, int tag, const std::string& title, QWidget* parent)
    : QTableWidget(parent)
    , m_chooser(chooser)
    , m_tag(tag)
    , m_typeAhead(foundation::make<LoopTypeAhead>())
{
    MAIN_THREAD;
    m_typeAhead->setDataSource(this);
    setColumnCount(1);
    setHorizontalHeaderLabels({ QString::fromStdString(title) });
    horizontalHeader()->setStretchLastSection(true);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(22);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setAlternatingRowColors(true);
    setWordWrap(false);
    // The tag decides the role: only the effect table can be dragged from, and neither table
    // accepts drops.
    const bool effects = tag == EffectChooser::kEffectTable;
    setDragEnabled(effects);
    setDragDropMode(effects ? QAbstractItemView::DragOnly : QAbstractItemView::NoDragDrop);
    setDefaultDropAction(Qt::CopyAction);
    setTabKeyNavigation(false);
    setObjectName(effects ? "effectTable" : "manufacturerTable");
}

// Single selection allows one row at most, so the first is the only one; -1 stands for none.
int EffectTable::selectedRowOrNone() const
{
    const QModelIndexList selected = selectionModel()->selectedRows();
    return selected.isEmpty() ? -1 : selected.front().row();
}

// A row outside the table is ignored, so callers may pass an index they haven't checked.
void EffectTable::scrollToRow(int row, bool selectRow)
{
    MAIN_THREAD;
    if (row < 0 || row >= rowCount())
        return;
    if (selectRow)
        setCurrentCell(row, 0, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollToItem(item(row, 0));
}

// Without a selection it starts from the bottom: with 5 rows it selects row 4. On row 0, or in an
// empty table, the result is -1 and nothing moves.
void EffectTable::scrollLineUp()
{
    MAIN_THREAD;
    const int selected = selectedRowOrNone();
    const int row = selected < 0 ? rowCount() - 1 : selected - 1;
    if (row >= 0)
        scrollToRow(row, true);
}

// Without a selection it starts at row 0. On the last row, or in an empty table, the row equals or
// passes the count and nothing moves.
void EffectTable::scrollLineDown()
{
    MAIN_THREAD;
    const int selected = selectedRowOrNone();
    const int row = selected < 0 ? 0 : selected + 1;
    if (row < rowCount())
        scrollToRow(row, true);
}

// Only scrolls; the selection stays where it is.
void EffectTable::scrollToBeginningOfDocument()
{
    MAIN_THREAD;
    if (rowCount() > 0)
        scrollToItem(item(0, 0));
}

void EffectTable::scrollToEndOfDocument()
{
    MAIN_THREAD;
    if (rowCount() > 0)
        scrollToItem(item(rowCount() - 1, 0));
}

void EffectTable::moveRight()
{
    MAIN_THREAD;
    EffectTable* other = otherTableView();
    if (m_tag != EffectChooser::kManufacturerTable || !other)
        return;
    // Both the chooser's count and the rows in the table must be above zero, so the focus doesn't
    // move to an empty list.
    if (m_chooser->numberOfRows(other->tag()) > 0 && other->rowCount() > 0) {
        other->setFocus(Qt::TabFocusReason);
        other->scrollToRow(0, true);
    }
}

void EffectTable::moveLeft()
{
    MAIN_THREAD;
    EffectTable* other = otherTableView();
    if (m_tag != EffectChooser::kEffectTable || !other)
        return;
    // clearSelection() leaves the current item in place, so that is reset separately; no effect
    // stays marked after the focus has left.
    clearSelection();
    setCurrentItem(nullptr);
    other->setFocus(Qt::BacktabFocusReason);
}

void EffectTable::insertNewline()
{
    MAIN_THREAD;
    if (m_doubleAction)
        m_doubleAction();
}

// Each row gives one entry, an empty one where it has no item, so that an index in this list is
// also a row number.
QStringList EffectTable::typeAheadItems()
{
    MAIN_THREAD;
    QStringList items;
    for (int row = 0; row < rowCount(); ++row)
        items.append(item(row, 0) ? item(row, 0)->text() : QString());
    return items;
}

void EffectTable::selectItemAtTypeAheadIndex(int index) { scrollToRow(index, true); }

// A new object drops what was typed so far. It has no data source yet and must be given one again.
void EffectTable::restartTypeAhead()
{
    MAIN_THREAD;
    m_typeAhead = foundation::make<LoopTypeAhead>();
    m_typeAhead->setDataSource(this);
}

void EffectTable::focusInEvent(QFocusEvent* event)
{
    restartTypeAhead();
    QTableWidget::focusInEvent(event);
}

// Text keys return before the restart, so successive letters reach the same type-ahead. Any other
// key starts it afresh, so letters typed after an arrow key don't add to those before it.
void EffectTable::keyPressEvent(QKeyEvent* event)
{
    if (ListKeyBindings::typesText(*event)) {
        ListKeyBindings::feed(*m_typeAhead, *event, window());
        return;
    }
    restartTypeAhead();
    if (!ListKeyBindings::interpretKeyEvent(*event, *this))
        QTableWidget::keyPressEvent(event);
}

// The base class sees the event only when the key bindings don't claim it.
bool EffectTable::event(QEvent* event) { return ListKeyBindings::claimShortcut(event) || QTableWidget::event(event); }

QStringList EffectTable::mimeTypes() const { return { EffectChooserDragType }; }

// Returns nullptr when the chooser has no payload for the rows, and then no drag starts. The table
// has one column, so a row isn't listed twice.
QMimeData* EffectTable::mimeData(const QList<QTableWidgetItem*>& items) const
{
    std::vector<int> rows;
    for (const QTableWidgetItem* each : items)
        rows.push_back(each->row());
    const auto payload = m_chooser->writeRows(m_tag, rows);
    if (!payload)
        return nullptr;
    const std::vector<std::uint8_t> bytes = foundation::PropertyListSerialization::write(
        payload->propertyList, foundation::PropertyListSerialization::Format::XML);
    auto* data = new QMimeData;
    // The byte array copies the bytes, so they outlive the local vector.
    data->setData(QString::fromStdString(payload->type),
        QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
    return data;
}

// Counts drags made with all three modifiers held: starting from 0, four return false and the
// fifth returns true and sets the count back to 0. A drag without them leaves the count unchanged.
bool EffectTable::shouldCustomizeDragImage(Qt::KeyboardModifiers modifiers, int& dragCount)
{
    MAIN_THREAD;
    const Qt::KeyboardModifiers all = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    if ((modifiers & all) != all)
        return false;
    if (dragCount >= 4) {
        dragCount = 0;
        return true;
    }
    ++dragCount;
    return false;
}

// Loaded on the first call and kept. A failed load is kept too, and gives nullptr from then on.
const QPixmap* EffectTable::effectDragImage()
{
    MAIN_THREAD;
    static const QPixmap image = [] {
        QPixmap loaded;
        if (foundation::Ref<foundation::Bundle> bundle = MorvenaBundle::bundle())
            if (auto path = bundle->pathForResource("Effect Drag", "png"))
                loaded.load(QString::fromStdString(path->string()));
        return loaded;
    }();
    return image.isNull() ? nullptr : &image;
}

void EffectTable::startDrag(Qt::DropActions supportedActions)
{
    // Without an image the ordinary drag runs, even when the count was reached.
    const QPixmap* special
        = shouldCustomizeDragImage(QApplication::keyboardModifiers(), m_dragCount) ? effectDragImage() : nullptr;
    if (!special) {
        QTableWidget::startDrag(supportedActions);
        return;
    }
    QMimeData* data = mimeData(selectedItems());
    if (!data)
        return;
    auto* drag = new QDrag(this);
    // The drag takes ownership of the data.
    drag->setMimeData(data);
    drag->setPixmap(*special);
    drag->setHotSpot(QPoint(special->width() / 2, special->height() / 2));
    drag->exec(supportedActions, Qt::CopyAction);
}
