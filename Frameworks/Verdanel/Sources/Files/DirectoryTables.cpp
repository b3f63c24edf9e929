#include "Verdanel/Files/DirectoryTables.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "Plinthe/Support/FileNode.h"
#include "UI/TableColumn.h"
#include "Verdanel/Files/BrowserText.h"
#include "Verdanel/ImageAndTextCell.h"
#include "Verdanel/TypeAheadTable.h"

namespace {

QString directoryText(const char* key) { return QString::fromStdString(BrowserText::localized(key)); }

QImage iconOfNode(const FileNode& node)
{
    QStyle* style = QApplication::style();
    QStyle::StandardPixmap kind = QStyle::SP_FileIcon;
    switch (node.nodeType()) {
    case FileNode::kVolume:
        kind = QStyle::SP_DriveHDIcon;
        break;
    case FileNode::kFolder:
        kind = QStyle::SP_DirIcon;
        break;
    case FileNode::kAlias:
        kind = node.isContainer() ? QStyle::SP_DirLinkIcon : QStyle::SP_FileLinkIcon;
        break;
    case FileNode::kAIFFFile:
    case FileNode::kWAVEFile:
        kind = QStyle::SP_MediaVolume;
        break;
    case FileNode::kMovieFile:
        kind = QStyle::SP_MediaPlay;
        break;
    default:
        break;
    }
    return style->standardIcon(kind).pixmap(16, 16).toImage();
}

} // namespace

// One table's rows and their icons, from the controller.
class DirectoryTables::Rows final : public ui::TableDataSource, public ui::TableDelegate {
public:
    Rows(DirectoryTables& tables, Tab tab)
        : m_tables(tables)
        , m_tab(tab)
    {
    }

    int numberOfRowsInTableView(ui::TableView&) override { return m_tables.m_controller.numberOfRows(m_tab); }

    QVariant objectValueForTableColumn(ui::TableView&, ui::TableColumn&, int row) override
    {
        const FileNode* node = m_tables.m_controller.itemAtRowInTable(row, m_tab);
        return node ? QString::fromStdString(node->displayName()) : QString();
    }

    void willDisplayCell(ui::TableView&, ui::Cell& cell, ui::TableColumn&, int row) override
    {
        if (auto* iconCell = dynamic_cast<ImageAndTextCell*>(&cell)) {
            const FileNode* node = m_tables.m_controller.itemAtRowInTable(row, m_tab);
            iconCell->setImage(node ? iconOfNode(*node) : QImage());
        }
    }

    void tableViewSelectionDidChange(ui::TableView&) override
    {
        if (m_tables.m_reloading)
            return;
        m_tables.m_perform(
            "tableViewSelectionDidChange:", [this] { m_tables.m_controller.tableViewSelectionDidChange(m_tab); });
    }

private:
    DirectoryTables& m_tables;
    Tab m_tab;
};

DirectoryTables::DirectoryTables(DirectoryController& controller, Perform perform)
    : m_controller(controller)
    , m_perform(std::move(perform))
{
    m_rows[kComputer] = std::make_unique<Rows>(*this, kComputer);
    m_rows[kFavorites] = std::make_unique<Rows>(*this, kFavorites);
    m_controller.setView(this);
}

DirectoryTables::~DirectoryTables()
{
    if (m_controller.view() == this)
        m_controller.setView(nullptr);
}

void DirectoryTables::detach()
{
    for (TypeAheadTable* table : m_tables)
        if (table) {
            table->setDelegate(nullptr);
            table->removeEventFilter(this);
            QObject::disconnect(table, nullptr, this, nullptr);
        }
    if (m_controller.view() == this)
        m_controller.setView(nullptr);
}

QWidget* DirectoryTables::makeTabView(Tab tab, QWidget* parent)
{
    auto* view = new QWidget(parent);
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    auto* bar = new QHBoxLayout;
    m_upButtons[tab] = new QPushButton(QApplication::style()->standardIcon(QStyle::SP_FileDialogToParent),
        directoryText(tab == kComputer ? "&Enclosing Folder" : "Enclosing F&older"), view);
    m_upButtons[tab]->setAutoDefault(false);
    connect(m_upButtons[tab], &QPushButton::clicked, this,
        [this] { m_perform("openEnclosingFolder:", [this] { m_controller.openEnclosingFolder(); }); });
    bar->addWidget(m_upButtons[tab]);
    m_rootLabels[tab] = new QLabel(view);
    m_rootLabels[tab]->setTextFormat(Qt::PlainText);
    bar->addWidget(m_rootLabels[tab], 1);
    layout->addLayout(bar);

    auto* table = new TypeAheadTable(view);
    table->setObjectName(tab == kComputer ? QStringLiteral("computerTable") : QStringLiteral("favoritesTable"));
    foundation::Ref<ui::TableColumn> column(new ui::TableColumn("file"));
    column->setHeaderTitle(directoryText(tab == kComputer ? "Name" : "Favorites"));
    column->setWidth(260.0f);
    column->setDataCell(foundation::Ref<ui::Cell>(new ImageAndTextCell));
    table->addTableColumn(column);
    table->setDataSource(m_rows[tab].get());
    table->setDelegate(m_rows[tab].get());
    table->horizontalHeader()->setStretchLastSection(true);
    table->awakeFromNib();
    table->installEventFilter(this);
    connect(table, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        const int row = index.row();
        m_perform("openRow:", [this, row] { m_controller.openRow(row, true); });
    });
    m_tables[tab] = table;
    layout->addWidget(table, 1);
    view->setFocusProxy(table);
    showRoot(tab);
    return view;
}

void DirectoryTables::showRoot(Tab tab)
{
    const FileNode* root = tab == kComputer ? m_controller.computerRoot() : m_controller.favoritesRoot();
    if (m_rootLabels[tab])
        m_rootLabels[tab]->setText(root ? QString::fromStdString(root->displayName())
                                        : directoryText(tab == kComputer ? "Computer" : "Favorites"));
    if (m_upButtons[tab])
        m_upButtons[tab]->setEnabled(root != nullptr);
}

void DirectoryTables::reloadTable(Tab tab)
{
    if (!m_tables[tab])
        return;
    // A reload keeps rows selected by number: the selection is taken back when the folder changed.
    FileNode* root = tab == kComputer ? m_controller.computerRoot() : m_controller.favoritesRoot();
    m_reloading = true;
    m_tables[tab]->reloadData();
    if (root != m_shownRoots[tab].get())
        m_tables[tab]->deselectAll();
    m_reloading = false;
    m_shownRoots[tab] = root;
    showRoot(tab);
}

std::vector<int> DirectoryTables::selectedRows(Tab tab) const
{
    return m_tables[tab] ? m_tables[tab]->selectedRows() : std::vector<int>();
}

void DirectoryTables::selectRow(Tab tab, int row)
{
    if (!m_tables[tab])
        return;
    m_tables[tab]->selectRow(row, false);
    m_tables[tab]->scrollRowToVisible(row);
}

void DirectoryTables::setAllowsMultipleSelection(bool allows)
{
    for (TypeAheadTable* table : m_tables)
        if (table)
            table->setAllowsMultipleSelection(allows);
}

bool DirectoryTables::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    const Tab tab = watched == m_tables[kFavorites] ? kFavorites : kComputer;
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        const int row = m_tables[tab]->selectedRow();
        m_perform("openRow:", [this, row] { m_controller.openRow(row, false); });
        return true;
    }
    if (key->key() == Qt::Key_Backspace) {
        m_perform("openEnclosingFolder:", [this] { m_controller.openEnclosingFolder(); });
        return true;
    }
    return QObject::eventFilter(watched, event);
}
