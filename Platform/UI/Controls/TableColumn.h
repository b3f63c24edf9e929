#pragma once
// One column of a TableView: its identifier, its header title, its width and the cell that
// draws (and edits) its value in every row.
#include <string>

#include <QString>

#include "Foundation/Ref.h"
#include "UI/Controls/Cell.h"

namespace ui {

class TableColumn : public foundation::Object {
public:
    // Starts with a text cell.
    explicit TableColumn(std::string identifier);

    const std::string& identifier() const { return m_identifier; }
    const QString& headerTitle() const { return m_headerTitle; }
    void setHeaderTitle(const QString& title) { m_headerTitle = title; }
    float width() const { return m_width; }
    void setWidth(float width) { m_width = width; }
    Cell& dataCell() const { return *m_dataCell; }
    void setDataCell(foundation::Ref<Cell> cell);
    bool isEditable() const { return m_editable; }
    void setEditable(bool flag) { m_editable = flag; }

private:
    std::string m_identifier;
    QString m_headerTitle;
    float m_width = 100.0f;
    foundation::Ref<Cell> m_dataCell;
    bool m_editable = false;
};

} // namespace ui
