#include "Morvena/PresetPanels.h"

#include <filesystem>

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "Morvena/MorvenaBundle.h"
#include "UI/Application/ActionBoundary.h"

namespace {

constexpr int kPathRole = Qt::UserRole;

QString text(const char* key) { return QString::fromStdString(MorvenaBundle::localizedString(key)); }

// A dialog whose close button and Escape key end the sheet as its cancel button would.
class Sheet : public QDialog {
public:
    Sheet(QWidget* parent, std::function<void()> onCancel)
        : QDialog(parent)
        , m_onCancel(std::move(onCancel))
    {
        setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    }
    void reject() override { m_onCancel(); }

private:
    std::function<void()> m_onCancel;
};

void addEntries(QTreeWidgetItem* parent, QTreeWidget* tree, const UserPresets& presets)
{
    for (const UserPresetEntry& entry : presets) {
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
        item->setText(0, QString::fromStdString(entry.name));
        item->setData(0, kPathRole, QString::fromStdString(entry.path));
        if (entry.isFolder) {
            item->setFlags(Qt::ItemIsEnabled);
            addEntries(item, tree, entry.children);
        } else {
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
        }
    }
}

} // namespace

void PresetPanels::install()
{
    LoopEffectPresetManager::setSheetViewFactory(
        [](LoopEffectPresetManager& manager) { return std::make_unique<PresetPanels>(manager); });
}

PresetPanels::PresetPanels(LoopEffectPresetManager& manager)
    : m_manager(manager)
{
}

PresetPanels::~PresetPanels()
{
    delete m_saveSheet.data();
    delete m_manageSheet.data();
}

void PresetPanels::perform(const char* action, const std::function<void()>& body)
{
    LoopEffectPresetManager::Controller* controller = m_manager.controller();
    ui::ActionBoundary::perform(action, controller ? controller->window() : nullptr, body);
}

void PresetPanels::makeSaveSheet()
{
    if (m_saveSheet)
        return;
    LoopEffectPresetManager::Controller* controller = m_manager.controller();
    auto* sheet = new Sheet(
        controller ? controller->window() : nullptr, [this] { perform("Cancel", [this] { m_manager.cancelSave(); }); });
    sheet->setObjectName("savePresetSheet");
    sheet->setWindowTitle(text("SAVE_PRESET_TITLE"));
    m_nameField = new QLineEdit(sheet);
    m_nameField->setObjectName("presetNameField");
    m_nameField->setMinimumWidth(260);
    auto* buttons = new QDialogButtonBox(sheet);
    m_saveButton = buttons->addButton(text("SAVE_BUTTON"), QDialogButtonBox::AcceptRole);
    m_saveButton->setObjectName("savePresetButton");
    m_saveButton->setDefault(true);
    QPushButton* cancel = buttons->addButton(text("CANCEL_BUTTON"), QDialogButtonBox::RejectRole);
    cancel->setObjectName("cancelSaveButton");
    auto* form = new QFormLayout;
    form->addRow(text("SAVE_PRESET_PROMPT"), m_nameField);
    auto* layout = new QVBoxLayout(sheet);
    layout->addLayout(form);
    layout->addWidget(buttons);
    QObject::connect(m_nameField, &QLineEdit::textEdited, sheet, [this](const QString& typed) {
        perform("Type Preset Name", [this, typed] { m_manager.controlTextDidChange(typed.toStdString()); });
    });
    QObject::connect(m_saveButton, &QPushButton::clicked, sheet,
        [this] { perform("Save Preset", [this] { m_manager.savePreset(); }); });
    QObject::connect(
        cancel, &QPushButton::clicked, sheet, [this] { perform("Cancel", [this] { m_manager.cancelSave(); }); });
    m_saveSheet = sheet;
}

void PresetPanels::makeManageSheet()
{
    if (m_manageSheet)
        return;
    LoopEffectPresetManager::Controller* controller = m_manager.controller();
    auto* sheet = new Sheet(controller ? controller->window() : nullptr,
        [this] { perform("Done", [this] { m_manager.finishManagingPresets(); }); });
    sheet->setObjectName("managePresetsSheet");
    sheet->setWindowTitle(text("MANAGE_PRESETS_TITLE"));
    m_outline = new QTreeWidget(sheet);
    m_outline->setObjectName("userPresetOutline");
    m_outline->setHeaderLabels({ text("PRESET_NAME_COLUMN") });
    m_outline->setEditTriggers(QAbstractItemView::EditKeyPressed);
    m_outline->setMinimumSize(320, 220);
    auto* import = new QPushButton(text("IMPORT_PRESET_BUTTON"), sheet);
    import->setObjectName("importPresetButton");
    m_renameButton = new QPushButton(text("RENAME_PRESET_BUTTON"), sheet);
    m_renameButton->setObjectName("renamePresetButton");
    m_removeButton = new QPushButton(text("REMOVE_PRESET_BUTTON"), sheet);
    m_removeButton->setObjectName("removePresetButton");
    auto* done = new QPushButton(text("DONE_BUTTON"), sheet);
    done->setObjectName("donePresetsButton");
    done->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(import);
    buttons->addWidget(m_renameButton);
    buttons->addWidget(m_removeButton);
    buttons->addStretch();
    buttons->addWidget(done);
    auto* layout = new QVBoxLayout(sheet);
    layout->addWidget(m_outline);
    layout->addLayout(buttons);

    QObject::connect(m_outline, &QTreeWidget::itemSelectionChanged, sheet, [this] {
        if (m_updating)
            return;
        const auto selected = m_outline->selectedItems();
        if (!selected.isEmpty())
            perform("Choose Preset", [this, path = selected.front()->data(0, kPathRole).toString().toStdString()] {
                m_manager.selectPreset(path);
                sheetsChanged();
            });
    });
    QObject::connect(m_outline, &QTreeWidget::itemChanged, sheet, [this](QTreeWidgetItem* item) {
        if (m_updating)
            return;
        const std::string path = item->data(0, kPathRole).toString().toStdString();
        const std::string name = item->text(0).toStdString();
        perform("Rename Preset", [this, path, name] { m_manager.setPresetName(path, name); });
    });
    QObject::connect(
        import, &QPushButton::clicked, sheet, [this] { perform("Import Preset", [this] { m_manager.loadPreset(); }); });
    QObject::connect(m_renameButton, &QPushButton::clicked, sheet,
        [this] { perform("Rename Preset", [this] { m_manager.renamePreset(); }); });
    QObject::connect(m_removeButton, &QPushButton::clicked, sheet, [this] {
        perform("Remove Preset", [this] {
            // An edit under way ends before its file goes.
            m_outline->setFocus();
            m_manager.removePreset();
        });
    });
    QObject::connect(
        done, &QPushButton::clicked, sheet, [this] { perform("Done", [this] { m_manager.finishManagingPresets(); }); });
    m_manageSheet = sheet;
}

QTreeWidgetItem* PresetPanels::itemForPath(const std::string& path) const
{
    const QString wanted = QString::fromStdString(path);
    for (QTreeWidgetItemIterator it(m_outline); *it; ++it)
        if ((*it)->data(0, kPathRole).toString() == wanted)
            return *it;
    return nullptr;
}

void PresetPanels::fillOutline()
{
    m_updating = true;
    const QSignalBlocker block(m_outline);
    // Rebuilt only when the presets changed, so that a selection or an edit under way stays.
    if (m_shownPresets != m_manager.userPresets() || m_outline->topLevelItemCount() == 0) {
        m_shownPresets = m_manager.userPresets();
        m_outline->clear();
        addEntries(nullptr, m_outline, m_shownPresets);
        m_outline->expandAll();
    }
    QTreeWidgetItem* selected = itemForPath(m_manager.manageSheet().selectedPath);
    if (selected != m_outline->currentItem() || (selected && !selected->isSelected())) {
        m_outline->clearSelection();
        if (selected) {
            m_outline->setCurrentItem(selected);
            selected->setSelected(true);
        }
    }
    m_updating = false;
}

void PresetPanels::sheetsChanged()
{
    const LoopEffectPresetManager::SaveSheet& save = m_manager.saveSheet();
    if (save.open) {
        makeSaveSheet();
        if (m_nameField->text().toStdString() != save.name)
            m_nameField->setText(QString::fromStdString(save.name));
        m_saveButton->setEnabled(save.saveEnabled);
        if (!m_saveSheet->isVisible()) {
            m_saveSheet->show();
            m_nameField->setFocus();
        }
    } else if (m_saveSheet && m_saveSheet->isVisible()) {
        m_saveSheet->hide();
    }

    const LoopEffectPresetManager::ManageSheet& manage = m_manager.manageSheet();
    if (manage.open) {
        makeManageSheet();
        fillOutline();
        m_renameButton->setEnabled(!manage.selectedPath.empty());
        m_removeButton->setEnabled(!manage.selectedPath.empty());
        if (!m_manageSheet->isVisible())
            m_manageSheet->show();
    } else if (m_manageSheet && m_manageSheet->isVisible()) {
        m_manageSheet->hide();
    }
}

void PresetPanels::beginEditingName(const std::string& path)
{
    if (!m_outline)
        return;
    if (QTreeWidgetItem* item = itemForPath(path)) {
        m_outline->setCurrentItem(item);
        m_outline->editItem(item, 0);
    }
}
