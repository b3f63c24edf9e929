#pragma once
// What a TableView asks for its rows: how many there are and the value of each cell. The
// table asks again after reloadData.
#include <QVariant>

namespace ui {

class TableColumn;
class TableView;

class TableDataSource {
public:
    virtual ~TableDataSource() = default;

    virtual int numberOfRowsInTableView(TableView& tableView) = 0;
    virtual QVariant objectValueForTableColumn(TableView& tableView, TableColumn& column, int row) = 0;
    // The value the user typed into an editable column.
    virtual void setObjectValue(TableView& tableView, const QVariant& value, TableColumn& column, int row) { }
};

} // namespace ui
