/*
 * Shows the EffectEditor's items as a tree of two levels, effects with their parameters beneath,
 * and sends clicks, keys and drags back to the editor. reloadData compares a fresh snapshot of the
 * editor's items with the rows Model holds, and resets the model just when they differ, since a
 * reset also costs the cell views, the open rows and the selection. Edits travel through perform
 * to the editor, and refreshItem or a reload then draws what the editor holds afterwards. While
 * rows are rebuilt or a drop is being handled, m_suppressSelection and m_inDrop hold back signals
 * and reloads that would arrive at the wrong moment.
 */
#include "Morvena/EffectOutline.h"

#include <QApplication>
#include <QCursor>
#include <QDrag>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QUuid>

#include "Document/LoopEffect.h"
#include "Foundation/PropertyListSerialization.h"
#include "Foundation/ThreadKind.h"
#include "Morvena/EffectButtonCell.h"
#include "Morvena/EffectEditor.h"
#include "Morvena/EffectParameterCellView.h"
#include "Morvena/EffectTableHeaderView.h"
#include "Morvena/ListKeyBindings.h"
#include "Morvena/MorvenaBundle.h"
#include "UI/Application/ActionBoundary.h"

using foundation::Object;
using foundation::Ref;

namespace {

const char* columnIdentifier(int column)
{
    switch (column) {
    case EffectOutline::kNameColumn:
        return EffectEditor::kNameColumn;
    case EffectOutline::kParameterColumn:
        return EffectEditor::kParameterColumn;
    // Any column other than the two above counts as the automate column.
    default:
        return EffectEditor::kAutomateColumn;
    }
}

// The payload of a drag as the pasteboard holds it: its type and property list; nothing for a
// drag of neither type or one whose data is no property list.
std::optional<EffectChooser::DragPayload> payloadOf(const QMimeData* data)
{
    if (!data)
        return std::nullopt;
    // The reorder type is tried first, so a drag that carries both types is read as a reorder.
    for (const char* type : { EffectReorderDragType, EffectChooserDragType }) {
        if (!data->hasFormat(type))
            continue;
        const QByteArray bytes = data->data(type);
        try {
            return EffectChooser::DragPayload { type,
                foundation::PropertyListSerialization::read(bytes.constData(), std::size_t(bytes.size())) };
        } catch (const std::exception&) {
            // Unreadable data under the first type found ends the search; the other type is not
            // tried.
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Drags out of an outline carry its token, by which the outline knows its own drags again.
constexpr const char* kOutlineTokenType = "application/x-tessaryn-effect-outline";

// Null data gives an empty set. Validation works on these type names alone, so the payload need
// not be parsed while a drag is still moving.
std::set<std::string> typesOf(const QMimeData* data)
{
    std::set<std::string> types;
    if (data)
        for (const QString& format : data->formats())
            types.insert(format.toStdString());
    return types;
}

} // namespace

// The outline's rows as the panel gave them at the last reload. The model keeps the items alive
// while it shows them, so that a row never points at an item the song let go.
class EffectOutline::Model : public QAbstractItemModel {
public:
    // Equality takes in the item and its children in order, which is how a reload notices a row
    // that was added, removed or moved.
    struct Node {
        Ref<Object> item;
        std::vector<Ref<Object>> children;
        bool operator==(const Node&) const = default;
    };

    explicit Model(EffectOutline* outline)
        : QAbstractItemModel(outline)
        , m_outline(outline)
    {
    }

    // A null parent asks the editor for the top level. Nothing in the model is touched, so
    // reloadData can compare first and decide afterwards whether the rows have to change.
    std::vector<Node> snapshot() const
    {
        std::vector<Node> nodes;
        EffectEditor* editor = m_outline->m_editor;
        const int count = editor->numberOfChildren(nullptr);
        for (int i = 0; i < count; ++i) {
            Node node { Ref<Object>(editor->child(i, nullptr)), {} };
            const int children = editor->numberOfChildren(node.item.get());
            for (int c = 0; c < children; ++c)
                node.children.emplace_back(editor->child(c, node.item.get()));
            nodes.push_back(std::move(node));
        }
        return nodes;
    }

    // Answers whether the rows changed (the model was reset).
    bool reload()
    {
        // The snapshot has to be a fresh one, because ending an edit after reloadData's own
        // comparison can change the editor's rows again.
        std::vector<Node> nodes = snapshot();
        if (nodes == m_nodes)
            return false;
        beginResetModel();
        m_nodes = std::move(nodes);
        // The map finds an item's row without a search and is rebuilt in step with m_nodes, whose
        // references keep its raw keys valid. With effect A holding p and q, followed by effect B,
        // it gets A at {null, 0}, p at {A, 0}, q at {A, 1} and B at {null, 1}.
        m_places.clear();
        for (std::size_t i = 0; i < m_nodes.size(); ++i) {
            m_places[m_nodes[i].item.get()] = { nullptr, int(i) };
            for (std::size_t c = 0; c < m_nodes[i].children.size(); ++c)
                m_places[m_nodes[i].children[c].get()] = { m_nodes[i].item.get(), int(c) };
        }
        endResetModel();
        return true;
    }

    // Both corners of a dataChanged range must share one parent, so the effects are announced as
    // one range and the parameters of each open or closed effect as another. With no rows there is
    // no valid corner to name.
    void valuesChanged()
    {
        if (m_nodes.empty())
            return;
        emit dataChanged(index(0, 0), index(int(m_nodes.size()) - 1, kAutomateColumn));
        for (std::size_t i = 0; i < m_nodes.size(); ++i)
            if (!m_nodes[i].children.empty()) {
                const QModelIndex parent = index(int(i), 0);
                emit dataChanged(
                    index(0, 0, parent), index(int(m_nodes[i].children.size()) - 1, kAutomateColumn, parent));
            }
    }

    // The pointer comes back from void without adjustment, so createIndex must be given an Object
    // pointer and not one to a derived class. An invalid index gives null.
    static Object* itemOf(const QModelIndex& index) { return static_cast<Object*>(index.internalPointer()); }
    const std::vector<Node>& nodes() const { return m_nodes; }

    // An item the model does not list gives an invalid index, which callers use as the test for
    // whether a row still exists.
    QModelIndex indexOf(Object* item, int column) const
    {
        auto found = m_places.find(item);
        if (found == m_places.end())
            return {};
        return createIndex(found->second.row, column, item);
    }

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override
    {
        if (row < 0 || column < 0 || column > kAutomateColumn)
            return {};
        if (!parent.isValid())
            return std::size_t(row) < m_nodes.size() ? createIndex(row, column, m_nodes[std::size_t(row)].item.get())
                                                     : QModelIndex();
        // A place with a parent belongs to a parameter, and parameters have no children, so the
        // tree ends at the second level.
        auto found = m_places.find(itemOf(parent));
        if (found == m_places.end() || found->second.parent)
            return {};
        const Node& node = m_nodes[std::size_t(found->second.row)];
        return std::size_t(row) < node.children.size() ? createIndex(row, column, node.children[std::size_t(row)].get())
                                                       : QModelIndex();
    }

    QModelIndex parent(const QModelIndex& child) const override
    {
        auto found = m_places.find(itemOf(child));
        if (!child.isValid() || found == m_places.end() || !found->second.parent)
            return {};
        return indexOf(found->second.parent, 0);
    }

    int rowCount(const QModelIndex& parent = {}) const override
    {
        if (!parent.isValid())
            return int(m_nodes.size());
        // By Qt's convention children hang from column 0, and parent() answers an index in that
        // column to match.
        if (parent.column() != 0)
            return 0;
        auto found = m_places.find(itemOf(parent));
        if (found == m_places.end() || found->second.parent)
            return 0;
        return int(m_nodes[std::size_t(found->second.row)].children.size());
    }

    int columnCount(const QModelIndex& = {}) const override { return 3; }

    bool hasChildren(const QModelIndex& parent = {}) const override { return rowCount(parent) > 0; }

    QVariant data(const QModelIndex& index, int role) const override
    {
        // The parameter column is covered by the widgets from makeCellViews, so the model has
        // nothing to draw there.
        if (!index.isValid() || index.column() == kParameterColumn)
            return {};
        const EffectEditor::ButtonCell cell
            = m_outline->m_editor->buttonCell(columnIdentifier(index.column()), itemOf(index));
        switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            return cell.title.empty() ? QVariant() : QVariant(QString::fromStdString(cell.title));
        case Qt::CheckStateRole:
            // Without a check state no box is drawn, which is what imagePosition 0 leads to.
            return cell.imagePosition == 0 ? QVariant() : QVariant(cell.state ? Qt::Checked : Qt::Unchecked);
        case EffectButtonCell::kImagePositionRole:
            return cell.imagePosition;
        case EffectButtonCell::kButtonEnabledRole:
            return cell.enabled;
        case Qt::FontRole:
            // Bold type marks the effect rows; a parameter gets no font here and keeps the view's
            // own.
            if (dynamic_cast<LoopEffect*>(itemOf(index))) {
                QFont bold = m_outline->font();
                bold.setBold(true);
                return bold;
            }
            return {};
        default:
            return {};
        }
    }

    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        if (role != Qt::CheckStateRole || !index.isValid())
            return false;
        // Held through the whole call, because the edit can cause a reload in which the model lets
        // go of the item while refreshItem still needs it.
        Ref<Object> item(itemOf(index));
        const bool on = value.toInt() == Qt::Checked;
        m_outline->perform(index.column() == kNameColumn ? "Switch Effect" : "Automate Parameter",
            [&] { m_outline->m_editor->setObjectValue(QVariant(on), columnIdentifier(index.column()), item.get()); });
        // Draws the state the editor now has, not the value asked for, so a switch that did not
        // take effect shows its old state again.
        m_outline->refreshItem(item.get());
        return true;
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        // The invalid index stands for the area outside the rows, and this flag lets effects be
        // dropped between or below the top-level rows.
        if (!index.isValid())
            return Qt::ItemIsDropEnabled;
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        Object* item = itemOf(index);
        if (dynamic_cast<LoopEffect*>(item))
            flags |= Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
        // A cell can be checked where it has a box and the editor enables it. A disabled cell with
        // a box still shows its state through data but does not react to a click.
        if (index.column() != kParameterColumn) {
            const EffectEditor::ButtonCell cell
                = m_outline->m_editor->buttonCell(columnIdentifier(index.column()), item);
            if (cell.imagePosition != 0 && cell.enabled)
                flags |= Qt::ItemIsUserCheckable;
        }
        return flags;
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        static const char* const keys[] = { "NAME_COLUMN", "PARAMETER_COLUMN", "AUTOMATE_COLUMN" };
        return section >= 0 && section < 3 ? QString::fromStdString(MorvenaBundle::localizedString(keys[section]))
                                           : QVariant();
    }

    QStringList mimeTypes() const override { return { EffectReorderDragType, EffectChooserDragType }; }
    Qt::DropActions supportedDropActions() const override { return Qt::CopyAction | Qt::MoveAction; }
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }

    // Where a drop lands: below the last row is the end of the row's effects.
    EffectEditor::Drop dropPlace(const QMimeData* data, int row, const QModelIndex& parent) const
    {
        Object* item = parent.isValid() ? itemOf(parent) : nullptr;
        // Qt reports row -1 without a parent for the empty area. With three effects that becomes
        // 3, one past the last. A drop onto a row also arrives as -1, but with that row as parent,
        // and is passed on as it is.
        if (!parent.isValid() && row == -1)
            row = int(m_nodes.size());
        return m_outline->m_editor->validateDrop(typesOf(data), item, row);
    }

    bool canDropMimeData(const QMimeData* data, Qt::DropAction, int row, int, const QModelIndex& parent) const override
    {
        // Asks the same question as dropMimeData, so that what is offered during the drag agrees
        // with what is taken at the drop.
        return dropPlace(data, row, parent).accepted;
    }

    QMimeData* mimeData(const QModelIndexList& indexes) const override
    {
        std::vector<Object*> items;
        // Qt may pass an index for each column of a row, and counting column 0 alone lists the
        // item once.
        for (const QModelIndex& index : indexes)
            if (index.column() == 0)
                items.push_back(itemOf(index));
        std::optional<EffectChooser::DragPayload> payload;
        m_outline->perform("Drag Effect", [&] { payload = m_outline->m_editor->writeItems(items); });
        // Without a payload from the editor there is no drag: startDrag gives up on null.
        if (!payload)
            return nullptr;
        const std::vector<std::uint8_t> bytes = foundation::PropertyListSerialization::write(
            payload->propertyList, foundation::PropertyListSerialization::Format::XML);
        auto* data = new QMimeData;
        data->setData(QString::fromStdString(payload->type),
            QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
        data->setData(kOutlineTokenType, m_outline->m_token);
        return data;
    }

    bool dropMimeData(const QMimeData* data, Qt::DropAction, int row, int, const QModelIndex& parent) override
    {
        const EffectEditor::Drop place = dropPlace(data, row, parent);
        const std::optional<EffectChooser::DragPayload> payload = payloadOf(data);
        if (!place.accepted || !payload)
            return false;
        // A format the drag does not carry reads as an empty array, which cannot equal the token,
        // so drags from the chooser or from another outline count as foreign.
        const bool fromHere = data->data(kOutlineTokenType) == m_outline->m_token;
        bool accepted = false;
        // The drop goes to the item and child index that validateDrop answered, which need not be
        // the row the view reported.
        m_outline->perform("Drop Effect",
            [&] { accepted = m_outline->m_editor->acceptDrop(*payload, fromHere, place.item, place.childIndex); });
        return accepted;
    }

private:
    // A null parent marks a top-level row; row counts within the parent, not down the whole
    // outline.
    struct Place {
        Object* parent = nullptr;
        int row = 0;
    };

    EffectOutline* m_outline;
    std::vector<Node> m_nodes;
    std::map<Object*, Place> m_places;
};

EffectOutline::EffectOutline(EffectEditor* editor, QWidget* parent)
    : QTreeView(parent)
    , m_editor(editor)
    , m_model(new Model(this))
    , m_token(QUuid::createUuid().toByteArray())
{
    setObjectName("effectOutline");
    setHeader(new EffectTableHeaderView(this, this));
    // Has to come before the header and selection set-up below: the header takes its sections from
    // the model, and setModel gives the view a new selection model to connect to.
    setModel(m_model);
    auto* buttons = new EffectButtonCell(this);
    setItemDelegateForColumn(kNameColumn, buttons);
    setItemDelegateForColumn(kAutomateColumn, buttons);
    // The view measures one row and takes that height for all, so effect and parameter rows must
    // stay equally tall.
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAllColumnsShowFocus(true);
    setAlternatingRowColors(true);
    setExpandsOnDoubleClick(true);
    // Nothing opens by itself while a drag hovers over it.
    setAutoExpandDelay(-1);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setTextElideMode(Qt::ElideRight);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    header()->setSectionResizeMode(kNameColumn, QHeaderView::Interactive);
    header()->setSectionResizeMode(kParameterColumn, QHeaderView::Stretch);
    header()->setSectionResizeMode(kAutomateColumn, QHeaderView::Fixed);
    header()->resizeSection(kNameColumn, 190);
    header()->resizeSection(kAutomateColumn, 76);
    header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    // Rows opened by the user or by moveRight are reported to the editor. Those opened by
    // setExpandedFromItems already follow the effects' own state, and the flag keeps them from
    // being reported back.
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        if (!m_suppressSelection)
            perform("Open Effect", [&] { m_editor->shouldExpandItem(Model::itemOf(index)); });
    });
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        if (!m_suppressSelection)
            perform("Close Effect", [&] { m_editor->shouldCollapseItem(Model::itemOf(index)); });
    });
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { selectionDidChange(); });
    reloadData();
}

EffectOutline::~EffectOutline() = default;

// Results come back through captured locals, such as payload in mimeData and accepted in
// dropMimeData, which are read right afterwards, so the body must have run by the time this
// returns.
void EffectOutline::perform(const char* action, const std::function<void()>& body)
{
    ui::ActionBoundary::perform(action, window(), body);
}

void EffectOutline::reloadData()
{
    MAIN_THREAD;
    if (m_inDrop) {
        // The drop is still being handled by the view: its rows change once it is done.
        m_reloadAfterDrop = true;
        return;
    }
    if (m_reloading) {
        // Asked again while the rows change (an edit ending as its field goes): once more after.
        m_reloadAgain = true;
        return;
    }
    m_reloading = true;
    // The request is cleared at the start of a pass, so a call that comes in during the pass leads
    // to one more, and several such calls still lead to just one.
    do {
        m_reloadAgain = false;
        // Taken before the reset, which empties the view's selection. Some of these items may be
        // gone afterwards; selectItems merely looks up their addresses and skips those no longer
        // listed.
        const std::vector<Object*> selected = m_editor->selectedItems();
        if (m_model->snapshot() != m_model->nodes()) {
            // A number being typed is stored before its row may go.
            endEditing();
            // The reset and the reopening of rows emit signals that do not come from the user. The
            // flag is lifted before selectItems, so the editor hears of the final selection once.
            m_suppressSelection = true;
            m_model->reload();
            // A model reset makes the view discard its index widgets, so the old entries go before
            // new widgets are made for the new indexes.
            m_cellViews.clear();
            makeCellViews();
            setExpandedFromItems();
            m_suppressSelection = false;
            selectItems(selected);
        } else {
            m_model->valuesChanged();
            // The same rows can still differ from the view in which effects are open, so that is
            // matched here too.
            m_suppressSelection = true;
            setExpandedFromItems();
            m_suppressSelection = false;
        }
        refreshCellViews();
    } while (m_reloadAgain);
    m_reloading = false;
}

// Callers set m_suppressSelection first; otherwise the changes made here would reach the editor as
// if the user had opened or closed the effects.
void EffectOutline::setExpandedFromItems()
{
    for (const Model::Node& node : m_model->nodes())
        if (auto* effect = dynamic_cast<LoopEffect*>(node.item.get())) {
            const QModelIndex index = m_model->indexOf(effect, 0);
            if (effect->expanded() != isExpanded(index))
                setExpanded(index, effect->expanded());
        }
}

void EffectOutline::makeCellViews()
{
    auto make = [this](Object* item) {
        auto* view = new EffectParameterCellView(this, item);
        // The outline owns the widget from here on, and m_cellViews serves to find it by item.
        // Parameters of closed effects get theirs as well, so opening an effect creates nothing.
        setIndexWidget(m_model->indexOf(item, kParameterColumn), view);
        m_cellViews[item] = view;
    };
    for (const Model::Node& node : m_model->nodes()) {
        make(node.item.get());
        for (const Ref<Object>& child : node.children)
            make(child.get());
    }
}

void EffectOutline::refreshCellViews()
{
    for (auto& [item, view] : m_cellViews)
        if (view)
            refreshItem(item);
}

void EffectOutline::refreshItem(Object* item)
{
    MAIN_THREAD;
    auto found = m_cellViews.find(item);
    // A view that is tracking is left alone so that the refresh does not disturb it, while the
    // cells beside it are still redrawn below.
    if (found != m_cellViews.end() && found->second && !found->second->isTracking()) {
        // The cell carries the values across: the editor fills it in for the item, then the view
        // displays it.
        Ref<EffectParameterCell> cell = EffectParameterCell::create();
        perform("Show Parameter", [&] {
            m_editor->willDisplayParameterCell(*cell, item);
            cell->prepareNumberFieldForItem(*m_editor, EffectEditor::kParameterColumn, item);
        });
        found->second->display(*cell);
    }
    const QModelIndex first = m_model->indexOf(item, kNameColumn);
    if (first.isValid())
        emit m_model->dataChanged(first, first.siblingAtColumn(kAutomateColumn));
}

// Counts the rows that can be reached on screen by scrolling, since indexBelow passes over closed
// branches. Two effects with three parameters in the first give 5 when it is open and 2 when it is
// closed.
int EffectOutline::numberOfRows() const
{
    MAIN_THREAD;
    int rows = 0;
    for (QModelIndex index = m_model->index(0, 0); index.isValid(); index = indexBelow(index))
        ++rows;
    return rows;
}

// Uses the same count as numberOfRows. A negative row or one past the end gives null, which
// scrollToEndOfDocument relies on when the outline is empty.
Object* EffectOutline::itemAtRow(int row) const
{
    MAIN_THREAD;
    if (row < 0)
        return nullptr;
    QModelIndex index = m_model->index(0, 0);
    for (int i = 0; index.isValid() && i < row; ++i)
        index = indexBelow(index);
    return index.isValid() ? Model::itemOf(index) : nullptr;
}

// A parameter inside a closed effect has no row and gives -1, just like an unknown item.
int EffectOutline::rowForItem(Object* item) const
{
    MAIN_THREAD;
    int row = 0;
    for (QModelIndex index = m_model->index(0, 0); index.isValid(); index = indexBelow(index), ++row)
        if (Model::itemOf(index) == item)
            return row;
    return -1;
}

QModelIndex EffectOutline::indexOfItem(Object* item, int column) const { return m_model->indexOf(item, column); }

EffectParameterCellView* EffectOutline::cellViewForItem(Object* item) const
{
    MAIN_THREAD;
    auto found = m_cellViews.find(item);
    return found == m_cellViews.end() ? nullptr : found->second.data();
}

// The items come in order from top to bottom, whatever order they were selected in; scrollLineUp
// and scrollLineDown depend on that when they take the first and the last.
std::vector<Object*> EffectOutline::selectedItems() const
{
    MAIN_THREAD;
    std::vector<Object*> items;
    for (QModelIndex index = m_model->index(0, 0); index.isValid(); index = indexBelow(index))
        if (selectionModel()->isRowSelected(index.row(), index.parent()))
            items.push_back(Model::itemOf(index));
    return items;
}

void EffectOutline::selectItems(const std::vector<Object*>& items)
{
    MAIN_THREAD;
    // The earlier value is put back at the end, so a call made while signals are already
    // suppressed does not switch them on again.
    const bool suppressed = std::exchange(m_suppressSelection, true);
    QItemSelection selection;
    QModelIndex first;
    for (Object* item : items) {
        const QModelIndex index = m_model->indexOf(item, 0);
        if (!index.isValid())
            continue;
        // scrollTo opens the parents of a hidden row, so selecting this parameter could open an
        // effect that is meant to be closed.
        if (index.parent().isValid() && !isExpanded(index.parent()))
            continue;
        selection.select(index, index.siblingAtColumn(kAutomateColumn));
        if (!first.isValid())
            first = index;
    }
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    if (first.isValid()) {
        // NoUpdate moves the keyboard position without altering the selection just made.
        selectionModel()->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
        scrollTo(first);
    }
    m_suppressSelection = suppressed;
    // The whole change is reported once here, not in steps as the selection model changes.
    if (!m_suppressSelection)
        selectionDidChange();
}

void EffectOutline::selectionDidChange()
{
    if (m_suppressSelection)
        return;
    perform("Select", [this] { m_editor->outlineViewSelectionDidChange(selectedItems()); });
}

void EffectOutline::setEditingParameter(bool flag)
{
    MAIN_THREAD;
    m_isEditing = flag;
    if (!flag) {
        m_editingColumn = -1;
        m_editingRow = -1;
    }
}

// Stops at the first view that will not end its edit, and makeFirstResponder then leaves the focus
// where it is.
bool EffectOutline::endEditing()
{
    for (auto& [item, view] : m_cellViews)
        if (view && !view->endEditing())
            return false;
    return true;
}

bool EffectOutline::makeFirstResponder()
{
    MAIN_THREAD;
    if (!endEditing())
        return false;
    setFocus(Qt::OtherFocusReason);
    return true;
}

// Keys

void EffectOutline::scrollToRow(int row, bool selectRow)
{
    MAIN_THREAD;
    Object* item = itemAtRow(row);
    if (!item)
        return;
    if (selectRow)
        selectItems({ item });
    scrollTo(m_model->indexOf(item, 0));
}

void EffectOutline::scrollLineUp()
{
    MAIN_THREAD;
    const std::vector<Object*> selected = selectedItems();
    // With rows 2 and 4 selected this gives 1, one above the topmost. Without a selection it
    // starts at the last row, and in an empty outline it gives -1, which the test below rejects.
    const int row = selected.empty() ? numberOfRows() - 1 : rowForItem(selected.front()) - 1;
    if (row >= 0)
        scrollToRow(row, true);
}

void EffectOutline::scrollLineDown()
{
    MAIN_THREAD;
    const std::vector<Object*> selected = selectedItems();
    // The mirror of scrollLineUp: rows 2 and 4 selected give 5, and no selection gives 0, which an
    // empty outline fails in the test below.
    const int row = selected.empty() ? 0 : rowForItem(selected.back()) + 1;
    if (row < numberOfRows())
        scrollToRow(row, true);
}

void EffectOutline::scrollToBeginningOfDocument()
{
    MAIN_THREAD;
    if (numberOfRows() > 0)
        scrollTo(m_model->index(0, 0));
}

void EffectOutline::scrollToEndOfDocument()
{
    MAIN_THREAD;
    if (Object* last = itemAtRow(numberOfRows() - 1))
        scrollTo(m_model->indexOf(last, 0));
}

// expand emits expanded, so the editor learns of it through the handler connected in the
// constructor.
void EffectOutline::moveRight()
{
    MAIN_THREAD;
    for (Object* item : selectedItems())
        if (dynamic_cast<LoopEffect*>(item))
            expand(m_model->indexOf(item, 0));
}

// Selected parameters are passed over: with nothing but parameters selected, their effect stays
// open.
void EffectOutline::moveLeft()
{
    MAIN_THREAD;
    for (Object* item : selectedItems())
        if (dynamic_cast<LoopEffect*>(item))
            collapse(m_model->indexOf(item, 0));
}

void EffectOutline::deleteForward()
{
    MAIN_THREAD;
    std::vector<Object*> effects;
    for (Object* item : selectedItems())
        if (dynamic_cast<LoopEffect*>(item))
            effects.push_back(item);
    perform("Remove Effects", [&] { m_editor->removeItems(effects); });
}

void EffectOutline::insertNewline()
{
    MAIN_THREAD;
    const std::vector<Object*> selected = selectedItems();
    // Activating a control makes sense for a single row, so a larger selection does nothing.
    if (selected.size() == 1)
        if (EffectParameterCellView* view = cellViewForItem(selected.front()))
            view->activate();
}

void EffectOutline::focusInEvent(QFocusEvent* event)
{
    m_editor->restartTypeAhead();
    QTreeView::focusInEvent(event);
}

void EffectOutline::keyPressEvent(QKeyEvent* event)
{
    // Typed text goes to the type-ahead and stops there, so QTreeView's own keyboard search does
    // not act on it as well. Another key ends the typed run, is tried as a list command, and
    // reaches the base class when no command takes it.
    if (ListKeyBindings::typesText(*event)) {
        ListKeyBindings::feed(*m_editor->typeAhead(), *event, window());
        return;
    }
    m_editor->restartTypeAhead();
    if (!ListKeyBindings::interpretKeyEvent(*event, *this))
        QTreeView::keyPressEvent(event);
}

bool EffectOutline::event(QEvent* event) { return ListKeyBindings::claimShortcut(event) || QTreeView::event(event); }

void EffectOutline::startDrag(Qt::DropActions)
{
    const std::vector<Object*> selected = selectedItems();
    if (selected.empty())
        return;
    QMimeData* data = m_model->mimeData({ m_model->indexOf(selected.front(), 0) });
    // One row can be dragged at a time. Until setMimeData hands the data to the drag it belongs to
    // this function, so it is deleted on the way out, which for null does nothing.
    if (!data || selected.size() != 1) {
        delete data;
        return;
    }
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    const QRect row = visualRect(m_model->indexOf(selected.front(), 0));
    drag->setPixmap(viewport()->grab(row));
    // Keeps the picture under the pointer where the row was grabbed: a pointer at (50, 47) over a
    // row starting at (0, 40) gives (50, 7).
    drag->setHotSpot(viewport()->mapFromGlobal(QCursor::pos()) - row.topLeft());
    // The rows change only through the panel: nothing is removed here whatever the drop answers.
    drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
}

void EffectOutline::dropEvent(QDropEvent* event)
{
    // Accepting the drop can make the editor ask for a reload while QTreeView is still working
    // with its indexes, which a model reset would invalidate.
    m_inDrop = true;
    QTreeView::dropEvent(event);
    // Cleared before the postponed reload, which would otherwise be put off again.
    m_inDrop = false;
    if (std::exchange(m_reloadAfterDrop, false))
        reloadData();
}

void EffectOutline::resizeEvent(QResizeEvent* event)
{
    // A number being typed is stored before the columns move.
    if (m_isEditing)
        endEditing();
    QTreeView::resizeEvent(event);
}
