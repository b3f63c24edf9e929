/*
 * Builds the set-up dialog and connects it with its presenter in both directions. Buttons, clicks
 * on a check box and the space bar go through perform into the presenter, which answers by calling
 * the sheet's view methods. Table contents are pulled rather than pushed: the table asks the
 * nested data source, which passes each question on to the presenter. The presenter is held by
 * reference and has to outlive the sheet, which registers as its view on construction and
 * withdraws on destruction.
 */
#include "Verdanel/Files/SearchSetupSheet.h"

#include <algorithm>

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "Plinthe/Support/LocalizedString.h"
#include "UI/Application/ActionBoundary.h"
#include "UI/Controls/SpinningProgressIndicator.h"
#include "UI/Controls/TableColumn.h"
#include "UI/Controls/TableView.h"
#include "UI/Controls/TextFieldCell.h"
#include "UI/Documents/WindowFrame.h"
#include "Verdanel/Files/SearchSetup.h"
#include "Verdanel/Files/SearchSetupCheckBoxCell.h"

namespace {

QString localizedText(const char* key) { return QString::fromStdString(LocalizedString::forKey(key, "Verdanel")); }

// These identifiers tie the columns made in the constructor to the branches of
// objectValueForTableColumn; an identifier that matches none of the first three gets the state
// text.
constexpr const char* kEnabledColumn = "enabled";
constexpr const char* kDirectoryColumn = "directory";
constexpr const char* kSizeColumn = "indexSize";
constexpr const char* kStateColumn = "state";

} // namespace

// The table's data source and delegate, handing everything to the presenter.
class SearchSetupSheet::Table final : public ui::TableDataSource, public ui::TableDelegate {
public:
    explicit Table(SearchSetupSheet& sheet)
        : m_sheet(sheet)
    {
    }

    int numberOfRowsInTableView(ui::TableView&) override { return m_sheet.m_presenter.numberOfRows(); }

    QVariant objectValueForTableColumn(ui::TableView& table, ui::TableColumn& column, int row) override
    {
        SearchSetup& presenter = m_sheet.m_presenter;
        const std::string& identifier = column.identifier();
        // This value stays a bool because the check box cell reads it with toBool; the other
        // columns deliver text.
        if (identifier == kEnabledColumn)
            return presenter.enabledAt(row);
        if (identifier == kDirectoryColumn)
            return QString::fromStdString(presenter.directoryAt(row));
        if (identifier == kSizeColumn)
            return QString::fromStdString(presenter.indexSizeAt(row));
        return QString::fromStdString(presenter.stateAt(row));
    }

    void tableViewSelectionDidChange(ui::TableView&) override { m_sheet.m_presenter.tableViewSelectionDidChange(); }

private:
    SearchSetupSheet& m_sheet;
};

SearchSetupSheet::SearchSetupSheet(SearchSetup& presenter, QWidget* parent)
    : QDialog(parent)
    , m_presenter(presenter)
    , m_source(std::make_unique<Table>(*this))
{
    setWindowTitle(localizedText("Search Setup"));
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(localizedText("Folders searched for loops:"), this);
    layout->addWidget(heading);

    m_table = new ui::TableView(this);
    auto column = [&](const char* identifier, const char* title, float width) {
        foundation::Ref<ui::TableColumn> made(new ui::TableColumn(identifier));
        made->setHeaderTitle(localizedText(title));
        made->setWidth(width);
        return made;
    };
    // The check box column has to be added first, because eventFilter recognises it as column 0.
    foundation::Ref<ui::TableColumn> enabled = column(kEnabledColumn, "On", 34.0f);
    enabled->setDataCell(foundation::Ref<ui::Cell>(new SearchSetupCheckBoxCell));
    m_table->addTableColumn(enabled);
    // Shortened in its middle to the column, so that both the disk and the folder show; whole in its tip.
    foundation::Ref<ui::TableColumn> directory = column(kDirectoryColumn, "Folder", 190.0f);
    auto* directoryCell = new ui::TextFieldCell;
    directoryCell->setElideMode(Qt::ElideMiddle);
    directory->setDataCell(foundation::Ref<ui::Cell>(directoryCell));
    m_table->addTableColumn(directory);
    foundation::Ref<ui::TableColumn> size = column(kSizeColumn, "Files", 56.0f);
    size->dataCell().setAlignment(Qt::AlignRight);
    m_table->addTableColumn(size);
    m_table->addTableColumn(column(kStateColumn, "State", 110.0f));
    // Remove and Index Now act on all selected rows, while the check box toggle acts only on the
    // row that selectedRow reports.
    m_table->setAllowsMultipleSelection(true);
    m_table->setDataSource(m_source.get());
    m_table->setDelegate(m_source.get());
    m_table->horizontalHeader()->setStretchLastSection(true);
    // Mouse events are delivered to the viewport and key events to the table itself, so
    // eventFilter has to be installed on both.
    m_table->viewport()->installEventFilter(this);
    m_table->installEventFilter(this);
    // Narrow enough to sit inside the browser it is shown over.
    m_table->setMinimumSize(400, 180);
    heading->setBuddy(m_table);
    layout->addWidget(m_table, 1);

    auto makeButton = [&](const char* title, std::function<void()> action) {
        auto* made = new QPushButton(localizedText(title), this);
        // Buttons in a QDialog are auto-default unless told otherwise, and the focused one would
        // then take over the Return key. Turned off here, it leaves Return to Done, the one button
        // made default below.
        made->setAutoDefault(false);
        connect(made, &QPushButton::clicked, this, [this, action = std::move(action)] { perform(action); });
        return made;
    };
    m_buttons[kAddDirectory] = makeButton("&Add Folder...", [this] { m_presenter.addDirectory(); });
    m_buttons[kDeleteDirectoryIndex] = makeButton("&Remove", [this] { m_presenter.deleteDirectoryIndex(); });
    m_buttons[kIndexDirectoryNow] = makeButton("&Index Now", [this] { m_presenter.indexDirectoryNow(); });
    m_indexAll = makeButton("Index A&ll", [this] { m_presenter.indexAllDirectoriesNow(); });
    m_buttons[kStopIndexing] = makeButton("&Stop", [this] { m_presenter.stopIndexing(); });
    m_buttons[kDone] = makeButton("&Done", [this] { m_presenter.done(); });
    m_buttons[kDone]->setDefault(true);
    m_buttons[kStopIndexing]->setEnabled(false); // nothing runs until a run is started here

    auto* actions = new QHBoxLayout;
    actions->addWidget(m_buttons[kAddDirectory]);
    actions->addWidget(m_buttons[kDeleteDirectoryIndex]);
    actions->addStretch(1);
    actions->addWidget(m_buttons[kIndexDirectoryNow]);
    actions->addWidget(m_indexAll);
    layout->addLayout(actions);

    auto* progress = new QHBoxLayout;
    // The spinner sits in a holder of fixed size, so hiding it leaves its 16 by 16 space in place
    // and the status text beside it does not jump.
    m_spinnerPlace = new QWidget(this);
    m_spinnerPlace->setFixedSize(16, 16);
    auto* place = new QHBoxLayout(m_spinnerPlace);
    place->setContentsMargins(0, 0, 0, 0);
    m_spinner = new ui::SpinningProgressIndicator(m_spinnerPlace);
    place->addWidget(m_spinner);
    progress->addWidget(m_spinnerPlace);
    m_status = new QLabel(this);
    m_status->setMinimumWidth(160);
    // A notice of the index can take a few lines.
    m_status->setWordWrap(true);
    progress->addWidget(m_status, 1);
    progress->addWidget(m_buttons[kStopIndexing]);
    progress->addWidget(m_buttons[kDone]);
    layout->addLayout(progress);

    // QDialog emits finished for Escape as well as for Done, so the presenter learns of the end of
    // the sheet either way.
    connect(this, &QDialog::finished, this, [this](int result) { m_presenter.sheetDidEnd(result); });
    // Registered last, because the presenter's calls reach the table, buttons, spinner and status
    // label, all of which have to exist by then.
    m_presenter.setView(this);
}

// The presenter goes on receiving change notifications after the sheet is gone; its null tests on
// the view depend on this reset.
SearchSetupSheet::~SearchSetupSheet() { m_presenter.setView(nullptr); }

void SearchSetupSheet::beginSheet(QWidget* window)
{
    // The flags are passed along because setParent with a parent alone clears the window type,
    // which would embed the dialog in the browser as a child widget. Changing the parent also
    // hides the widget, so show has to come later.
    if (window && window != parentWidget())
        setParent(window, windowFlags());
    // Over the browser, no wider than it, and wholly on the screen with its title bar (through the
    // windows' shared frame keeping, which fits it again once the desktop has framed it).
    if (window) {
        const QSize wanted = sizeHint().expandedTo(minimumSizeHint());
        // A browser 800 wide gives a sheet 776 wide, which leaves 12 free on each side once
        // centred. In a narrow browser the minimum width wins, and the sheet may then stick out.
        // The browser's corner is mapped to global coordinates because a top-level window is
        // placed on the screen.
        QRect frame(QPoint(), QSize(std::max(window->width() - 24, minimumSizeHint().width()), wanted.height()));
        frame.moveCenter(QRect(window->mapToGlobal(QPoint()), window->size()).center());
        ui::WindowFrame::restore(*this, frame);
    }
    // Window modality blocks the parent window and its ancestors; without a parent to block, the
    // whole application is blocked instead.
    setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    show();
    raise();
    activateWindow();
}

void SearchSetupSheet::perform(const std::function<void()>& action)
{
    // Every button and both toggles in eventFilter come through here, so they share one boundary
    // and one action name.
    ui::ActionBoundary::perform("Search Set-Up", this, action);
}

// The entry is dereferenced unchecked, so it is valid only for the values the constructor has
// given a button.
QPushButton& SearchSetupSheet::button(Button which) const { return *m_buttons[which]; }

void SearchSetupSheet::setButtonEnabled(Button which, bool enabled) { m_buttons[which]->setEnabled(enabled); }

void SearchSetupSheet::setStatusText(const std::string& text) { m_status->setText(QString::fromStdString(text)); }

void SearchSetupSheet::reloadTable() { m_table->reloadData(); }

std::vector<int> SearchSetupSheet::selectedRows() const { return m_table->selectedRows(); }

int SearchSetupSheet::selectedRow() const { return m_table->selectedRow(); }

void SearchSetupSheet::selectRow(int row, bool extendSelection) { m_table->selectRow(row, extendSelection); }

void SearchSetupSheet::setSpinnerShown(bool shown) { m_spinner->setVisible(shown); }

void SearchSetupSheet::setSpinnerAnimating(bool animating)
{
    if (animating)
        m_spinner->startAnimation();
    else
        m_spinner->stopAnimation();
}

// The method is const, but dialogs opened over the sheet need a mutable parent widget, hence the
// cast.
QWidget* SearchSetupSheet::sheetWindow() const { return const_cast<SearchSetupSheet*>(this); }

// Closing runs in a circle: the Done button calls the presenter's done, which calls this;
// QDialog::done then emits finished, and that calls the presenter's sheetDidEnd.
void SearchSetupSheet::endSheet() { done(QDialog::Accepted); }

bool SearchSetupSheet::eventFilter(QObject* watched, QEvent* event)
{
    // A click on a row's check box selects the row and turns its folder in or out of searches;
    // so does the space bar on the selected row.
    if (watched == m_table->viewport() && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint point = mouse->position().toPoint();
        const int row = m_table->rowAtPoint(point), column = m_table->columnAtPoint(point);
        // A click in column 0 but beside the box fails the last test and goes on to the table as
        // an ordinary click.
        if (mouse->button() == Qt::LeftButton && row >= 0 && column == 0
            && ui::pointInRect({ float(point.x()), float(point.y()) },
                SearchSetupCheckBoxCell::boxFrame(m_table->frameOfCellAtColumn(0, row)))) {
            // The row is selected before the toggle because checkboxClicked acts on the selected
            // row. Passing false replaces a larger selection, so the clicked folder is the one
            // that changes.
            m_table->selectRow(row, false);
            perform([this] { m_presenter.checkboxClicked(); });
            // Returning true ends the event here, so the table does not handle the same release as
            // well.
            return true;
        }
    } else if (watched == m_table && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space && m_table->selectedRow() >= 0) {
        perform([this] { m_presenter.checkboxClicked(); });
        // The key press is consumed, so the table does not also act on the space. With no row
        // selected the condition above fails and the table receives it.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
