/*
 * Sets up the table's look once, at construction; the row height comes from the header's constant,
 * and both scroll directions move by pixels, not whole cells.
 */
#include "Dravune/NSDrvTableView.h"

#include <QHeaderView>

#include "UI/Drawing/Fonts.h"

NSDrvTableView::NSDrvTableView(QWidget* parent)
    : ui::TableView(parent)
{
    setAlternatingRowColors(true);
    setRowHeight(kDefaultRowHeight);
    horizontalHeader()->setFont(ui::Fonts::systemFont(12.0f));
    horizontalHeader()->setMinimumSectionSize(24);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
}
