/*
 * Builds the search tab's widgets and stands between them and the search controller. User actions
 * run through perform into the controller, which answers by calling the setters and getters here,
 * naming tables, pop-ups and buttons by enum values. The nested Tables object serves all three
 * tables, telling them apart by address and asking the controller for their rows, values and
 * menus. The constructor builds the areas from top to bottom and hands the view to the controller
 * last; the destructor undoes these ties before the widgets go.
 */
#include "Verdanel/Files/SearchView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Dravune/NSDrvMatrix.h"
#include "Plinthe/Support/LocalizedString.h"
#include "Plinthe/Support/LoopConstants.h"
#include "UI/Application/ActionBoundary.h"
#include "Verdanel/Files/BrowserText.h"
#include "Verdanel/Files/DraggedFilesMimeData.h"
#include "Verdanel/Files/FileMenuItems.h"
#include "Verdanel/Files/HintImageCell.h"
#include "Verdanel/Files/KeyAndKeywordTables.h"
#include "Verdanel/Files/KeywordButtonMatrixView.h"
#include "Verdanel/Files/SearchController.h"
#include "Verdanel/Files/SearchQueryTableView.h"
#include "Verdanel/Files/SearchSetupSheet.h"
#include "Verdanel/Files/SearchTableView.h"
#include "Verdanel/ImageAndTextCell.h"
#include "Verdanel/VerdanelBundle.h"
#include "Verdanel/VerdanelTheme.h"

using foundation::Ref;

namespace {

QString searchText(const char* key) { return QString::fromStdString(LocalizedString::forKey(key, "Verdanel")); }

} // namespace

// The data source and delegate of the three tables, handing everything to the controller.
class SearchView::Tables final : public ui::TableDataSource, public ui::TableDelegate {
public:
    // This runs before any table exists, so only the reference is kept; the table pointers are
    // read at each call.
    explicit Tables(SearchView& view)
        : m_view(view)
    {
    }

    // Tables are told apart by address, and whatever is neither the keywords nor the matches table
    // counts as the results table. A table must therefore be stored in its member before this
    // object becomes its source.
    Table tableOf(const ui::TableView& table) const
    {
        if (&table == m_view.m_keywords)
            return kKeywordsTable;
        return &table == m_view.m_organizedMatches ? kMatchesTable : kResultsTable;
    }

    int numberOfRowsInTableView(ui::TableView& table) override
    {
        return m_view.m_controller.numberOfRows(tableOf(table));
    }

    QVariant objectValueForTableColumn(ui::TableView& table, ui::TableColumn& column, int row) override
    {
        return m_view.m_controller.objectValue(tableOf(table), column.identifier(), row);
    }

    void willDisplayCell(ui::TableView& table, ui::Cell& cell, ui::TableColumn& column, int row) override
    {
        const Table which = tableOf(table);
        if (which == kKeywordsTable) {
            // A keyword the vocabulary lacks is shown, but cannot be searched for.
            const auto& keywords = m_view.m_controller.localizedKeywordArray();
            // The state is set at every drawing, because one cell draws all rows of the column and
            // would otherwise keep the state of the row before. A row past the end of the list is
            // drawn disabled.
            cell.setEnabled(row >= 0 && std::size_t(row) < keywords.size()
                && keywords[std::size_t(row)]->searchKeyIndexNumber() != LocalizedKeyword::kNoKeyword);
            return;
        }
        // The matches and the hints column need no touches beyond their values.
        if (which != kResultsTable || column.identifier() == "quality")
            return;
        auto* shared = dynamic_cast<ImageAndTextCell*>(&cell);
        if (!shared)
            return;
        if (column.identifier() != "name") {
            // The same cell draws the name column, so the picture left from there has to be taken
            // off. The text colour is deliberately left alone here.
            shared->setImage(QImage());
            return;
        }
        // A file that is gone shows in red; whether it is there was looked up with the page.
        shared->setTextColor(m_view.m_controller.resultFileExists(row) ? QColor() : QColor(Qt::red));
        // The picture is set before the widths are asked for, so that the room it takes can be
        // counted.
        shared->setImage(m_view.m_searchResultsImage);
        const float frameWidth = float(table.columnWidth(columnIndex(table, column)));
        // In a column 240 wide with 20 taken by other things and 4 of padding, 216 remain for the
        // text. A very narrow column can make this negative, hence the floor of 0 below.
        const float available = frameWidth - shared->nonTextWidth() - shared->cellPadding();
        // Only a name that does not fit is shortened. Style 2 cuts it in the middle, so its
        // beginning and its ending stay readable.
        if (shared->cellSize().width > available)
            shared->setStringValue(QString::fromStdString(
                m_view.truncateToWidth(shared->stringValue().toStdString(), std::max(available, 0.0f), 2)));
    }

    QMenu* menuForTableColumn(ui::TableView& table, ui::TableColumn& column, int row) override
    {
        // Stays null, meaning no menu, when the controller offers no items or the action fails
        // before the menu is ready. The body captures these locals by reference, so it has to be
        // finished when perform returns.
        QMenu* shown = nullptr;
        m_view.perform("Context Menu", [&] {
            const std::optional<std::vector<SearchController::ContextMenuItem>> items
                = m_view.m_controller.menuForTableColumn(tableOf(table), column.identifier(), row);
            if (!items)
                return;
            // A single menu serves every request and is fitted to the items each time.
            shown = prepareFileMenu(m_view.m_contextualMenu, *items);
        });
        return shown;
    }

    void tableViewSelectionDidChange(ui::TableView& table) override
    {
        const Table which = tableOf(table);
        m_view.perform("Select", [&] { m_view.m_controller.tableViewSelectionDidChange(which); });
    }

private:
    static int columnIndex(const ui::TableView& table, const ui::TableColumn& column)
    {
        for (std::size_t i = 0; i < table.tableColumns().size(); ++i)
            if (table.tableColumns()[i].get() == &column)
                return int(i);
        // A column that is not in the table falls back to the first one's index.
        return 0;
    }

    SearchView& m_view;
};

SearchView::SearchView(SearchController& controller, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_tables(std::make_unique<Tables>(*this))
{
    // The view holds its own reference to the controller for as long as it lives; the destructor
    // gives it back.
    m_controller.retain();
    m_searchResultsImage = VerdanelBundle::imageNamed("searchresults");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(6);
    // Each builder appends to the same vertical layout, so the order of these calls is the order
    // on screen.
    buildTop();
    buildKeywordArea();
    buildResults();
    buildExtras();
    m_setupSheet = new SearchSetupSheet(m_controller.searchSetup(), this);
    m_setupSheet->hide();
    // The controller may call back as soon as it has a view, and its calls reach straight into the
    // widgets, so all of them have to exist by now.
    m_controller.setView(this);
}

SearchView::~SearchView()
{
    // The tables let go of their source first: nothing asks the controller while the widgets go.
    for (SearchQueryTableView* each :
        { m_keywords, m_organizedMatches, static_cast<SearchQueryTableView*>(m_searchResult) }) {
        // m_tables is destroyed with the other members, while the table widgets are deleted later
        // by the QWidget base. Without this they would be left pointing at a source that is gone.
        each->setDelegate(nullptr);
        each->setDataSource(nullptr);
    }
    // The sheet holds a reference to the controller's SearchSetup. Left to the QWidget base, it
    // would be deleted only after the release below, when the controller may no longer exist.
    delete m_setupSheet;
    // The controller has to forget the view before the release, since the pointer to the
    // controller may not be used afterwards.
    m_controller.setView(nullptr);
    m_controller.release();
}

void SearchView::buildTop()
{
    auto* filters = new QHBoxLayout;
    filters->setSpacing(6);
    // Each item carries its tag as item data, which selectedTag reads back. The last argument is
    // an index and not a tag: the time pop-up's 1 selects "4/4", whose tag is 4.
    auto addPopUp = [&](const char* title, std::initializer_list<std::pair<const char*, int>> items, int selected) {
        auto* label = new QLabel(searchText(title), this);
        auto* popUp = new QComboBox(this);
        for (const auto& [text, tag] : items)
            popUp->addItem(searchText(text), tag);
        popUp->setCurrentIndex(selected);
        // The letter marked with & in the label moves the focus to the pop-up beside it.
        label->setBuddy(popUp);
        filters->addWidget(label);
        filters->addWidget(popUp);
        return popUp;
    };
    m_keyType = addPopUp(
        "Sca&le:", { { "Any", 0 }, { "Minor", 1 }, { "Major", 2 }, { "Neither", 3 }, { "Good for Both", 4 } }, 0);
    m_signature = addPopUp("&Time:", { { "3/4", 3 }, { "4/4", 4 }, { "5/4", 5 }, { "6/8", 6 }, { "7/8", 7 } }, 1);
    m_constrainKey = new QCheckBox(searchText("Close to song &key"), this);
    filters->addWidget(m_constrainKey);
    filters->addStretch(1);
    layout()->addItem(filters);

    m_nameFilter = new QLineEdit(this);
    m_nameFilter->setPlaceholderText(searchText("Search by name"));
    m_nameFilter->setClearButtonEnabled(true);
    layout()->addWidget(m_nameFilter);

    // QComboBox sends activated only for the user's choice, so a selectIndex from the controller
    // does not come back as a change. The check box's clicked signal below works the same way with
    // setConstrainKeyState.
    connect(m_keyType, &QComboBox::activated, this,
        [this] { perform("Scale", [this] { m_controller.keyTypeChanged(); }); });
    connect(m_signature, &QComboBox::activated, this,
        [this] { perform("Time Signature", [this] { m_controller.timeSignatureChanged(); }); });
    connect(m_constrainKey, &QCheckBox::clicked, this,
        [this] { perform("Close to Song Key", [this] { m_controller.keyFilterClicked(); }); });
    // Only what the user types searches: the controller's own changes of the text do not.
    connect(m_nameFilter, &QLineEdit::textEdited, this,
        [this] { perform("Search by Name", [this] { m_controller.nameFilterChanged(); }); });
}

void SearchView::buildKeywordArea()
{
    auto* bar = new QHBoxLayout;
    bar->setSpacing(6);
    // Cell 0 stands for the columns and cell 1 for the buttons. The same numbers serve as tags in
    // the click handler and in selectColumnsOrButtonsTag.
    m_columnsOrButtons = new NSDrvMatrix(2, this);
    m_columnsOrButtons->cellAtIndex(0)->setToolTip(searchText("Keyword Columns"));
    m_columnsOrButtons->cellAtIndex(1)->setToolTip(searchText("Keyword Buttons"));
    m_columnsOrButtons->cellAtIndex(0)->setChecked(true);
    VerdanelTheme::applyTheme(13, *m_columnsOrButtons);
    bar->addWidget(m_columnsOrButtons);
    auto* label = new QLabel(searchText("K&eywords:"), this);
    m_keywordTypes = new QComboBox(this);
    // Index and tag happen to agree in this pop-up, but the two are still read through separate
    // methods.
    for (const auto& [text, tag] : { std::pair { "All", 0 }, std::pair { "Instruments", 1 }, std::pair { "Genres", 2 },
             std::pair { "Descriptors", 3 }, std::pair { "Custom", 4 } })
        m_keywordTypes->addItem(searchText(text), tag);
    label->setBuddy(m_keywordTypes);
    bar->addWidget(label);
    bar->addWidget(m_keywordTypes);
    bar->addStretch(1);
    m_setup = new QPushButton(searchText("Set &Up..."), this);
    // Keeps Return, typed elsewhere in a dialog, from pressing this button.
    m_setup->setAutoDefault(false);
    bar->addWidget(m_setup);
    layout()->addItem(bar);

    // Page 0 holds the two tables and page 1 the keyword buttons; selectedKeywordView and
    // selectKeywordView depend on this order.
    m_columnButtonTabView = new QStackedWidget(this);
    auto* columns = new QSplitter(Qt::Horizontal, m_columnButtonTabView);
    // Makes a table with a single column. It leaves out the data source, which may be set only
    // once the table is stored in its member.
    auto makeTable = [&](const char* identifier, const char* title) {
        auto* table = new SearchQueryTableView(columns);
        Ref<ui::TableColumn> column(new ui::TableColumn(identifier));
        column->setHeaderTitle(searchText(title));
        column->setWidth(200.0f);
        table->addTableColumn(column);
        table->setAllowsMultipleSelection(true);
        return table;
    };
    m_keywords = makeTable("keywords", "Keywords");
    m_organizedMatches = makeTable("matches", "Matches");
    // Once both are known by name: the source tells the tables apart by them.
    for (SearchQueryTableView* table : { m_keywords, m_organizedMatches }) {
        table->setDataSource(m_tables.get());
        table->setDelegate(m_tables.get());
    }
    columns->addWidget(m_keywords);
    columns->addWidget(m_organizedMatches);
    m_columnButtonTabView->addWidget(columns);
    m_keywordMatrix = new KeywordButtonMatrixView(m_controller.keywordMatrix(), m_columnButtonTabView);
    m_columnButtonTabView->addWidget(m_keywordMatrix);
    // Both pages get the height the buttons need, so switching between them does not move the
    // results below.
    m_columnButtonTabView->setFixedHeight(m_keywordMatrix->sizeHint().height());
    layout()->addWidget(m_columnButtonTabView);

    connect(m_keywordTypes, &QComboBox::activated, this,
        [this] { perform("Keyword Type", [this] { m_controller.keywordTypesChanged(); }); });
    connect(m_setup, &QPushButton::clicked, this, [this] { perform("Set Up", [this] { m_controller.setup(); }); });
    // The group sends idClicked for the user's clicks only, so setting the switch from
    // selectKeywordView does not call the controller again.
    connect(&m_columnsOrButtons->group(), &QButtonGroup::idClicked, this, [this](int tag) {
        perform("Keyword View", [this, tag] {
            if (tag == kColumnView)
                m_controller.columnsSelected();
            else
                m_controller.buttonsSelected();
        });
    });
    // The controller is handed its own keyword matrix as the origin of the click.
    m_keywordMatrix->setClickHandler(
        [this] { perform("Keyword", [this] { m_controller.keywordClicked(&m_controller.keywordMatrix()); }); });
    m_keywordMatrix->setMenuHandler([this](std::int32_t tag) {
        perform("Custom Keyword", [this, tag] { m_controller.customButtonClicked(tag); });
    });
}

void SearchView::buildResults()
{
    m_searchResult = new SearchTableView(this);
    m_resultCell = Ref<ImageAndTextCell>(new ImageAndTextCell);
    m_resultCell->setElideMode(Qt::ElideMiddle);
    m_resultCell->setEditable(false);
    // Returns the column so that the caller can still reach its cell; the table is given the
    // column here already.
    auto addColumn = [&](const char* identifier, const char* title, float width) {
        Ref<ui::TableColumn> column(new ui::TableColumn(identifier));
        column->setHeaderTitle(searchText(title));
        column->setWidth(width);
        m_searchResult->addTableColumn(column);
        return column;
    };
    addColumn("name", "Name", 240.0f);
    Ref<ui::TableColumn> tempo = addColumn("tempo", "Tempo", 56.0f);
    addColumn("key", "Key", 48.0f);
    addColumn("beats", "Beats", 52.0f);
    Ref<ui::TableColumn> quality = addColumn("quality", "Hints", 48.0f);
    // One cell draws the name, tempo, key and beats of every row: the colour a name sets holds
    // for the rest of its row.
    m_resultCell->setFont(tempo->dataCell().font());
    for (const char* identifier : { "name", "tempo", "key", "beats" })
        m_searchResult->tableColumnWithIdentifier(identifier)->setDataCell(m_resultCell);
    // The hints are drawn by a cell of their own, so the shared cell's picture and colour play no
    // part in that column.
    quality->setDataCell(Ref<ui::Cell>(new HintImageCell));
    m_searchResult->horizontalHeader()->setStretchLastSection(false);
    // Section 0 is the name column, the first one added. It takes the width the others leave free.
    m_searchResult->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_searchResult->setDataSource(m_tables.get());
    m_searchResult->setDelegate(m_tables.get());
    // Comes after the columns, because a stored layout is taken only if its number of sections
    // matches the header's. The header handler is set further down, so putting the layout back
    // tells the controller nothing.
    m_searchResult->setAutosaveName(kSearchTableAutosaveName);
    m_searchResult->setMinimumHeight(160);
    m_indexNotice = new QLabel(this);
    m_indexNotice->setObjectName(QStringLiteral("indexNotice"));
    m_indexNotice->setWordWrap(true);
    m_indexNotice->setFrameShape(QFrame::StyledPanel);
    m_indexNotice->setContentsMargins(6, 4, 6, 4);
    m_indexNotice->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Takes no room until setIndexNotice gives it a text.
    m_indexNotice->hide();
    layout()->addWidget(m_indexNotice);
    layout()->addWidget(m_searchResult);
    // Extra height in the tab goes to the results table.
    static_cast<QVBoxLayout*>(layout())->setStretchFactor(m_searchResult, 1);

    m_searchResult->setHeaderHandler({
        [this](const std::string& identifier) {
            perform("Sort", [this, identifier] { m_controller.mouseDownInHeaderOfTableColumn(identifier); });
        },
        [this] { m_controller.tableViewColumnDidMove(); },
        [this] { m_controller.tableViewColumnDidResize(); },
    });
    m_searchResult->setDragSource([this](const std::vector<int>& rows) -> QMimeData* {
        SearchController::DraggedFiles files;
        // Remains false when the controller refuses the rows or the action fails, and the null
        // returned then keeps the drag from starting.
        bool allowed = false;
        perform("Drag", [&] { allowed = m_controller.writeRows(kResultsTable, rows, files); });
        if (!allowed)
            return nullptr;
        return mimeDataOfDraggedFiles(files.type, files.paths);
    });

    m_contextualMenu = new QMenu(this);
    for (const BrowserText::FileMenuItem& entry : BrowserText::kFileMenuItems) {
        QAction* item = m_contextualMenu->addAction(searchText(entry.title));
        item->setObjectName(QString::fromLatin1(entry.action));
        // Copied into a string of its own, which the handler below keeps for as long as the menu
        // item lives.
        const std::string name = entry.action;
        connect(item, &QAction::triggered, this, [this, name, item] {
            // The title is read when the item is chosen, so the action is named by the title the
            // item has at that moment.
            perform(item->text().toStdString(), [this, name] { m_controller.contextMenuItemChosen(name); });
        });
        if (name == "replaceSelectedLoops:")
            m_contextualMenu->addSeparator();
    }
}

void SearchView::buildExtras()
{
    m_searchExtras = new QWidget(this);
    auto* strip = new QHBoxLayout(m_searchExtras);
    strip->setContentsMargins(0, 0, 0, 0);
    strip->setSpacing(6);
    m_rangeText = new QLabel(m_searchExtras);
    m_rangeText->setMinimumWidth(110);
    // "Matches", then the range under it: two lines, whole.
    m_rangeText->setMinimumHeight(m_rangeText->fontMetrics().lineSpacing() * 2 + 4);
    m_previous = new QPushButton(searchText("Pre&vious"), m_searchExtras);
    m_next = new QPushButton(searchText("&Next"), m_searchExtras);
    m_favorite = new QPushButton(searchText("Add Favorite"), m_searchExtras);
    for (QPushButton* each : { m_previous, m_next, m_favorite })
        each->setAutoDefault(false);
    // There is nothing to page through or to mark yet; the controller turns these on through
    // setControlEnabled.
    m_previous->setEnabled(false);
    m_next->setEnabled(false);
    m_favorite->setEnabled(false);
    strip->addWidget(m_rangeText, 1);
    strip->addWidget(m_previous);
    strip->addWidget(m_next);
    strip->addSpacing(12);
    strip->addWidget(m_favorite);
    layout()->addWidget(m_searchExtras);

    connect(m_previous, &QPushButton::clicked, this,
        [this] { perform("Previous Page", [this] { m_controller.previousSearchResults(); }); });
    connect(m_next, &QPushButton::clicked, this,
        [this] { perform("Next Page", [this] { m_controller.nextSearchResults(); }); });
    connect(m_favorite, &QPushButton::clicked, this,
        [this] { perform("Favorite", [this] { m_controller.favoriteButtonClicked(); }); });
}

SearchQueryTableView* SearchView::table(Table which) const
{
    switch (which) {
    case kKeywordsTable:
        return m_keywords;
    case kMatchesTable:
        return m_organizedMatches;
    case kResultsTable:
        return m_searchResult;
    }
    // Reached only by a value outside the enum, which is treated as the results table.
    return m_searchResult;
}

void SearchView::reloadTable(Table which)
{
    table(which)->reloadData();
    if (which == kKeywordsTable)
        if (LoopTypeAhead* typeAhead = m_keywords->typeAhead())
            typeAhead->rebuildTypeAheadItems();
}

void SearchView::deselectAllRows(Table which) { table(which)->deselectAll(); }

void SearchView::selectRow(Table which, int row, bool extendSelection)
{
    table(which)->selectRow(row, extendSelection);
}

std::vector<int> SearchView::selectedRows(Table which) const { return table(which)->selectedRows(); }

int SearchView::selectedRow(Table which) const { return table(which)->selectedRow(); }

void SearchView::scrollRowToVisible(Table which, int row) { table(which)->scrollRowToVisible(row); }

// Item views paint on their viewport, so updating the table widget itself would not redraw the
// cells. Values are asked for again, but the number of rows is not.
void SearchView::setTableNeedsDisplay(Table which) { table(which)->viewport()->update(); }

void SearchView::setAllowsMultipleSelection(Table which, bool allows)
{
    table(which)->setAllowsMultipleSelection(allows);
}

float SearchView::columnWidth(Table which, const std::string& identifier) const
{
    const SearchQueryTableView* shown = table(which);
    // The position in tableColumns() is the logical index columnWidth expects, so the user's
    // reordering does not matter. An unknown identifier gives a width of 0.
    for (std::size_t i = 0; i < shown->tableColumns().size(); ++i)
        if (shown->tableColumns()[i]->identifier() == identifier)
            return float(shown->columnWidth(int(i)));
    return 0.0f;
}

void SearchView::highlightSortColumn(const std::string& identifier, bool ascending)
{
    m_searchResult->highlightColumn(identifier, ascending);
}

QComboBox& SearchView::popUp(PopUp which) const
{
    switch (which) {
    case kKeyTypePopUp:
        return *m_keyType;
    case kSignaturePopUp:
        return *m_signature;
    case kKeywordTypesPopUp:
        return *m_keywordTypes;
    }
    return *m_keywordTypes;
}

// With nothing selected the data is empty and the result is 0, the same as the tag of "Any" or
// "All".
int SearchView::selectedTag(PopUp which) const { return popUp(which).currentData().toInt(); }

int SearchView::selectedIndex(PopUp which) const { return popUp(which).currentIndex(); }

void SearchView::selectIndex(PopUp which, int index)
{
    // An index out of range leaves the selection alone; -1 would otherwise clear the pop-up.
    if (index >= 0 && index < popUp(which).count())
        popUp(which).setCurrentIndex(index);
}

std::string SearchView::nameFilterText() const
{
    // The field's text in its file-system form: the bytes the index keeps names in.
    return QFile::encodeName(m_nameFilter->text()).toStdString();
}

// QLineEdit sends textEdited only for typing, so this starts no search.
void SearchView::setNameFilterText(const std::string& text) { m_nameFilter->setText(QString::fromStdString(text)); }

QPushButton& SearchView::button(Control control) const
{
    switch (control) {
    case kPreviousResultsButton:
        return *m_previous;
    case kNextResultsButton:
        return *m_next;
    case kSetupButton:
        return *m_setup;
    case kFavoriteButton:
        return *m_favorite;
    }
    return *m_favorite;
}

bool SearchView::isControlEnabled(Control control) const { return button(control).isEnabled(); }

void SearchView::setControlEnabled(Control control, bool enabled) { button(control).setEnabled(enabled); }

void SearchView::setFavoriteButtonTitle(const std::string& title)
{
    m_favorite->setText(QString::fromStdString(title));
}

bool SearchView::constrainKeyState() const { return m_constrainKey->isChecked(); }

void SearchView::setConstrainKeyState(bool on) { m_constrainKey->setChecked(on); }

void SearchView::setRangeText(const std::string& text) { m_rangeText->setText(QString::fromStdString(text)); }

void SearchView::setIndexNotice(const std::string& text)
{
    m_indexNotice->setText(QString::fromStdString(text));
    // An empty text hides the label, and the layout closes the gap.
    m_indexNotice->setVisible(!text.empty());
}

SearchControllerView::KeywordView SearchView::selectedKeywordView() const
{
    // Read from the page on show and not from the switch, which selectColumnsOrButtonsTag can set
    // by itself.
    return m_columnButtonTabView->currentIndex() == 1 ? kButtonView : kColumnView;
}

void SearchView::selectKeywordView(KeywordView view)
{
    m_columnButtonTabView->setCurrentIndex(view == kButtonView ? 1 : 0);
    // The view's value doubles as the cell's index in the switch, so page and switch change
    // together.
    selectColumnsOrButtonsTag(view);
}

int SearchView::selectedColumnsOrButtonsTag() const { return m_columnsOrButtons->selectedTag(); }

void SearchView::selectColumnsOrButtonsTag(int tag)
{
    // A tag without a cell gives null and changes nothing.
    if (NSDrvMatrixButton* cell = m_columnsOrButtons->cellAtIndex(tag))
        cell->setChecked(true);
}

void SearchView::setTabNavigationOrder(bool columnView)
{
    // The three tables form a ring: keywords, matches, results, and back to keywords. In the
    // button view the first two are hidden, so the links are cleared, the results table's
    // included.
    if (columnView) {
        m_keywords->setNextKeyView(m_organizedMatches);
        m_organizedMatches->setNextKeyView(m_searchResult);
        m_searchResult->setNextKeyView(m_keywords);
    } else {
        m_keywords->setNextKeyView(nullptr);
        m_organizedMatches->setNextKeyView(nullptr);
        m_searchResult->setNextKeyView(nullptr);
    }
}

void SearchView::setCustomKeywordMenu(const CustomKeywordMenu& menu) { m_keywordMatrix->setCustomKeywordMenu(menu); }

void SearchView::beginSetupSheet(SearchSetup&)
{
    // The sheet stays this view's child, so that it goes with it.
    m_setupSheet->beginSheet(this);
}

std::string SearchView::truncateToWidth(const std::string& text, float width, int style) const
{
    const QFontMetricsF metrics(font());
    const QString whole = QString::fromStdString(text);
    // Style 2 puts the ellipsis in the middle and any other value puts it at the end. A negative
    // width counts as 0.
    return metrics.elidedText(whole, style == 2 ? Qt::ElideMiddle : Qt::ElideRight, std::max(width, 0.0f))
        .toStdString();
}

void SearchView::perform(std::string_view action, const std::function<void()>& body)
{
    // The view's window goes along with the action's name, giving the boundary a place to show a
    // failure. Callers that read a result afterwards start from a value meaning nothing happened,
    // since the body may stop halfway.
    ui::ActionBoundary::perform(action, window(), body);
}
