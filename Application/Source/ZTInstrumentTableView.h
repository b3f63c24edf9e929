#pragma once
// The category and instrument tables, worked like two browser columns from the keyboard: up
// and down choose, right goes from a category into its instruments, left back; typing finds a
// row by name. The table's tag tells its role: 0 categories, 1 instruments.
#include <functional>

#include "Verdanel/TypeAheadTable.h"

class ZTInstrumentTableView : public TypeAheadTable {
public:
    explicit ZTInstrumentTableView(int tag, QWidget* parent = nullptr);

    int tag() const { return m_tag; }
    // Not owned.
    void setOtherTableView(ZTInstrumentTableView* other) { m_otherTableView = other; }
    // Whether a row may be chosen, and what choosing it does: the table's action.
    void setShouldSelectRow(std::function<bool(int row)> shouldSelect) { m_shouldSelectRow = std::move(shouldSelect); }
    void setAction(std::function<void(ZTInstrumentTableView&)> action) { m_action = std::move(action); }

    // Selects the row (when allowed) and sends the action; always scrolls it into view.
    void scrollToRow(int row, bool selectRow);
    void selectItemAtTypeAheadIndex(int index) override;
    void moveUp();
    void moveDown();
    void moveLeft();
    void moveRight();
    // Also disables every cell, so the rows show it.
    void setEnabled(bool flag);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void sendAction();

    int m_tag;
    ZTInstrumentTableView* m_otherTableView = nullptr;
    std::function<bool(int)> m_shouldSelectRow;
    std::function<void(ZTInstrumentTableView&)> m_action;
};
