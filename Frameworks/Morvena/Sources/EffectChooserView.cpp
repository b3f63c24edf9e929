#include "Morvena/EffectChooserView.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include "Foundation/PropertyListSerialization.h"
#include "Morvena/MorvenaBundle.h"
#include "UI/ActionBoundary.h"

// A table of one column whose effect rows drag out as the chooser writes them and whose
// Return key inserts the chosen effect.
class EffectChooserView::Table : public QTableWidget {
public:
    Table(EffectChooserView* view, int tag, const std::string& title)
        : m_view(view)
        , m_tag(tag)
    {
        setColumnCount(1);
        setHorizontalHeaderLabels({ QString::fromStdString(title) });
        horizontalHeader()->setStretchLastSection(true);
        horizontalHeader()->setSectionsClickable(false);
        verticalHeader()->hide();
        setSelectionBehavior(QAbstractItemView::SelectRows);
        setSelectionMode(QAbstractItemView::SingleSelection);
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        setShowGrid(false);
        setAlternatingRowColors(true);
        setDragEnabled(tag == EffectChooser::kEffectTable);
        setDragDropMode(
            tag == EffectChooser::kEffectTable ? QAbstractItemView::DragOnly : QAbstractItemView::NoDragDrop);
        setDefaultDropAction(Qt::CopyAction);
        setTabKeyNavigation(false);
        setObjectName(tag == EffectChooser::kEffectTable ? "effectTable" : "manufacturerTable");
    }

protected:
    QStringList mimeTypes() const override { return { EffectChooserDragType }; }
    QMimeData* mimeData(const QList<QTableWidgetItem*>& items) const override
    {
        std::vector<int> rows;
        for (const QTableWidgetItem* item : items)
            rows.push_back(item->row());
        const auto payload = m_view->chooser()->writeRows(m_tag, rows);
        if (!payload)
            return nullptr;
        const std::vector<std::uint8_t> bytes = foundation::PropertyListSerialization::write(
            payload->propertyList, foundation::PropertyListSerialization::Format::XML);
        auto* data = new QMimeData;
        data->setData(QString::fromStdString(payload->type),
            QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
        return data;
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        if (enter && m_tag == EffectChooser::kEffectTable) {
            m_view->perform("Add Effect", [this] { m_view->chooser()->effectDoubleClick(); });
            return;
        }
        QTableWidget::keyPressEvent(event);
    }

private:
    EffectChooserView* m_view;
    int m_tag;
};

EffectChooserView::EffectChooserView(EffectChooser* chooser, QWidget* parent)
    : QWidget(parent)
    , m_chooser(chooser)
    , m_manufacturers(
          new Table(this, EffectChooser::kManufacturerTable, MorvenaBundle::localizedString("MANUFACTURER_COLUMN")))
    , m_effects(new Table(this, EffectChooser::kEffectTable, MorvenaBundle::localizedString("EFFECT_COLUMN")))
    , m_add(new QPushButton(QString::fromStdString(MorvenaBundle::localizedString("ADD_EFFECT_BUTTON")), this))
{
    m_add->setObjectName("addEffectButton");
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

    m_chooser->setReloadHandler([this](int table) { reload(table); });
    m_chooser->setAddButtonHandler([this](bool enabled) { m_add->setEnabled(enabled); });
    m_add->setEnabled(m_chooser->addEffectButtonEnabled());

    connect(m_manufacturers, &QTableWidget::currentCellChanged, this, [this](int row) {
        if (m_reloading)
            return;
        perform("Choose Manufacturer", [this, row] {
            m_chooser->shouldSelectRow(EffectChooser::kManufacturerTable, row);
            m_chooser->selectionDidChange();
        });
    });
    connect(m_effects, &QTableWidget::itemSelectionChanged, this, [this] {
        if (m_reloading)
            return;
        perform("Choose Effect", [this] {
            const auto selected = m_effects->selectionModel()->selectedRows();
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
    m_chooser->setReloadHandler(nullptr);
    m_chooser->setAddButtonHandler(nullptr);
}

void EffectChooserView::perform(const char* action, const std::function<void()>& body)
{
    ui::ActionBoundary::perform(action, window(), body);
}

void EffectChooserView::reload(int table)
{
    QTableWidget* widget = table == EffectChooser::kManufacturerTable ? m_manufacturers : m_effects;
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
        const auto current = std::find(keys.begin(), keys.end(), m_chooser->currentCategory());
        if (current != keys.end())
            widget->setCurrentCell(int(current - keys.begin()), 0);
    } else if (m_chooser->selectedEffectRow() >= 0) {
        widget->setCurrentCell(m_chooser->selectedEffectRow(), 0);
    }
    m_reloading = false;
}
