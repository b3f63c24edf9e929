#pragma once
// The grid of keyword buttons as the search controller works with it: its cells in row order, the
// cell clicked last with the modifier keys held at its press, one tool tip per cell, and the width
// each button gives its title. The search view draws it and reports clicks into it. Main thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Foundation/Object.h"
#include "Foundation/Ref.h"
#include "Verdanel/Files/CustomKeywordButtonCell.h"

class KeywordButtonMatrix : public foundation::Object {
public:
    KeywordButtonMatrix(int rows, int columns);

    int numberOfRows() const { return m_rows; }
    int numberOfColumns() const { return m_columns; }
    int numberOfCells() const { return int(m_cells.size()); }
    const std::vector<foundation::Ref<CustomKeywordButtonCell>>& cells() const { return m_cells; }
    // Null outside the grid.
    CustomKeywordButtonCell* cellAtIndex(int index) const;
    int indexOfCell(const CustomKeywordButtonCell* cell) const;

    // The cell of the last click, and the modifier flags (ui::Event's masks) of its press.
    CustomKeywordButtonCell* selectedCell() const { return m_selectedCell; }
    void setSelectedCell(CustomKeywordButtonCell* cell) { m_selectedCell = cell; }
    std::uint32_t mouseDownFlags() const { return m_mouseDownFlags; }
    void setMouseDownFlags(std::uint32_t flags) { m_mouseDownFlags = flags; }

    // Turns every button off.
    void deselectAllCells();
    const std::string& toolTipForCell(const CustomKeywordButtonCell* cell) const;
    void setToolTip(const std::string& text, const CustomKeywordButtonCell* cell);

    // A button's width for its title, as the view lays the grid out.
    float cellWidth() const { return m_cellWidth; }
    void setCellWidth(float width) { m_cellWidth = width; }

    // Asks the view to draw the grid again.
    void setNeedsDisplay() const;
    void setDisplayHandler(std::function<void()> handler) { m_displayHandler = std::move(handler); }

private:
    int m_rows;
    int m_columns;
    std::vector<foundation::Ref<CustomKeywordButtonCell>> m_cells;
    std::vector<std::string> m_toolTips;
    CustomKeywordButtonCell* m_selectedCell = nullptr;
    std::uint32_t m_mouseDownFlags = 0;
    float m_cellWidth = 96.0f;
    std::function<void()> m_displayHandler;
};
