/*
 * Gives the results table its header behaviour and its drag picture. Header signals go to the
 * handler the owner set, and moves and resizes also write the header's state to the preferences
 * under the autosave name, from where setAutosaveName puts it back. A drag starts with the press
 * position kept by mousePressEvent. startDrag then asks the drag source for the data and
 * dragImageForRows for a picture, which relies on dragImageLayout to choose the rows worth
 * drawing. Columns have to be added before the autosave name is set.
 */
#include "Verdanel/Files/SearchTableView.h"

#include <QDrag>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <cmath>

#include "Plinthe/Support/LoopPreferences.h"
#include "UI/Controls/TextFieldCell.h"
#include "UI/Drawing/PainterCanvas.h"

namespace {

// The user default under which a table keeps its columns' layout.
std::string searchTableColumnsKey(const std::string& name) { return "NSTableView Columns " + name; }

} // namespace

SearchTableView::SearchTableView(QWidget* parent)
    : SearchQueryTableView(parent)
{
    QHeaderView* header = horizontalHeader();
    header->setSectionsClickable(true);
    header->setSectionsMovable(true);
    header->setHighlightSections(false);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setDefaultDropAction(Qt::CopyAction);
    // A click on a title is told at its release, once it is known that the press did not become a
    // move or a resize of the column.
    connect(header, &QHeaderView::sectionClicked, this, [this](int section) {
        // The section is a logical index, so it still finds the right column after the user has
        // reordered them.
        if (m_headerHandler.clicked && section >= 0 && std::size_t(section) < tableColumns().size())
            m_headerHandler.clicked(tableColumns()[std::size_t(section)]->identifier());
    });
    connect(header, &QHeaderView::sectionMoved, this, [this] {
        if (m_headerHandler.moved)
            m_headerHandler.moved();
        saveColumns();
    });
    connect(header, &QHeaderView::sectionResized, this, [this] {
        // Putting a stored layout back changes widths too; those changes are neither told to the
        // handler nor saved.
        if (m_restoring)
            return;
        if (m_headerHandler.resized)
            m_headerHandler.resized();
        saveColumns();
    });
}

// The name is kept even when nothing is stored under it yet, so that the first move or resize
// creates the entry.
void SearchTableView::setAutosaveName(const std::string& name)
{
    m_autosaveName = name;
    const std::string stored = LoopPreferences::stringForKey(searchTableColumnsKey(name));
    if (stored.empty())
        return;
    m_restoring = true;
    const QByteArray state = QByteArray::fromBase64(QByteArray::fromStdString(stored));
    // A layout of other columns (an older version's) is not taken.
    QHeaderView probe(Qt::Horizontal);
    // The state is tried on a throwaway header first, so one with another number of sections never
    // touches the real header.
    if (probe.restoreState(state) && probe.count() == horizontalHeader()->count())
        horizontalHeader()->restoreState(state);
    m_restoring = false;
}

void SearchTableView::saveColumns()
{
    if (m_autosaveName.empty() || m_restoring)
        return;
    // The header's state is binary, so it is kept as Base64 text, which setAutosaveName decodes.
    LoopPreferences::setString(
        horizontalHeader()->saveState().toBase64().toStdString(), searchTableColumnsKey(m_autosaveName));
}

void SearchTableView::highlightColumn(const std::string& identifier, bool ascending)
{
    // An identifier that no column has leaves the indicator as it was.
    for (std::size_t i = 0; i < tableColumns().size(); ++i)
        if (tableColumns()[i]->identifier() == identifier) {
            horizontalHeader()->setSortIndicatorShown(true);
            horizontalHeader()->setSortIndicator(int(i), ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
        }
}

void SearchTableView::mousePressEvent(QMouseEvent* event)
{
    // The drag begins only after the pointer has moved some way, so the picture has to be placed
    // from this earlier point.
    m_pressLocation = event->position().toPoint();
    SearchQueryTableView::mousePressEvent(event);
}

std::optional<SearchTableView::DragImageLayout> SearchTableView::dragImageLayout(
    const std::vector<int>& rows, QPoint eventLocation, QSize screen) const
{
    int nameColumn = -1;
    for (std::size_t i = 0; i < tableColumns().size(); ++i)
        if (tableColumns()[i]->identifier() == "name")
            nameColumn = int(i);
    if (nameColumn < 0)
        return std::nullopt;
    // On a 1280 by 1024 screen the limit is 2688 by 2150.4, centred on the point: a press at (100,
    // 50) gives x from -1244 to 1444 and y from -1025.2 to 1125.2. This bounds the picture however
    // many rows are dragged.
    const float width = float(double(screen.width()) * 2.1);
    const float height = float(double(screen.height()) * 2.1);
    const ui::Rect limit { float(eventLocation.x()) - width * 0.5f, float(eventLocation.y()) - height * 0.5f, width,
        height };
    std::optional<std::size_t> first;
    std::optional<std::size_t> end;
    ui::Rect covered {};
    for (std::size_t position = 0; position < rows.size(); ++position) {
        const ui::Rect frame = frameOfCellAtColumn(nameColumn, rows[position]);
        if (ui::intersectsRect(frame, limit)) {
            covered = first ? ui::unionRect(covered, frame) : frame;
            if (!first)
                first = position;
        } else if (first && frame.y > ui::maxY(limit)) {
            // Stopping here relies on the rows being in ascending order. With rows 2, 5 and 9 and
            // only row 9 below the limit, first is 0 and end is 2: positions in the list, not row
            // numbers.
            end = position;
            break;
        }
    }
    if (!first)
        return std::nullopt;
    return DragImageLayout { ui::intersectionRect(covered, limit), *first, end.value_or(rows.size()) };
}

QImage SearchTableView::dragImageForRows(const std::vector<int>& rows, QPoint eventLocation, QPointF* offset)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const std::optional<DragImageLayout> layout
        = dragImageLayout(rows, eventLocation, screen ? screen->size() : QSize(1280, 1024));
    if (!layout || ui::isEmptyRect(layout->covered))
        return QImage();
    const ui::Rect& covered = layout->covered;
    ui::TableColumn* column = tableColumnWithIdentifier("name");
    const int nameColumn = int(std::find_if(tableColumns().begin(), tableColumns().end(), [&](const auto& candidate) {
        return candidate.get() == column;
    }) - tableColumns().begin());
    // Rounding up keeps a last, partly covered pixel. Rows between the dragged ones stay
    // transparent.
    QImage cells(int(std::ceil(covered.width)), int(std::ceil(covered.height)), QImage::Format_ARGB32_Premultiplied);
    cells.fill(Qt::transparent);
    {
        QPainter painter(&cells);
        ui::PainterCanvas canvas(painter);
        for (std::size_t position = layout->first; position < layout->end; ++position) {
            const int row = rows[position];
            ui::Cell& cell = column->dataCell();
            cell.setObjectValue(
                dataSource() ? dataSource()->objectValueForTableColumn(*this, *column, row) : QVariant());
            // Dragged rows are selected in the table, but the picture shows them plain.
            cell.setHighlighted(false);
            cell.setPalette(palette());
            auto* text = dynamic_cast<ui::TextFieldCell*>(&cell);
            const bool background = text && text->drawsBackground();
            // The cell is shared with the table's own drawing, so its background setting is put
            // back after each row.
            if (text)
                text->setDrawsBackground(false);
            ui::Rect frame = frameOfCellAtColumn(nameColumn, row);
            frame.x -= covered.x;
            frame.y -= covered.y;
            // The delegate comes after the value is set, since it may change what the cell shows,
            // such as shortening a long name.
            if (delegate())
                delegate()->willDisplayCell(*this, cell, *column, row);
            painter.save();
            cell.drawWithFrame(canvas, frame);
            painter.restore();
            if (text)
                text->setDrawsBackground(background);
        }
    }
    QImage image(cells.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        // The finished picture is faded as a whole, so that parts drawn over each other in a cell
        // do not show through.
        painter.setOpacity(0.75);
        painter.drawImage(0, 0, cells);
    }
    // With covered at (10, 40), 200 by 60, and a press at (50, 60), the offset is (60, -10): the
    // centre lies 60 to the right of the pointer and 10 below it. startDrag turns that into the
    // hot spot (40, 20), the press seen from the picture's corner.
    if (offset)
        *offset = QPointF(covered.x + covered.width * 0.5 - eventLocation.x(),
            eventLocation.y() - (covered.y + covered.height) + covered.height * 0.5);
    return image;
}

void SearchTableView::startDrag(Qt::DropActions)
{
    const std::vector<int> rows = selectedRows();
    QMimeData* data = m_dragSource ? m_dragSource(rows) : nullptr;
    if (!data)
        return;
    // Qt disposes of the drag object once the drag is over, and the drag owns the data given to
    // it.
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    QPointF offset;
    const QImage image = dragImageForRows(rows, m_pressLocation, &offset);
    if (!image.isNull()) {
        drag->setPixmap(QPixmap::fromImage(image));
        // The picture's centre lies at the offset from the pointer (y upward).
        drag->setHotSpot(QPoint(
            int(std::lround(image.width() * 0.5 - offset.x())), int(std::lround(image.height() * 0.5 + offset.y()))));
    }
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}
