#pragma once
// A small loop-browsing window made of the shared controls, for screenshots and for the run in
// a real window: the details of a loop (a pop-up matrix of artwork, a Roman-script author field
// and formatted fields) beside a type-ahead table of loop files (icon-and-text names, formatted
// numbers, beat and time texts, an edited mark).
#include <functional>

#include <QImage>
#include <QWidget>

#include "Verdanel/PopUpMatrixButton.h"
#include "Verdanel/RomanDrvTextField.h"
#include "Verdanel/TypeAheadTable.h"

class ControlsDemoWindow : public QWidget, public ui::TableDataSource, public ui::TableDelegate {
public:
    ControlsDemoWindow();
    ~ControlsDemoWindow() override;

    TypeAheadTable& table() { return *m_table; }
    PopUpMatrixButton& artwork() { return *m_artwork; }
    RomanDrvTextField& author() { return *m_author; }

    // The artwork pictures offered, drawn here.
    static QImage artworkPicture(int index);

    int numberOfRowsInTableView(ui::TableView& tableView) override;
    QVariant objectValueForTableColumn(ui::TableView& tableView, ui::TableColumn& column, int row) override;
    void setObjectValue(ui::TableView& tableView, const QVariant& value, ui::TableColumn& column, int row) override;
    void willDisplayCell(ui::TableView& tableView, ui::Cell& cell, ui::TableColumn& column, int row) override;
    void tableViewSelectionDidChange(ui::TableView& tableView) override;

    // Told of each new selection of the table.
    std::function<void(int row)> selectionChanged;

private:
    struct Loop;
    static QImage fileIcon(bool aiff);

    std::vector<Loop> m_loops;
    QImage m_aiffIcon;
    QImage m_waveIcon;
    TypeAheadTable* m_table;
    PopUpMatrixButton* m_artwork;
    RomanDrvTextField* m_author;
};
