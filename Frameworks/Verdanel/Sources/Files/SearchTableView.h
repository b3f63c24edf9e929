#pragma once
// The results table of the search tab: its cells take their values and their last touches from
// the search controller at every drawing, a click on a column's title sorts by it (a click that
// ends as a move or a resize of the column does not), the columns' order and widths are kept
// under an autosave name, and dragging rows out carries their files with a picture of their name
// cells, a quarter transparent, lying exactly over the rows.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QImage>

#include "UI/Drawing/Geometry.h"
#include "Verdanel/Files/SearchQueryTableView.h"

class QMimeData;

class SearchTableView : public SearchQueryTableView {
public:
    // Answers what a drag of the rows carries, or null when none may start.
    using DragSource = std::function<QMimeData*(const std::vector<int>& rows)>;
    struct HeaderHandler {
        std::function<void(const std::string& identifier)> clicked;
        std::function<void()> moved;
        std::function<void()> resized;
    };
    // Where the drag picture lies: the part of the table it covers (table coordinates) and which
    // of the dragged rows it shows, positions first up to end.
    struct DragImageLayout {
        ui::Rect covered;
        std::size_t first = 0;
        std::size_t end = 0;
    };

    explicit SearchTableView(QWidget* parent = nullptr);

    void setDragSource(DragSource source) { m_dragSource = std::move(source); }
    void setHeaderHandler(HeaderHandler handler) { m_headerHandler = std::move(handler); }
    // Restores the columns' layout kept under the name, and keeps every later change there.
    void setAutosaveName(const std::string& name);
    const std::string& autosaveName() const { return m_autosaveName; }
    // The sort indicator on the column.
    void highlightColumn(const std::string& identifier, bool ascending);

    // The picture of the dragged rows' name cells for a drag that started at the point (viewport
    // coordinates), or a null image; offset receives the picture's centre from the pointer (x to
    // the right, y upward).
    QImage dragImageForRows(const std::vector<int>& rows, QPoint eventLocation, QPointF* offset);
    // Which name cells of the rows lie in 2.1 screens round the point; none when none does or the
    // table has no "name" column.
    std::optional<DragImageLayout> dragImageLayout(
        const std::vector<int>& rows, QPoint eventLocation, QSize screen) const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;

private:
    void saveColumns();

    DragSource m_dragSource;
    HeaderHandler m_headerHandler;
    std::string m_autosaveName;
    QPoint m_pressLocation;
    bool m_restoring = false;
};
