/*
 * Builds a row of buttons without gaps, keeping each in the layout, the exclusive button group and
 * the cell list, whose orders must agree.
 */
#include "Dravune/NSDrvMatrix.h"

#include <QHBoxLayout>

NSDrvMatrix::NSDrvMatrix(int numberOfCells, QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_group.setExclusive(true);
    for (int i = 0; i < numberOfCells; ++i)
        addCell();
}

NSDrvMatrixButton* NSDrvMatrix::cellAtIndex(int index) const
{
    return index >= 0 && index < numberOfCells() ? m_cells[static_cast<std::size_t>(index)] : nullptr;
}

NSDrvMatrixButton* NSDrvMatrix::addCell()
{
    auto* cell = new NSDrvMatrixButton(this);
    // The count is read before the cell joins the list, so the first cell gets 0 and identifiers
    // match indexes.
    m_group.addButton(cell, numberOfCells());
    layout()->addWidget(cell);
    m_cells.push_back(cell);
    return cell;
}
