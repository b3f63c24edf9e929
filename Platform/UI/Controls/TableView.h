#pragma once
// A table of rows and columns over a data source: each column draws its values with its own
// cell, a delegate adds per-row details and supplies context menus. Rows are selected whole;
// arrow, page and home/end keys move the selection; double-click or F2 edits an editable
// column in a TextField placed by the column's cell. The number of rows is asked again only
// on reloadData, which keeps the selected rows that still exist.
#include <string_view>
#include <vector>

#include <QTableView>

#include "Foundation/Ref.h"
#include "UI/Controls/TableColumn.h"
#include "UI/Controls/TableDataSource.h"
#include "UI/Controls/TableDelegate.h"
#include "UI/Drawing/Geometry.h"

class QMenu;

namespace ui {

class TableView : public QTableView {
public:
    explicit TableView(QWidget* parent = nullptr);
    ~TableView() override;

    // Neither is owned.
    TableDataSource* dataSource() const { return m_dataSource; }
    void setDataSource(TableDataSource* dataSource);
    TableDelegate* delegate() const { return m_delegate; }
    void setDelegate(TableDelegate* delegate) { m_delegate = delegate; }

    void addTableColumn(foundation::Ref<TableColumn> column);
    const std::vector<foundation::Ref<TableColumn>>& tableColumns() const { return m_columns; }
    TableColumn* tableColumnWithIdentifier(std::string_view identifier) const;

    void reloadData();
    int numberOfRows() const;
    bool allowsMultipleSelection() const;
    void setAllowsMultipleSelection(bool flag);
    // -1 without a selection; the last one clicked or moved to when several are selected.
    int selectedRow() const;
    std::vector<int> selectedRows() const;
    // Selects the row, alone or added to the selection.
    void selectRow(int row, bool extendSelection);
    void deselectAll();
    void scrollRowToVisible(int row);
    // Rows and columns at a point of the viewport; -1 outside them.
    int rowAtPoint(QPoint point) const;
    int columnAtPoint(QPoint point) const;
    // In viewport coordinates.
    Rect frameOfCellAtColumn(int column, int row) const;
    float rowHeight() const;
    void setRowHeight(float height);

    // The menu for a context click at a point of the viewport: what the delegate gives for the
    // cell there; none below the last row, beside the last column or without a delegate. The
    // row under the pointer is not selected.
    virtual QMenu* menuForEvent(QPoint point);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    class Model;
    class ItemDelegate;
    friend class ItemDelegate;

    // The column's cell holding the row's value and what the delegate adds.
    Cell& preparedCell(int column, int row, bool selected);

    TableDataSource* m_dataSource = nullptr;
    TableDelegate* m_delegate = nullptr;
    std::vector<foundation::Ref<TableColumn>> m_columns;
    Model* m_model;
    ItemDelegate* m_itemDelegate;
};

} // namespace ui
