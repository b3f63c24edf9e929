#pragma once
// The grid of a pop-up matrix button's window: rows and columns of places of one size (the
// size asked for plus a margin of 3 all round), one point apart, with thin lines between them.
// The selected place is highlighted (one at a time). Clicks on the grid do nothing here: the
// button's tracking reads the pointer.
#include <vector>

#include <QWidget>

#include "Foundation/Ref.h"
#include "UI/Drawing/Canvas.h"
#include "Verdanel/PopUpMatrixItemCell.h"

class PopUpMatrixItem : public QWidget {
public:
    // Added to each side of the size asked for.
    static constexpr float kCellMargin = 3.0f;
    static QColor gridLineColor();

    // 100 × 100 at the origin, without rows or columns.
    explicit PopUpMatrixItem(QWidget* parent = nullptr);

    int numberOfRows() const { return m_rows; }
    int numberOfColumns() const { return m_columns; }
    void addRow();
    void addColumn();
    void removeRow(int row);
    void removeColumn(int column);
    // Null outside the grid.
    PopUpMatrixItemCell* cellAtRow(int row, int column) const;

    // The place size, margin included.
    ui::Size cellSize() const { return m_cellSize; }
    // Takes the picture size and adds the margin.
    void setCellSize(ui::Size size);
    ui::Size intercellSpacing() const { return ui::Size { 1.0f, 1.0f }; }
    ui::Rect cellFrameAtRow(int row, int column) const;
    // Sizes the grid to hold its places exactly.
    void sizeToCells();
    // The place under a point of the grid; false between places and outside.
    bool getRowColumnForPoint(QPointF point, int* row, int* column) const;

    // -1, -1 clears the selection. The selected place is highlighted, the one before is not.
    void selectCellAtRow(int row, int column);
    int selectedRow() const { return m_selectedRow; }
    int selectedColumn() const { return m_selectedColumn; }
    PopUpMatrixItemCell* selectedCell() const { return cellAtRow(m_selectedRow, m_selectedColumn); }
    void highlightCell(bool flag, int row, int column);

    // The places, then the lines between them and an edge round the whole.
    void drawRect(ui::Canvas& canvas, const ui::Rect& rect);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    foundation::Ref<PopUpMatrixItemCell> newCell() const;

    int m_rows = 0;
    int m_columns = 0;
    // Row by row.
    std::vector<foundation::Ref<PopUpMatrixItemCell>> m_cells;
    ui::Size m_cellSize { 2.0f * kCellMargin, 2.0f * kCellMargin };
    int m_selectedRow = -1;
    int m_selectedColumn = -1;
};
