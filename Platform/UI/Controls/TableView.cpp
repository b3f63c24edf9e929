/*
 * Shows the rows of a data source in a Qt table view. An inner model and item delegate turn Qt's
 * requests into calls on the data source, the columns and their cells. Painting, tooltips and
 * editor placement go through preparedCell, which loads one row's value into the cell its column
 * shares among rows and then lets the table's delegate adjust it. The row count is cached in the
 * model and changes only in reloadData, which resets the model and then puts the selection back.
 * An edit travels from a TextField through setModelData and setData to the data source.
 */
#include "UI/Controls/TableView.h"

#include <algorithm>

#include <QAbstractTableModel>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QMenu>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include "UI/Controls/TextField.h"
#include "UI/Controls/TextFieldCell.h"
#include "UI/Drawing/PainterCanvas.h"

namespace ui {

// Holds no cell values, only the row count of the last reset; values are fetched from the data
// source on each request. Columns are read straight from the table's m_columns, so that vector may
// change only between appendColumn and endAppendColumn.
class TableView::Model final : public QAbstractTableModel {
public:
    explicit Model(TableView& table)
        : QAbstractTableModel(&table)
        , m_table(table)
    {
    }

    // A table is flat: a valid parent is a cell, and cells have no children.
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : m_rows; }
    int columnCount(const QModelIndex& parent) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(m_table.m_columns.size());
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || !m_table.m_dataSource)
            return QVariant();
        TableColumn& column = *m_table.m_columns[static_cast<std::size_t>(index.column())];
        // Fetched anew for each role asked, so the data source should answer quickly and the same
        // way until its data changes.
        const QVariant value = m_table.m_dataSource->objectValueForTableColumn(m_table, column, index.row());
        switch (role) {
        case Qt::EditRole:
            return value;
        case Qt::ToolTipRole:
            return toolTip(index);
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            // What screen readers and the built-in search read: the value as the column shows it.
            if (Formatter* formatter = column.dataCell().formatter()) {
                // A null string means the formatter has no text for this value, and the plain
                // conversion below is used; an empty string counts as an answer.
                const QString text = formatter->stringForObjectValue(value);
                if (!text.isNull())
                    return text;
            }
            return value.toString();
        default:
            return QVariant();
        }
    }

    // The whole text of a cell whose column is too narrow for it, which the cell shows cut short.
    QVariant toolTip(const QModelIndex& index) const
    {
        const QString text = data(index, Qt::DisplayRole).toString();
        if (text.isEmpty())
            return QVariant();
        // The prepared cell is used because the delegate may change its font or add content that
        // takes up width.
        Cell& cell = m_table.preparedCell(index.column(), index.row(), false);
        const QFontMetricsF metrics(cell.font());
        // What the cell needs besides its text, such as insets. With a text 57.2 wide and a cell
        // size of 62, around is 4.8; a column of 60 is then too narrow and the tooltip appears,
        // while one of 62 gives none.
        const double around
            = std::max(0.0, double(cell.cellSize().width) - metrics.horizontalAdvance(cell.stringValue()));
        if (metrics.horizontalAdvance(text) + around <= m_table.columnWidth(index.column()))
            return QVariant();
        return text;
    }

    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        if (!index.isValid() || role != Qt::EditRole || !m_table.m_dataSource)
            return false;
        TableColumn& column = *m_table.m_columns[static_cast<std::size_t>(index.column())];
        m_table.m_dataSource->setObjectValue(m_table, value, column, index.row());
        // Makes the view read the cell again, so it shows what the data source now holds, which
        // need not be the value typed.
        emit dataChanged(index, index);
        return true;
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || section < 0 || section >= columnCount(QModelIndex()))
            return QVariant();
        const TableColumn& column = *m_table.m_columns[static_cast<std::size_t>(section)];
        if (role == Qt::DisplayRole)
            return column.headerTitle();
        // Titles line up with the column's values.
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(column.dataCell().alignment() | Qt::AlignVCenter);
        // Other roles are left to the header view's own defaults.
        return QVariant();
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        if (!index.isValid())
            return Qt::NoItemFlags;
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (m_table.m_columns[static_cast<std::size_t>(index.column())]->isEditable())
            flags |= Qt::ItemIsEditable;
        // A press on a row starts a drag only when the row says it may be dragged.
        if (m_table.dragEnabled())
            flags |= Qt::ItemIsDragEnabled;
        return flags;
    }

    // The only place the row count changes; a negative count is taken as 0. A reset drops the
    // view's selection and current index, so reloadData saves both beforehand.
    void reset(int rows)
    {
        beginResetModel();
        m_rows = std::max(rows, 0);
        endResetModel();
    }

    // Must run before the column joins m_columns, because the present size is the new column's
    // index: with two columns there, index 2 is announced. endAppendColumn follows once the column
    // is stored, so that views asking about it find it.
    void appendColumn()
    {
        const int column = static_cast<int>(m_table.m_columns.size());
        beginInsertColumns(QModelIndex(), column, column);
        m_appending = true;
    }
    void endAppendColumn()
    {
        // Clears the flag as it reads it, so a call without a matching appendColumn does nothing.
        if (std::exchange(m_appending, false))
            endInsertColumns();
    }

private:
    TableView& m_table;
    int m_rows = 0;
    bool m_appending = false;
};

// Draws and edits cells for the view: the style paints the background, the column's cell paints
// the content, and a TextField does the editing.
class TableView::ItemDelegate final : public QStyledItemDelegate {
public:
    explicit ItemDelegate(TableView& table)
        : QStyledItemDelegate(&table)
        , m_table(table)
    {
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The row's background and selection as the style draws them; the cell draws the rest.
        QStyleOptionViewItem background(option);
        initStyleOption(&background, index);
        // Text and focus frame are taken out of the option, otherwise the style would draw the
        // text a second time under the cell's own.
        background.text.clear();
        background.features &= ~QStyleOptionViewItem::HasDisplay;
        background.state &= ~QStyle::State_HasFocus;
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

        const bool selected = option.state & QStyle::State_Selected;
        Cell& cell = m_table.preparedCell(index.column(), index.row(), selected);
        QPalette palette = option.palette;
        // Cells look colours up in the palette's current group, so the group is chosen here to
        // make selected text match an active or inactive window. This has to follow preparedCell,
        // which gives the cell the table's palette.
        palette.setCurrentColorGroup(option.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive);
        cell.setPalette(palette);
        painter->save();
        PainterCanvas canvas(*painter);
        cell.drawWithFrame(canvas, fromQRectF(QRectF(option.rect)));
        painter->restore();
    }

    // Takes the size from the column and the common row height without looking at the value, so
    // every row gets the same height.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const TableColumn& column = *m_table.m_columns[static_cast<std::size_t>(index.column())];
        return QSize(static_cast<int>(column.width()), m_table.verticalHeader()->defaultSectionSize());
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        TableColumn& column = *m_table.m_columns[static_cast<std::size_t>(index.column())];
        if (!column.isEditable())
            return nullptr;
        auto* field = new TextField(parent);
        field->setFrame(false);
        field->setFont(column.dataCell().font());
        // The editor gets the column's formatter, so typing is checked and the value written by
        // the same rules the cell uses for display.
        field->setFormatter(foundation::Ref<Formatter>(column.dataCell().formatter()));
        return field;
    }

    // Hands over the raw value rather than the displayed text; the field formats it itself.
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        if (auto* field = qobject_cast<TextField*>(editor))
            field->setObjectValue(index.data(Qt::EditRole));
    }

    // Validates first, so that objectValue holds what was just typed. A text the formatter refuses
    // never reaches the model, and the data source keeps its old value.
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        auto* field = qobject_cast<TextField*>(editor);
        if (field && field->validateEditing())
            model->setData(index, field->objectValue(), Qt::EditRole);
    }

    void updateEditorGeometry(
        QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Prepared for this row, so a cell class that places its editor by its content sees the
        // right value and the delegate's additions.
        Cell& cell = m_table.preparedCell(index.column(), index.row(), false);
        if (auto* text = dynamic_cast<TextFieldCell*>(&cell))
            text->editWithFrame(fromQRectF(QRectF(option.rect)), *editor);
        else
            editor->setGeometry(option.rect);
    }

private:
    TableView& m_table;
};

// Model and item delegate are created with the table as their QObject parent, so Qt deletes them
// with it.
TableView::TableView(QWidget* parent)
    : QTableView(parent)
    , m_model(new Model(*this))
    , m_itemDelegate(new ItemDelegate(*this))
{
    setModel(m_model);
    setItemDelegate(m_itemDelegate);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    setTabKeyNavigation(false);
    setShowGrid(false);
    setWordWrap(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setStretchLastSection(true);
    setRowHeight(18.0f);
    // Keeps the column objects in step with the header when sections are dragged or the last one
    // stretches, as sizeHint reads the width from the column.
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int section, int, int size) {
        if (section >= 0 && section < static_cast<int>(m_columns.size()))
            m_columns[static_cast<std::size_t>(section)]->setWidth(static_cast<float>(size));
    });
    // Needs setModel to have run, since that is what creates the selection model. Another setModel
    // call would bring a new selection model without this connection.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (m_delegate)
            m_delegate->tableViewSelectionDidChange(*this);
    });
}

TableView::~TableView() = default;

// Reloads at once; with null the table becomes empty.
void TableView::setDataSource(TableDataSource* dataSource)
{
    m_dataSource = dataSource;
    reloadData();
}

void TableView::addTableColumn(foundation::Ref<TableColumn> column)
{
    m_model->appendColumn();
    m_columns.push_back(column);
    m_model->endAppendColumn();
    horizontalHeader()->resizeSection(static_cast<int>(m_columns.size()) - 1, static_cast<int>(column->width()));
}

// A linear search that gives the first match when identifiers repeat, and null when there is none.
TableColumn* TableView::tableColumnWithIdentifier(std::string_view identifier) const
{
    for (const foundation::Ref<TableColumn>& column : m_columns)
        if (column->identifier() == identifier)
            return column.get();
    return nullptr;
}

// Selection and current row are kept by row number, not by content: if rows moved in the data
// source, the same numbers are selected afterwards. With rows 2, 3, 4 and 9 selected and 8 rows
// left, 2 to 4 return as one range, 9 is dropped, and the delegate hears of one change.
void TableView::reloadData()
{
    const std::vector<int> selected = selectedRows();
    const int current = currentIndex().row();
    // The delegate is detached while the selection is rebuilt, so it gets no notice for the
    // intermediate steps.
    TableDelegate* delegate = std::exchange(m_delegate, nullptr);
    m_model->reset(m_dataSource ? m_dataSource->numberOfRowsInTableView(*this) : 0);
    const int rows = numberOfRows();
    // The kept rows go back in one change, runs of rows as one range each.
    std::vector<int> kept;
    QItemSelection selection;
    const int lastColumn = std::max(0, static_cast<int>(m_columns.size()) - 1);
    for (int row : selected) {
        if (row >= rows || m_columns.empty())
            continue;
        // Works because selectedRows is sorted: a row right after the last kept one extends the
        // last range instead of adding another.
        if (!kept.empty() && kept.back() == row - 1 && !selection.isEmpty())
            selection.last() = QItemSelectionRange(selection.last().topLeft(), m_model->index(row, lastColumn));
        else
            selection.append(QItemSelectionRange(m_model->index(row, 0), m_model->index(row, lastColumn)));
        kept.push_back(row);
    }
    if (!selection.isEmpty())
        selectionModel()->select(selection, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // NoUpdate moves the current index without touching the selection just restored.
    if (current >= 0 && current < rows)
        selectionModel()->setCurrentIndex(m_model->index(current, 0), QItemSelectionModel::NoUpdate);
    m_delegate = delegate;
    // Compares row numbers, so the delegate is told only when a selected row was lost, not when a
    // row's content changed.
    if (m_delegate && kept != selected)
        m_delegate->tableViewSelectionDidChange(*this);
}

int TableView::numberOfRows() const { return m_model->rowCount(QModelIndex()); }

bool TableView::allowsMultipleSelection() const { return selectionMode() == QAbstractItemView::ExtendedSelection; }

void TableView::setAllowsMultipleSelection(bool flag)
{
    setSelectionMode(flag ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

// The current row counts only while it is selected. If the user deselects current row 5 and leaves
// 2 and 7 selected, the answer is 7, the highest.
int TableView::selectedRow() const
{
    const QModelIndex current = currentIndex();
    if (current.isValid() && selectionModel()->isRowSelected(current.row(), QModelIndex()))
        return current.row();
    const std::vector<int> rows = selectedRows();
    return rows.empty() ? -1 : rows.back();
}

std::vector<int> TableView::selectedRows() const
{
    // Whole-row ranges give their rows at once; asking row by row costs the selection model
    // time for every row of a long selection.
    std::vector<int> rows;
    const int lastColumn = m_model->columnCount(QModelIndex()) - 1;
    bool partial = false;
    // A range that does not span all columns cannot prove a whole row by itself. The selection
    // model is then asked for its complete rows, which also finds rows pieced together from
    // several ranges.
    for (const QItemSelectionRange& range : selectionModel()->selection()) {
        if (range.left() > 0 || range.right() < lastColumn) {
            partial = true;
            continue;
        }
        for (int row = range.top(); row <= range.bottom(); ++row)
            rows.push_back(row);
    }
    if (partial)
        for (const QModelIndex& index : selectionModel()->selectedRows())
            rows.push_back(index.row());
    // Rows can be found by both ways above, so duplicates go; reloadData relies on the ascending
    // order.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

// A row out of range, or a table without columns, leaves the selection as it is. The row also
// becomes current, which makes selectedRow answer with it.
void TableView::selectRow(int row, bool extendSelection)
{
    if (row < 0 || row >= numberOfRows() || m_columns.empty())
        return;
    const QModelIndex index = m_model->index(row, 0);
    selectionModel()->select(index,
        (extendSelection ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect)
            | QItemSelectionModel::Rows);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
}

void TableView::deselectAll() { selectionModel()->clearSelection(); }

void TableView::scrollRowToVisible(int row)
{
    if (row < 0 || row >= numberOfRows() || m_columns.empty())
        return;
    // Only up and down: the columns stay where the user scrolled them.
    const int horizontal = horizontalScrollBar()->value();
    // The index lies in column 0, so scrollTo may also move sideways; the saved position undoes
    // that.
    scrollTo(m_model->index(row, 0), QAbstractItemView::EnsureVisible);
    horizontalScrollBar()->setValue(horizontal);
}

// Looks only at the height, so a point beside the last column still gives a row; menuForEvent
// therefore checks the column too.
int TableView::rowAtPoint(QPoint point) const { return rowAt(point.y()); }

int TableView::columnAtPoint(QPoint point) const { return columnAt(point.x()); }

// A row or column out of range gives an invalid index and so an empty rectangle.
Rect TableView::frameOfCellAtColumn(int column, int row) const
{
    return fromQRectF(QRectF(visualRect(m_model->index(row, column))));
}

float TableView::rowHeight() const { return static_cast<float>(verticalHeader()->defaultSectionSize()); }

// Fractions are cut off (18.9 becomes 18) and the result is at least one pixel. The header's
// minimum is lowered first so that it does not hold low rows up.
void TableView::setRowHeight(float height)
{
    const int pixels = std::max(1, static_cast<int>(height));
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(pixels);
}

// Returns the column's one shared cell, valid only until the next call for that column; the column
// index is not checked. Only value, highlight and palette are set afresh, so a text colour the
// delegate sets for one row stays for the next unless it sets it again. The delegate comes last so
// that its changes win. Tooltips and editor placement call this too, so willDisplayCell does not
// always mean painting.
Cell& TableView::preparedCell(int column, int row, bool selected)
{
    TableColumn& tableColumn = *m_columns[static_cast<std::size_t>(column)];
    Cell& cell = tableColumn.dataCell();
    cell.setObjectValue(m_dataSource ? m_dataSource->objectValueForTableColumn(*this, tableColumn, row) : QVariant());
    cell.setHighlighted(selected);
    cell.setPalette(palette());
    if (m_delegate)
        m_delegate->willDisplayCell(*this, cell, tableColumn, row);
    return cell;
}

QMenu* TableView::menuForEvent(QPoint point)
{
    const int row = rowAtPoint(point);
    const int column = columnAtPoint(point);
    if (row < 0 || column < 0 || !m_delegate)
        return nullptr;
    return m_delegate->menuForTableColumn(*this, *m_columns[static_cast<std::size_t>(column)], row);
}

// Popup returns at once, so the delegate's menu must outlive this call. The event is accepted even
// without a menu, which keeps it from passing on to a parent widget.
void TableView::contextMenuEvent(QContextMenuEvent* event)
{
    QPoint point = event->pos();
    // From the keyboard: the menu of the current row's cell, shown over it.
    if (event->reason() == QContextMenuEvent::Keyboard && currentIndex().isValid())
        point = visualRect(currentIndex()).center();
    if (QMenu* menu = menuForEvent(point))
        menu->popup(viewport()->mapToGlobal(point));
    event->accept();
}

} // namespace ui
