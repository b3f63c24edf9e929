/*
 * Keeps the cells in one flat vector, row after row, and turns row and column numbers into cells,
 * rectangles and pointer hits. Each add or remove method leaves the vector with m_rows * m_columns
 * entries, and cellAtRow is the bounds-checked way into it. Placing, sizing and hit testing share
 * one step, the cell size plus the spacing, so they must change together. Changing the cell size
 * or the counts does not resize the widget; sizeToCells has to follow.
 */
#include "Verdanel/PopUpMatrixItem.h"

#include <algorithm>
#include <cmath>

#include <QMouseEvent>
#include <QPainter>

#include "UI/Drawing/PainterCanvas.h"

QColor PopUpMatrixItem::gridLineColor() { return QColor::fromRgbF(0.0f, 4.0f / 255.0f, 13.0f / 255.0f, 0.15f); }

PopUpMatrixItem::PopUpMatrixItem(QWidget* parent)
    : QWidget(parent)
{
    setGeometry(0, 0, 100, 100);
    // Moves over the grid reach the button's tracking while the window stays open.
    setMouseTracking(true);
}

foundation::Ref<PopUpMatrixItemCell> PopUpMatrixItem::newCell() const
{
    return foundation::Ref<PopUpMatrixItemCell>(new PopUpMatrixItemCell);
}

// With no columns yet this adds no cells and only counts the row; a later addColumn then gives
// that row its first cell.
void PopUpMatrixItem::addRow()
{
    for (int column = 0; column < m_columns; ++column)
        m_cells.push_back(newCell());
    ++m_rows;
}

void PopUpMatrixItem::addColumn()
{
    // A new column shifts the cells of all later rows, so the vector is rebuilt: 2 × 2 cells a b c
    // d become a b new c d new. Existing cells are carried over, not replaced.
    std::vector<foundation::Ref<PopUpMatrixItemCell>> cells;
    for (int row = 0; row < m_rows; ++row) {
        for (int column = 0; column < m_columns; ++column)
            cells.push_back(m_cells[static_cast<std::size_t>(row * m_columns + column)]);
        cells.push_back(newCell());
    }
    m_cells = std::move(cells);
    ++m_columns;
    // A grid with columns has at least its first row.
    if (m_rows == 0)
        addRow();
}

void PopUpMatrixItem::removeRow(int row)
{
    if (row < 0 || row >= m_rows)
        return;
    const auto first = m_cells.begin() + row * m_columns;
    m_cells.erase(first, first + m_columns);
    --m_rows;
    // Without rows the columns are dropped too, so the next addRow adds no cells until addColumn
    // is called.
    if (m_rows == 0)
        m_columns = 0;
    selectCellAtRow(-1, -1);
}

void PopUpMatrixItem::removeColumn(int column)
{
    if (column < 0 || column >= m_columns)
        return;
    // Goes from the last row up so that each erase leaves the earlier indices valid: removing
    // column 1 of a 2 × 3 grid erases index 4, then index 1.
    for (int row = m_rows - 1; row >= 0; --row)
        m_cells.erase(m_cells.begin() + row * m_columns + column);
    --m_columns;
    if (m_columns == 0) {
        m_rows = 0;
        m_cells.clear();
    }
    selectCellAtRow(-1, -1);
}

PopUpMatrixItemCell* PopUpMatrixItem::cellAtRow(int row, int column) const
{
    if (row < 0 || column < 0 || row >= m_rows || column >= m_columns)
        return nullptr;
    return m_cells[static_cast<std::size_t>(row * m_columns + column)].get();
}

void PopUpMatrixItem::setCellSize(ui::Size size)
{
    // A picture size of 40 × 30 gives places of 46 × 36.
    m_cellSize = ui::Size { size.width + 2.0f * kCellMargin, size.height + 2.0f * kCellMargin };
}

ui::Rect PopUpMatrixItem::cellFrameAtRow(int row, int column) const
{
    const ui::Size spacing = intercellSpacing();
    // With places 46 wide and a spacing of 1, column 2 starts at 2 * 47 = 94.
    return ui::Rect { column * (m_cellSize.width + spacing.width), row * (m_cellSize.height + spacing.height),
        m_cellSize.width, m_cellSize.height };
}

void PopUpMatrixItem::sizeToCells()
{
    const ui::Size spacing = intercellSpacing();
    // There is one gap fewer than there are columns: 3 columns of 46 take 138 + 2 = 140. Rounding
    // up below keeps a fractional size from cutting off the last place.
    const float width = m_columns > 0 ? m_columns * m_cellSize.width + (m_columns - 1) * spacing.width : 0.0f;
    const float height = m_rows > 0 ? m_rows * m_cellSize.height + (m_rows - 1) * spacing.height : 0.0f;
    resize(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height)));
}

bool PopUpMatrixItem::getRowColumnForPoint(QPointF point, int* row, int* column) const
{
    const ui::Size spacing = intercellSpacing();
    // Must come before the casts, which round towards 0 and would put x = -0.5 in column 0.
    if (point.x() < 0.0 || point.y() < 0.0)
        return false;
    const int c = static_cast<int>(point.x() / (m_cellSize.width + spacing.width));
    const int r = static_cast<int>(point.y() / (m_cellSize.height + spacing.height));
    // The division counts the gap as part of the place before it: with places 46 wide, x = 46.5
    // gives column 0, and the frame test then rejects it. On false, row and column are left
    // untouched.
    if (r >= m_rows || c >= m_columns
        || !ui::pointInRect(ui::Point { float(point.x()), float(point.y()) }, cellFrameAtRow(r, c)))
        return false;
    *row = r;
    *column = c;
    return true;
}

void PopUpMatrixItem::highlightCell(bool flag, int row, int column)
{
    if (PopUpMatrixItemCell* cell = cellAtRow(row, column)) {
        cell->setHighlighted(flag);
        update(ui::toQRectF(cellFrameAtRow(row, column)).toAlignedRect());
    }
}

void PopUpMatrixItem::selectCellAtRow(int row, int column)
{
    // The old highlight goes first, so selecting the same place again still ends with it
    // highlighted.
    if (selectedCell())
        highlightCell(false, m_selectedRow, m_selectedColumn);
    if (!cellAtRow(row, column)) {
        m_selectedRow = -1;
        m_selectedColumn = -1;
        return;
    }
    m_selectedRow = row;
    m_selectedColumn = column;
    highlightCell(true, row, column);
}

void PopUpMatrixItem::drawRect(ui::Canvas& canvas, const ui::Rect& rect)
{
    for (int row = 0; row < m_rows; ++row) {
        for (int column = 0; column < m_columns; ++column) {
            const ui::Rect frame = cellFrameAtRow(row, column);
            if (!ui::intersectsRect(frame, rect))
                continue;
            PopUpMatrixItemCell& cell = *cellAtRow(row, column);
            // The cell fills its background and draws its title from its own palette, so it takes
            // the widget's before drawing.
            cell.setPalette(palette());
            cell.drawWithFrame(canvas, frame);
        }
    }
    const float frameWidth = static_cast<float>(width());
    const float frameHeight = static_cast<float>(height());
    const float cellWidth = std::trunc(m_cellSize.width);
    const float cellHeight = std::trunc(m_cellSize.height);
    // Keeps the line loops finite: a truncated width of -1 would make their step 0.
    if (cellWidth <= 0.0f || cellHeight <= 0.0f)
        return;
    // Places 46 wide give lines at 46, 93 and so on, in the one-point gaps. The added 0.5 centres
    // the stroke, so it covers exactly 46 to 47.
    for (float c = cellWidth; c < frameWidth; c += cellWidth + 1.0f)
        canvas.strokeLine(ui::Point { c + 0.5f, 0.0f }, ui::Point { c + 0.5f, frameHeight }, gridLineColor(), 1.0f);
    for (float c = cellHeight; c < frameHeight; c += cellHeight + 1.0f)
        canvas.strokeLine(ui::Point { 0.0f, c + 0.5f }, ui::Point { frameWidth, c + 0.5f }, gridLineColor(), 1.0f);
    // An edge round the whole, so the window stands out where no shadow is drawn.
    canvas.frameRect(ui::Rect { 0.0f, 0.0f, frameWidth, frameHeight }, QColor(0, 4, 13, 100));
}

void PopUpMatrixItem::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    ui::PainterCanvas canvas(painter);
    drawRect(canvas, ui::Rect { 0.0f, 0.0f, static_cast<float>(width()), static_cast<float>(height()) });
}

// Accepting the press keeps Qt from passing it on to the parent widget.
void PopUpMatrixItem::mousePressEvent(QMouseEvent* event) { event->accept(); }
