#include "Verdanel/Files/KeywordButtonMatrix.h"

#include <algorithm>

KeywordButtonMatrix::KeywordButtonMatrix(int rows, int columns)
    : m_rows(std::max(rows, 0))
    , m_columns(std::max(columns, 0))
{
    for (int i = 0; i < m_rows * m_columns; ++i)
        m_cells.push_back(foundation::make<CustomKeywordButtonCell>());
    m_toolTips.resize(m_cells.size());
}

CustomKeywordButtonCell* KeywordButtonMatrix::cellAtIndex(int index) const
{
    return index >= 0 && index < numberOfCells() ? m_cells[std::size_t(index)].get() : nullptr;
}

int KeywordButtonMatrix::indexOfCell(const CustomKeywordButtonCell* cell) const
{
    for (std::size_t i = 0; i < m_cells.size(); ++i)
        if (m_cells[i].get() == cell)
            return int(i);
    return -1;
}

void KeywordButtonMatrix::deselectAllCells()
{
    for (const foundation::Ref<CustomKeywordButtonCell>& cell : m_cells)
        cell->setOn(false);
    setNeedsDisplay();
}

const std::string& KeywordButtonMatrix::toolTipForCell(const CustomKeywordButtonCell* cell) const
{
    static const std::string s_none;
    const int index = indexOfCell(cell);
    return index < 0 ? s_none : m_toolTips[std::size_t(index)];
}

void KeywordButtonMatrix::setToolTip(const std::string& text, const CustomKeywordButtonCell* cell)
{
    const int index = indexOfCell(cell);
    if (index >= 0)
        m_toolTips[std::size_t(index)] = text;
}

void KeywordButtonMatrix::setNeedsDisplay() const
{
    if (m_displayHandler)
        m_displayHandler();
}
