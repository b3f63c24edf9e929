/*
 * Builds the widgets of the Computer and Favorites tabs and stands between them and the
 * DirectoryController. User actions run inside m_perform, which gets a label and a function that
 * calls the controller or its browser; the controller, which holds this object as its view,
 * answers through the reload, select and show methods. Widgets are kept per tab and come into
 * being in makeTabView, so those methods skip a tab that has not been built. Rows feeds each table
 * straight from the controller and keeps no copy of the items. After detach the tables no longer
 * report selections, open rows or start drags.
 */
#include "Verdanel/Files/DirectoryTables.h"

#include <sys/stat.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "Plinthe/Support/FileNode.h"
#include "Plinthe/Support/LoopConstants.h"
#include "UI/Controls/TableColumn.h"
#include "Verdanel/Files/BrowserText.h"
#include "Verdanel/Files/DirectoryTableView.h"
#include "Verdanel/Files/DraggedFilesMimeData.h"
#include "Verdanel/Files/FileBrowser.h"
#include "Verdanel/Files/FileMenuItems.h"
#include "Verdanel/ImageAndTextCell.h"

namespace {

QString directoryText(const char* key) { return QString::fromStdString(BrowserText::localized(key)); }

// Names are bytes on this system: shown as the desktop shows them, kept as they are.
QString shownName(const std::string& name) { return QFile::decodeName(QByteArray::fromStdString(name)); }

bool existsAt(const std::string& path)
{
    // lstat looks at the entry itself and does not follow links, so a symbolic link whose target
    // is gone still counts as existing.
    struct stat status { };
    return ::lstat(path.c_str(), &status) == 0;
}

// Picks a standard icon of the desktop style by node type; types without a case of their own get
// the plain file icon. An alias is shown as a folder link or a file link, depending on whether the
// node is a container.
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

// One table's rows, their cells and its context menu, from the controller.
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
        // A row the controller has no item for gives an empty text instead of a failure.
        const FileNode* node = m_tables.m_controller.itemAtRowInTable(row, m_tab);
        return node ? shownName(node->displayName()) : QString();
    }

    void willDisplayCell(ui::TableView& table, ui::Cell& cell, ui::TableColumn& column, int row) override
    {
        // Runs before a cell is drawn and adjusts the cell for that row. Cells of another class,
        // rows without a node and columns other than "file" are left as they are.
        auto* iconCell = dynamic_cast<ImageAndTextCell*>(&cell);
        const FileNode* node = m_tables.m_controller.itemAtRowInTable(row, m_tab);
        if (!iconCell || !node || column.identifier() != "file")
            return;
        // A favourite whose file has gone is listed in red.
        iconCell->setTextColor(existsAt(node->fullPath()) ? QColor() : QColor(Qt::red));
        // Both colour and image are set for each row, so a reused cell does not keep the look of
        // an earlier one.
        iconCell->setImage(iconOfNode(*node));
        // What is left for the text is the column width less the icon part and the padding: 260
        // with 20 and 4 taken off leaves 236. In a very narrow column the result can be negative,
        // hence the clamp to zero before eliding.
        const float available = float(table.columnWidth(0)) - iconCell->nonTextWidth() - iconCell->cellPadding();
        if (iconCell->cellSize().width > available) {
            const QFontMetricsF metrics(iconCell->font());
            // The middle is cut so that the start of the name and its extension stay readable.
            // Only the cell gets the shortened text; typed search asks the node for the full name.
            iconCell->setStringValue(
                metrics.elidedText(iconCell->stringValue(), Qt::ElideMiddle, std::max(available, 0.0f)));
        }
    }

    void tableViewSelectionDidChange(ui::TableView&) override
    {
        // Once detached, a late selection change must not reach the controller any more.
        if (m_tables.m_detached)
            return;
        m_tables.m_perform(
            "tableViewSelectionDidChange:", [this] { m_tables.m_controller.tableViewSelectionDidChange(m_tab); });
    }

    QMenu* menuForTableColumn(ui::TableView&, ui::TableColumn&, int row) override
    {
        // The function writes to this local by reference, so m_perform has to run it before
        // returning. If it is not run, the null remains and no menu is shown.
        QMenu* shown = nullptr;
        m_tables.m_perform("Context Menu",
            [&] { shown = prepareFileMenu(m_tables.m_contextualMenu, m_tables.m_controller.menuForTableColumn(row)); });
        return shown;
    }

private:
    DirectoryTables& m_tables;
    Tab m_tab;
};

DirectoryTables::DirectoryTables(DirectoryController& controller, Perform perform)
    : m_controller(controller)
    , m_perform(std::move(perform))
{
    // Both row sources exist before the controller learns of this view. The tables come later, in
    // makeTabView, and are given these objects as data source and delegate.
    m_rows[kComputer] = std::make_unique<Rows>(*this, kComputer);
    m_rows[kFavorites] = std::make_unique<Rows>(*this, kFavorites);
    m_controller.setView(this);
}

DirectoryTables::~DirectoryTables()
{
    // Another view may have been set in the meantime, and that one must stay registered.
    if (m_controller.view() == this)
        m_controller.setView(nullptr);
}

// Cuts the connection while the widgets may live on. The flag is set first so that selection
// changes arriving during the rest are already ignored. An empty handler is enough to silence a
// table, because DirectoryTableView tests each function before calling it.
void DirectoryTables::detach()
{
    m_detached = true;
    for (DirectoryTableView* table : m_tables)
        if (table) {
            table->setDelegate(nullptr);
            table->setHandler({});
        }
    if (m_controller.view() == this)
        m_controller.setView(nullptr);
}

QMimeData* DirectoryTables::mimeDataOfFiles(const DirectoryController::DraggedFiles& files)
{
    return mimeDataOfDraggedFiles(files.type, files.paths);
}

// Copies the bytes of each known format that the data holds, in the order listed here, into a form
// the controller can read without Qt. Data with none of these formats gives an empty list.
std::vector<DirectoryController::OfferedData> DirectoryTables::offeredData(const QMimeData& data)
{
    std::vector<DirectoryController::OfferedData> offered;
    for (const char* type : { FilePathPboardType, FilePathsPboardType, DirectoryController::kUriListMimeType,
             DirectoryController::kPlainTextMimeType })
        if (data.hasFormat(QString::fromLatin1(type)))
            offered.push_back({ type, data.data(QString::fromLatin1(type)).toStdString() });
    return offered;
}

void DirectoryTables::makeContextualMenu(QWidget* parent)
{
    // One menu serves both tabs. Each item's object name is its action string, which tells the
    // items apart independently of their translated titles.
    m_contextualMenu = new QMenu(parent);
    for (const BrowserText::FileMenuItem& entry : BrowserText::kFileMenuItems) {
        QAction* item = m_contextualMenu->addAction(directoryText(entry.title));
        item->setObjectName(QString::fromLatin1(entry.action));
        const std::string action = entry.action;
        // The items' target is the browser, which hands them back while a directory tab is shown.
        connect(item, &QAction::triggered, this, [this, action, item] {
            m_perform(item->text().toStdString(), [this, action] {
                // The browser and the sender are looked up when the item is chosen, not when the
                // menu is built. The sender is the controller's menu object, not the Qt action.
                FileBrowser& browser = m_controller.browser();
                foundation::Object* sender = m_controller.contextualMenu();
                if (action == "addFavorite:")
                    browser.addFavorite(sender);
                else if (action == "removeFavorite:")
                    browser.removeFavorite(sender);
                else if (action == "replaceSelectedLoops:")
                    browser.replaceSelectedLoops(sender);
                else if (action == "openInEditor:")
                    browser.openInEditor(sender);
                else if (action == "revealInFileViewer:")
                    browser.revealInFileViewer(sender);
            });
        });
        // The separator sets off the items that follow the replace command.
        if (action == "replaceSelectedLoops:")
            m_contextualMenu->addSeparator();
    }
}

QWidget* DirectoryTables::makeNavigationBar(Tab tab, QWidget* parent)
{
    auto* bar = new QWidget(parent);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    QStyle* style = QApplication::style();
    // Makes one button of the bar. The tip is the text key for the tooltip and also the label for
    // m_perform; the click handler keeps only the pointer, so callers must pass string literals or
    // other text that outlives the button.
    auto button = [&](QStyle::StandardPixmap icon, const char* tip, const char* name, QKeySequence key,
                      std::function<void()> action) {
        auto* made = new QToolButton(bar);
        made->setIcon(style->standardIcon(icon));
        made->setObjectName(QString::fromLatin1(name));
        made->setAutoRaise(false);
        QString tooltip = directoryText(tip);
        if (!key.isEmpty()) {
            // Only while the tab is shown: each tab has its own history.
            auto* shortcut = new QShortcut(key, parent, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
            // The shortcut clicks the button instead of running the action itself, so a disabled
            // button disables its key as well.
            connect(shortcut, &QShortcut::activated, made, &QToolButton::click);
            tooltip += QStringLiteral(" (") + key.toString(QKeySequence::NativeText) + QLatin1Char(')');
        }
        made->setToolTip(tooltip);
        made->setAccessibleName(directoryText(tip));
        connect(made, &QToolButton::clicked, this, [this, tip, action = std::move(action)] { m_perform(tip, action); });
        layout->addWidget(made);
        return made;
    };
    // The click handlers below hold a reference to the controller itself, not to this local name,
    // so the controller has to outlive the buttons.
    DirectoryController& c = m_controller;
    if (tab == kComputer) {
        m_back[tab] = button(QStyle::SP_ArrowBack, "Back", "back", QKeySequence(Qt::ALT | Qt::Key_Left),
            [&c] { c.computerBackButtonClicked(); });
        m_forward[tab] = button(QStyle::SP_ArrowForward, "Forward", "forward", QKeySequence(Qt::ALT | Qt::Key_Right),
            [&c] { c.computerForwardButtonClicked(); });
        m_topLevel[tab] = button(QStyle::SP_ComputerIcon, "Computer", "computer", QKeySequence(Qt::ALT | Qt::Key_Up),
            [&c] { c.computerComputerButtonClicked(); });
        // Only the Computer tab has a Home button, so m_home is a single pointer and not kept per
        // tab.
        m_home = button(QStyle::SP_DirHomeIcon, "Home", "home", QKeySequence(Qt::ALT | Qt::Key_Home),
            [&c] { c.computerHomeButtonClicked(); });
    } else {
        m_back[tab] = button(QStyle::SP_ArrowBack, "Back", "back", QKeySequence(Qt::ALT | Qt::Key_Left),
            [&c] { c.favoritesBackButtonClicked(); });
        m_forward[tab] = button(QStyle::SP_ArrowForward, "Forward", "forward", QKeySequence(Qt::ALT | Qt::Key_Right),
            [&c] { c.favoritesForwardButtonClicked(); });
        m_topLevel[tab] = button(QStyle::SP_DirIcon, "All Favorites", "allFavorites",
            QKeySequence(Qt::ALT | Qt::Key_Up), [&c] { c.favoritesAllButtonClicked(); });
    }
    auto* popUp = new QComboBox(bar);
    popUp->setObjectName(QStringLiteral("pathPopUp"));
    popUp->setAccessibleName(directoryText("Enclosing Folders"));
    // The width follows the minimum length set below and not the longest entry, so a long folder
    // name does not widen the bar.
    popUp->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    popUp->setMinimumContentsLength(8);
    // activated is sent when the user picks an entry, even the current one, and not when
    // showPathItems changes the index.
    connect(popUp, &QComboBox::activated, this, [this, tab, popUp](int index) {
        const QVariant path = popUp->itemData(index);
        // The path is captured by value because the controller may refill this pop-up while it
        // changes folder. An entry without data stands for a place without a path and is passed on
        // as nullopt.
        m_perform("changePath:", [this, tab, path] {
            m_controller.changePath(
                tab, path.isValid() ? std::optional<std::string>(path.toByteArray().toStdString()) : std::nullopt);
        });
    });
    m_pathPopUps[tab] = popUp;
    layout->addWidget(popUp, 1);
    auto* favorite = new QPushButton(directoryText(tab == kComputer ? kAddFavoriteText : kRemoveFavoriteText), bar);
    favorite->setObjectName(QStringLiteral("favoriteButton"));
    favorite->setAutoDefault(false);
    // Stays disabled until showFavoriteButton supplies an action and a state.
    favorite->setEnabled(false);
    connect(favorite, &QPushButton::clicked, this, [this, tab] {
        // A copy is taken because running the action may lead to showFavoriteButton, which
        // overwrites the stored string. An empty or unknown action calls nothing on the
        // controller.
        const std::string action = m_favoriteActions[tab];
        m_perform(action, [this, tab, action] {
            foundation::Object* sender
                = tab == kComputer ? m_controller.computerFavoriteButton() : m_controller.favoritesFavoriteButton();
            if (action == "addFavorite:")
                m_controller.addFavorite(sender);
            else if (action == "removeFavorite:")
                m_controller.removeFavorite(sender);
        });
    });
    m_favoriteButtons[tab] = favorite;
    layout->addWidget(favorite);
    return bar;
}

QWidget* DirectoryTables::makeTabView(Tab tab, QWidget* parent)
{
    // The first tab built creates the shared menu, which therefore belongs to that call's parent
    // widget.
    if (!m_contextualMenu)
        makeContextualMenu(parent);
    auto* view = new QWidget(parent);
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(makeNavigationBar(tab, view));

    auto* table = new DirectoryTableView(view);
    table->setObjectName(tab == kComputer ? QStringLiteral("computerTable") : QStringLiteral("favoritesTable"));
    foundation::Ref<ui::TableColumn> column(new ui::TableColumn("file"));
    column->setHeaderTitle(directoryText(tab == kComputer ? "Name" : "Favorites"));
    column->setWidth(260.0f);
    auto* cell = new ImageAndTextCell;
    cell->setEditable(false);
    cell->setElideMode(Qt::ElideMiddle);
    column->setDataCell(foundation::Ref<ui::Cell>(cell));
    table->addTableColumn(column);
    // The table gets a bare pointer; the Rows object stays owned by m_rows.
    table->setDataSource(m_rows[tab].get());
    table->setDelegate(m_rows[tab].get());
    table->horizontalHeader()->setStretchLastSection(true);
    DirectoryTableView::Handler handler;
    handler.openRow = [this](int row, bool doubleClicked) {
        m_perform("openRow:", [this, row, doubleClicked] { m_controller.openRow(row, doubleClicked); });
    };
    // Uses the same text as objectValueForTableColumn, so typed keys are matched against the name
    // the user sees.
    handler.nameOfRow = [this, tab](int row) {
        const FileNode* node = m_controller.itemAtRowInTable(row, tab);
        return node ? shownName(node->displayName()) : QString();
    };
    // A refusal by the controller, or an action that is not run, leaves allowed false. The null
    // returned then makes startDrag stop before a drag is created.
    handler.dragRows = [this, tab](const std::vector<int>& rows) -> QMimeData* {
        DirectoryController::DraggedFiles files;
        bool allowed = false;
        m_perform("Drag", [&] { allowed = m_controller.writeRows(tab, rows, files); });
        return allowed ? mimeDataOfFiles(files) : nullptr;
    };
    if (tab == kFavorites) {
        handler.validateDrop = [this](const QMimeData& data, bool fromThisTable) {
            bool copy = false;
            m_perform("Drop", [&] {
                // The offered formats are turned into one payload first; data that gives none is
                // refused without asking the controller.
                std::optional<DirectoryController::DropPayload> drop = DirectoryController::readDrop(offeredData(data));
                if (drop) {
                    // The payload cannot know its origin from the bytes, so it is added here for
                    // the controller to judge.
                    drop->fromFavoritesTable = fromThisTable;
                    copy = m_controller.validateDrop(kFavorites, *drop);
                }
            });
            return copy;
        };
        handler.acceptDrop = [this](const QMimeData& data) {
            bool taken = false;
            m_perform("Drop", [&] {
                // The data is read afresh at the drop, as the payload from validateDrop is not
                // kept.
                if (const std::optional<DirectoryController::DropPayload> drop
                    = DirectoryController::readDrop(offeredData(data)))
                    taken = m_controller.acceptDrop(kFavorites, *drop);
            });
            return taken;
        };
        table->setAcceptDrops(true);
    } else {
        // Needed because the table's constructor chose a mode that accepts drops.
        table->setAcceptDrops(false);
    }
    table->setHandler(std::move(handler));
    m_tables[tab] = table;
    layout->addWidget(table, 1);
    // Giving focus to the tab view puts it on the table, so typed keys work at once.
    view->setFocusProxy(table);
    // Comes last, when the bar and the table are stored for this tab, because the view methods
    // ignore a tab whose widgets are still null.
    m_controller.updateUI();
    return view;
}

void DirectoryTables::reloadTable(Tab tab)
{
    if (m_tables[tab])
        m_tables[tab]->reloadData();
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

void DirectoryTables::deselectAll(Tab tab)
{
    if (m_tables[tab])
        m_tables[tab]->deselectAll();
}

// Reaches the tables that exist at this moment; the value is not stored for one built later.
void DirectoryTables::setAllowsMultipleSelection(bool allows)
{
    for (DirectoryTableView* table : m_tables)
        if (table)
            table->setAllowsMultipleSelection(allows);
}

void DirectoryTables::showNavigation(Tab tab, const Navigation& navigation)
{
    // The buttons of a bar are made together, so the Back button stands for all of them.
    if (!m_back[tab])
        return;
    m_back[tab]->setEnabled(navigation.back);
    m_forward[tab]->setEnabled(navigation.forward);
    m_topLevel[tab]->setEnabled(navigation.topLevel);
    if (tab == kComputer && m_home)
        m_home->setEnabled(navigation.home);
}

void DirectoryTables::showPathItems(Tab tab, const std::vector<PathItem>& items)
{
    QComboBox* popUp = m_pathPopUps[tab];
    if (!popUp)
        return;
    // Clearing and refilling moves the current index, and the blocker keeps the signals of these
    // steps from leaving the pop-up.
    const QSignalBlocker quiet(popUp);
    popUp->clear();
    QStyle* style = QApplication::style();
    for (const PathItem& item : items) {
        // The path is stored as raw bytes next to the decoded title, so a name that is not valid
        // text still leads back to the right folder. An item without a path gets no data, which
        // the pop-up's handler turns into nullopt.
        if (item.path)
            popUp->addItem(style->standardIcon(QStyle::SP_DirIcon), shownName(item.title),
                QVariant(QByteArray::fromStdString(*item.path)));
        else
            popUp->addItem(style->standardIcon(tab == kComputer ? QStyle::SP_ComputerIcon : QStyle::SP_DirIcon),
                shownName(item.title));
    }
    // The first item is the folder shown.
    popUp->setCurrentIndex(0);
}

void DirectoryTables::showFavoriteButton(Tab tab, const FavoriteButton& button)
{
    QPushButton* shown = m_favoriteButtons[tab];
    if (!shown)
        return;
    shown->setText(QString::fromStdString(button.title));
    // An empty action keeps the previous one, while the title and the enabled state change
    // regardless. After "addFavorite:", an update with an empty action and enabled false greys the
    // button but leaves "addFavorite:" stored.
    if (!button.action.empty())
        m_favoriteActions[tab] = button.action;
    shown->setEnabled(button.enabled);
}
