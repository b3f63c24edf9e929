#pragma once
// A row of themed buttons in which one at a time is chosen (a tab bar or a set of modes).
// Each cell is an NSDrvMatrixButton whose tag is its place in the row.
#include <vector>

#include <QButtonGroup>
#include <QWidget>

#include "Dravune/NSDrvMatrixButton.h"

class NSDrvMatrix : public QWidget {
public:
    explicit NSDrvMatrix(int numberOfCells = 0, QWidget* parent = nullptr);

    int numberOfCells() const { return static_cast<int>(m_cells.size()); }
    NSDrvMatrixButton* cellAtIndex(int index) const;
    const std::vector<NSDrvMatrixButton*>& cells() const { return m_cells; }
    NSDrvMatrixButton* addCell();
    QButtonGroup& group() { return m_group; }
    // -1 when none is chosen.
    int selectedTag() const { return m_group.checkedId(); }

private:
    std::vector<NSDrvMatrixButton*> m_cells;
    QButtonGroup m_group;
};
