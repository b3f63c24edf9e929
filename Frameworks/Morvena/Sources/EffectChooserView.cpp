/*
 * Fills two tables from the EffectChooser and passes the user's choices back to it. A change of
 * manufacturer goes to the chooser, which asks through the reload handler for the effect table to
 * be filled again. Choosing an effect only reports its row, and the chooser answers through the
 * other handler with the add button's state. While reload fills a table, m_reloading keeps the
 * selection handlers from taking the rebuilding for a choice of the user.
 */
#include "Morvena/EffectChooserView.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "Morvena/MorvenaBundle.h"
#include "UI/Application/ActionBoundary.h"

EffectChooserView::EffectChooserView(EffectChooser* chooser, QWidget* parent)
    : QWidget(parent)
    , m_chooser(chooser)
    , m_manufacturers(new EffectTable(
          chooser, EffectChooser::kManufacturerTable, MorvenaBundle::localizedString("MANUFACTURER_COLUMN"), this))
    , m_effects(
          new EffectTable(chooser, EffectChooser::kEffectTable, MorvenaBundle::localizedString("EFFECT_COLUMN"), this))
    , m_add(new QPushButton(QString::fromStdString(MorvenaBundle::localizedString("ADD_EFFECT_BUTTON")), this))
{
    m_add->setObjectName("addEffectButton");
    m_manufacturers->setOtherTableView(m_effects);
    m_effects->setOtherTableView(m_manufacturers);
    m_effects->setDoubleAction([this] { perform("Add Effect", [this] { m_chooser->effectDoubleClick(); }); });
    auto* tables = new QHBoxLayout;
    tables->setSpacing(6);
    tables->addWidget(m_manufacturers, 2);
    tables->addWidget(m_effects, 3);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_add);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(tables);
    layout->addLayout(buttons);

    // Both handlers capture this, so the destructor has to take them back. The button's present
    // state is read once below, since the handler only tells of later changes.
    m_chooser->setReloadHandler([this](int table) { reload(table); });
    m_chooser->setAddButtonHandler([this](bool enabled) { m_add->setEnabled(enabled); });
    m_add->setEnabled(m_chooser->addEffectButtonEnabled());

    connect(m_manufacturers, &QTableWidget::currentCellChanged, this, [this](int row) {
        if (m_reloading)
            return;
        perform("Choose Manufacturer", [this, row] {
            // The manufacturer has to be current before selectionDidChange works out the add
            // button again for the new effect list.
            m_chooser->shouldSelectRow(EffectChooser::kManufacturerTable, row);
            m_chooser->selectionDidChange();
        });
    });
    connect(m_effects, &QTableWidget::itemSelectionChanged, this, [this] {
        if (m_reloading)
            return;
        perform("Choose Effect", [this] {
            const auto selected = m_effects->selectionModel()->selectedRows();
            // Having no selected row is reported as -1, so that the chooser does not keep a row
            // from an earlier selection.
            m_chooser->setSelectedEffectRow(selected.isEmpty() ? -1 : selected.front().row());
            m_chooser->selectionDidChange();
        });
    });
    connect(m_effects, &QTableWidget::cellDoubleClicked, this,
        [this] { perform("Add Effect", [this] { m_chooser->effectDoubleClick(); }); });
    connect(m_add, &QPushButton::clicked, this, [this] { perform("Add Effect", [this] { m_chooser->addEffect(); }); });
    reload(EffectChooser::kManufacturerTable);
    reload(EffectChooser::kEffectTable);
}

EffectChooserView::~EffectChooserView()
{
    // The chooser is reference counted and can outlive this view; a handler left in it would call
    // into a destroyed widget.
    m_chooser->setReloadHandler(nullptr);
    m_chooser->setAddButtonHandler(nullptr);
}

void EffectChooserView::perform(const char* action, const std::function<void()>& body)
{
    ui::ActionBoundary::perform(action, window(), body);
}

void EffectChooserView::reload(int table)
{
    EffectTable* widget = table == EffectChooser::kManufacturerTable ? m_manufacturers : m_effects;
    // The flag silences the handlers of both tables, while the blocker below covers only the
    // signals of the table being filled.
    m_reloading = true;
    const QSignalBlocker block(widget);
    widget->clearSelection();
    // No row stays current from the list before, so that a click on any row is a change.
    widget->setCurrentItem(nullptr);
    const int rows = m_chooser->numberOfRows(table);
    widget->setRowCount(rows);
    for (int row = 0; row < rows; ++row) {
        auto* item = new QTableWidgetItem(QString::fromStdString(m_chooser->objectValue(table, row)));
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled
            | (table == EffectChooser::kEffectTable ? Qt::ItemIsDragEnabled : Qt::NoItemFlags));
        widget->setItem(row, 0, item);
    }
    if (table == EffectChooser::kManufacturerTable) {
        const auto& keys = m_chooser->sortedCategoryKeys();
        // A current manufacturer that is no longer in the list leaves the table without a current
        // row.
        const auto current = std::find(keys.begin(), keys.end(), m_chooser->currentCategory());
        if (current != keys.end())
            widget->setCurrentCell(int(current - keys.begin()), 0);
    } else if (m_chooser->selectedEffectRow() >= 0) {
        widget->setCurrentCell(m_chooser->selectedEffectRow(), 0);
    }
    m_reloading = false;
}
