#pragma once
// A themed table in which typing selects the row whose first-column text matches, through a
// LoopTypeAhead (made by awakeFromNib; a table made otherwise has none, and typing into it
// selects nothing). Keys that type no text (arrows, page keys, Return) keep their table
// meaning; Escape is swallowed. Printable keys reach the table before any menu shortcut.
#include <QStringList>

#include "Dravune/NSDrvTableView.h"
#include "Foundation/Ref.h"
#include "Verdanel/LoopTypeAhead.h"
#include "Verdanel/LoopTypeAheadDataSource.h"

class TypeAheadTable : public NSDrvTableView, public LoopTypeAheadDataSource {
public:
    explicit TypeAheadTable(QWidget* parent = nullptr);

    // Finishes a table built from an interface description: makes its type-ahead, with the
    // table as its data source.
    void awakeFromNib();
    LoopTypeAhead* typeAhead() const { return m_typeAhead.get(); }

    // Each character of the text, in order, goes to the type-ahead.
    void insertText(const QString& text, const ui::Event& currentEvent);
    // Escape does nothing.
    void cancelOperation() { }

    // One text per row, from the first column's values: a text as it is, a number or other
    // value by its text, and an empty text for a value without one, so the list stays aligned
    // with the rows.
    QStringList typeAheadItems() override;
    void selectItemAtTypeAheadIndex(int index) override;
    // Clamps the row into the table (past the end to the last row, below 0 to 0), selects it
    // alone when asked, and scrolls it into view.
    void scrollToRow(int row, bool selectRow);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    static bool typesText(const QKeyEvent& event);

    foundation::Ref<LoopTypeAhead> m_typeAhead;
};
