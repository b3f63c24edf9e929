#pragma once
// What a TableView tells its delegate and asks of it. Every method has a default, so a
// delegate answers only what it cares about.
class QMenu;

namespace ui {

class Cell;
class TableColumn;
class TableView;

class TableDelegate {
public:
    virtual ~TableDelegate() = default;

    // The column's cell holds the row's value; the delegate may set more (an icon, a colour).
    virtual void willDisplayCell(TableView& tableView, Cell& cell, TableColumn& column, int row) { }
    // The menu of a context click on a cell; null for none. Not owned by the table.
    virtual QMenu* menuForTableColumn(TableView& tableView, TableColumn& column, int row) { return nullptr; }
    virtual void tableViewSelectionDidChange(TableView& tableView) { }
};

} // namespace ui
