/*
 * Gives a new column a text cell of its own and lets it be replaced by another.
 */
#include "UI/Controls/TableColumn.h"

#include "Foundation/ParameterAssertion.h"
#include "UI/Controls/TextFieldCell.h"

namespace ui {

TableColumn::TableColumn(std::string identifier)
    : m_identifier(std::move(identifier))
    , m_dataCell(new TextFieldCell)
{
}

void TableColumn::setDataCell(foundation::Ref<Cell> cell)
{
    // dataCell() dereferences the cell without a check, so a column needs a non-null one.
    FOUNDATION_REQUIRE(cell);
    m_dataCell = std::move(cell);
}

} // namespace ui
