/*
 * Keeps the cells and their tool tips in two parallel lists, built once at rows times columns.
 * Tips are found through the cell's index, and a cell outside the grid is ignored or answered with
 * an empty text. Drawing stays outside: a redraw is asked for through the display handler, when
 * one is set.
 */
#include "Verdanel/Files/KeywordButtonMatrix.h"

#include <algorithm>

#include "Foundation/ThreadKind.h"

KeywordButtonMatrix::KeywordButtonMatrix(int rows, int columns)
    : m_rows(std::max(rows, 0))
    , m_columns(std::max(columns, 0))
{
    MAIN_THREAD;
    for (int i = 0; i < m_rows * m_columns; ++i)
        m_cells.push_back(foundation::make<CustomKeywordButtonCell>());
    // Has to match m_cells in length: the tip functions use a cell's index here without a further
    // check.
    m_toolTips.resize(m_cells.size());
}

CustomKeywordButtonCell* KeywordButtonMatrix::cellAtIndex(int index) const
{
    MAIN_THREAD;
    return index >= 0 && index < numberOfCells() ? m_cells[std::size_t(index)].get() : nullptr;
}

int KeywordButtonMatrix::indexOfCell(const CustomKeywordButtonCell* cell) const
{
    MAIN_THREAD;
    for (std::size_t i = 0; i < m_cells.size(); ++i)
        if (m_cells[i].get() == cell)
            return int(i);
    return -1;
}

void KeywordButtonMatrix::deselectAllCells()
{
    MAIN_THREAD;
    // Only the on states change; selectedCell() still names the last click.
    for (const foundation::Ref<CustomKeywordButtonCell>& cell : m_cells)
        cell->setOn(false);
    setNeedsDisplay();
}

const std::string& KeywordButtonMatrix::toolTipForCell(const CustomKeywordButtonCell* cell) const
{
    MAIN_THREAD;
    // Returned by reference, so the empty answer has to outlive the call.
    static const std::string s_none;
    const int index = indexOfCell(cell);
    return index < 0 ? s_none : m_toolTips[std::size_t(index)];
}

void KeywordButtonMatrix::setToolTip(const std::string& text, const CustomKeywordButtonCell* cell)
{
    MAIN_THREAD;
    const int index = indexOfCell(cell);
    if (index >= 0)
        m_toolTips[std::size_t(index)] = text;
}

void KeywordButtonMatrix::setNeedsDisplay() const
{
    MAIN_THREAD;
    if (m_displayHandler)
        m_displayHandler();
}
