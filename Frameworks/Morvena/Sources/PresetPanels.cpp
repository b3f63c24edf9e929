/*
 * Builds the two preset dialogs when first needed and keeps them in step with the manager, which
 * owns the state. sheetsChanged() carries state to the widgets: it makes, fills, shows or hides
 * each sheet as the manager's flags say. Signal handlers carry the user's doings back, each
 * wrapped in perform() so that it runs as a named action of the panel's window. While the outline
 * is filled, m_updating keeps the program's own changes from returning as the user's. Outline
 * items hold their file's path as bytes and serve as keys between tree and manager.
 */
#include "Morvena/PresetPanels.h"

#include <filesystem>

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "Morvena/MorvenaBundle.h"
#include "UI/Application/ActionBoundary.h"

namespace {

// The file's path as its bytes, and the name as it was shown, to tell an edit that changed nothing.
constexpr int kPathRole = Qt::UserRole;
constexpr int kShownNameRole = Qt::UserRole + 1;

QString text(const char* key) { return QString::fromStdString(MorvenaBundle::localizedString(key)); }

// A byte array and not a QString: decoding a path that is no UTF-8 would put replacement marks in
// it, and the result would no longer name the file.
QByteArray bytesOf(const std::string& path) { return QByteArray(path.data(), qsizetype(path.size())); }

// The inverse of bytesOf(): the same bytes, in the same number, that addEntries() stored in the
// item.
std::string pathOf(const QTreeWidgetItem* item)
{
    const QByteArray bytes = item->data(0, kPathRole).toByteArray();
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

// A dialog whose close button and Escape key end the sheet as its cancel button would, and whose
// Return and Enter keys, wherever the focus is, do what its default button does (a button that had
// the focus when the sheet was last shown does not take Return over).
class Sheet : public QDialog {
public:
    Sheet(QWidget* parent, std::function<void()> onCancel)
        : QDialog(parent)
        , m_onCancel(std::move(onCancel))
    {
        // With no parent there is no single window to block, so the whole application is blocked
        // instead.
        setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    }
    // Qt comes here for Escape and for the close button. The base class is not called, so the
    // dialog does not hide itself; hiding is left to sheetsChanged() once the manager's state says
    // closed.
    void reject() override { m_onCancel(); }
    void setDefaultButton(QPushButton* button) { m_default = button; }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        const bool confirms = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        // Enter on the keypad carries KeypadModifier, which is masked out so that it counts as
        // plain; Ctrl+Return and the like go on to QDialog.
        if (confirms && m_default && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            if (m_default->isEnabled() && m_default->isVisible())
                m_default->click();
            // Accepted even when the button is disabled, as Save is while saveEnabled is false:
            // the key then does nothing, and QDialog gets no chance to press another button with
            // it.
            event->accept();
            return;
        }
        QDialog::keyPressEvent(event);
    }

private:
    std::function<void()> m_onCancel;
    // Becomes null when the button is destroyed, and Return then falls through to QDialog.
    QPointer<QPushButton> m_default;
};

// Buttons that the focus leaves as they were: Return is the sheet's, Space the focused button's.
QPushButton* addPlainButton(QDialogButtonBox* box, const QString& title, QDialogButtonBox::ButtonRole role)
{
    QPushButton* button = box->addButton(title, role);
    button->setAutoDefault(false);
    return button;
}

// Adds the entries in their given order and calls itself for each folder, with the folder's item
// as the new parent; a null parent means the top level. A preset in folder "Drums" thus becomes a
// child of the "Drums" item. isUsers is asked about files only.
void addEntries(QTreeWidgetItem* parent, QTreeWidget* tree, const UserPresets& presets,
    const std::function<bool(const std::string&)>& isUsers)
{
    for (const UserPresetEntry& entry : presets) {
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
        // Bytes that are no UTF-8 show as replacement marks; the path keeps them.
        const QString shown = QString::fromStdString(entry.name);
        item->setText(0, shown);
        item->setData(0, kShownNameRole, shown);
        item->setData(0, kPathRole, bytesOf(entry.path));
        if (entry.isFolder) {
            // A folder cannot be selected or edited, so the selection handler never hands a
            // folder's path to the manager as a preset.
            item->setFlags(Qt::ItemIsEnabled);
            addEntries(item, tree, entry.children, isUsers);
        } else if (isUsers(entry.path)) {
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
        } else {
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        }
    }
}

} // namespace

void PresetPanels::install()
{
    LoopEffectPresetManager::setSheetViewFactory(
        [](LoopEffectPresetManager& manager) { return std::make_unique<PresetPanels>(manager); });
}

// Keeps only a reference, so the manager has to outlive the panels.
PresetPanels::PresetPanels(LoopEffectPresetManager& manager)
    : m_manager(manager)
{
}

// The sheets' handlers capture this, so the sheets may not outlive it. A sheet with a parent
// window may already have gone with that window; its pointer is null then, and deleting null does
// nothing.
PresetPanels::~PresetPanels()
{
    delete m_saveSheet.data();
    delete m_manageSheet.data();
}

// Asks for the controller at each call and not once at construction, since there may be none; the
// action then runs with a null window.
void PresetPanels::perform(const char* action, const std::function<void()>& body)
{
    LoopEffectPresetManager::Controller* controller = m_manager.controller();
    ui::ActionBoundary::perform(action, controller ? controller->window() : nullptr, body);
}

// Does nothing while the sheet exists, so one dialog serves every showing. If its parent window
// destroyed it, the pointer is null and the next call builds a new one on the current controller's
// window.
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
    m_saveButton = addPlainButton(buttons, text("SAVE_BUTTON"), QDialogButtonBox::AcceptRole);
    m_saveButton->setObjectName("savePresetButton");
    m_saveButton->setDefault(true);
    // Both calls are needed: setDefault() tells Qt which button is the default, and this one tells
    // Sheet which button Return and Enter click.
    sheet->setDefaultButton(m_saveButton);
    QPushButton* cancel = addPlainButton(buttons, text("CANCEL_BUTTON"), QDialogButtonBox::RejectRole);
    cancel->setObjectName("cancelSaveButton");
    auto* form = new QFormLayout;
    form->addRow(text("SAVE_PRESET_PROMPT"), m_nameField);
    auto* layout = new QVBoxLayout(sheet);
    layout->addLayout(form);
    layout->addWidget(buttons);
    // textEdited comes from the user's typing only, unlike textChanged, so the setText() in
    // sheetsChanged() does not come back to the manager as typing.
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
    // Escape and the close button take the same way as Done: there is nothing to cancel here,
    // since renames and removals reach the manager as they are made.
    auto* sheet = new Sheet(controller ? controller->window() : nullptr,
        [this] { perform("Done", [this] { m_manager.finishManagingPresets(); }); });
    sheet->setObjectName("managePresetsSheet");
    sheet->setWindowTitle(text("MANAGE_PRESETS_TITLE"));
    m_outline = new QTreeWidget(sheet);
    m_outline->setObjectName("userPresetOutline");
    m_outline->setHeaderLabels({ text("PRESET_NAME_COLUMN") });
    // A double click opens no editor; a name is edited by the platform's edit key or through
    // beginEditingName().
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
    for (QPushButton* button : { import, m_renameButton.data(), m_removeButton.data(), done })
        button->setAutoDefault(false);
    done->setDefault(true);
    sheet->setDefaultButton(done);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(import);
    buttons->addWidget(m_renameButton);
    buttons->addWidget(m_removeButton);
    buttons->addStretch();
    buttons->addWidget(done);
    auto* layout = new QVBoxLayout(sheet);
    layout->addWidget(m_outline);
    layout->addLayout(buttons);

    // The path is copied out of the item before the action starts, because sheetsChanged() may
    // rebuild the tree and delete that item. An empty selection is not reported, so the manager
    // keeps its last selected path.
    QObject::connect(m_outline, &QTreeWidget::itemSelectionChanged, sheet, [this] {
        if (m_updating)
            return;
        const auto selected = m_outline->selectedItems();
        if (!selected.isEmpty())
            perform("Choose Preset", [this, path = pathOf(selected.front())] {
                m_manager.selectPreset(path);
                // Brings the Rename and Remove buttons in line with the new selection.
                sheetsChanged();
            });
    });
    // Qt sends this for a change of any of an item's data or flags, not only for a finished edit,
    // hence the two tests before a rename is passed on.
    QObject::connect(m_outline, &QTreeWidget::itemChanged, sheet, [this](QTreeWidgetItem* item) {
        if (m_updating)
            return;
        // A name left as it was shown is no new name, whatever bytes the shown one stands for.
        if (item->text(0) == item->data(0, kShownNameRole).toString())
            return;
        // Path and name are copies, since a rename can change the presets and so lead to a rebuilt
        // tree in which this item is gone.
        const std::string path = pathOf(item);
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

// Walks the whole tree, folders included, and compares paths byte by byte; an unknown path gives
// null. The outline must exist: fillOutline() runs after makeManageSheet(), and beginEditingName()
// tests for it.
QTreeWidgetItem* PresetPanels::itemForPath(const std::string& path) const
{
    for (QTreeWidgetItemIterator it(m_outline); *it; ++it)
        if (pathOf(*it) == path)
            return *it;
    return nullptr;
}

// Compares the presets by value at every depth, so one renamed file is enough for a rebuild. The
// test for an empty outline covers a sheet built anew: m_shownPresets may still equal the
// manager's list while the new tree has no items. An early return added here would leave
// m_updating set and the outline's handlers deaf.
void PresetPanels::fillOutline()
{
    m_updating = true;
    // Silences the outline's own signals only; its model still tells the view what to draw.
    const QSignalBlocker block(m_outline);
    // Rebuilt only when the presets changed, so that a selection or an edit under way stays.
    if (m_shownPresets != m_manager.userPresets() || m_outline->topLevelItemCount() == 0) {
        m_shownPresets = m_manager.userPresets();
        // Deletes every item, so pointers to items from before this line are void; the selected
        // item is looked up afterwards for that reason.
        m_outline->clear();
        addEntries(nullptr, m_outline, m_shownPresets,
            [this](const std::string& path) { return m_manager.isUsersPresetFile(path); });
        m_outline->expandAll();
    }
    QTreeWidgetItem* selected = itemForPath(m_manager.manageSheet().selectedPath);
    // Touches the selection only where it differs from the manager's. With no selected path, the
    // item is null and the selection is merely cleared.
    if (selected != m_outline->currentItem() || (selected && !selected->isSelected())) {
        m_outline->clearSelection();
        if (selected) {
            m_outline->setCurrentItem(selected);
            selected->setSelected(true);
        }
    }
    m_updating = false;
}

// Can be called at any time and any number of times: each sheet is compared with its state and
// only differences are applied. The two sheets are handled independently of each other.
void PresetPanels::sheetsChanged()
{
    const LoopEffectPresetManager::SaveSheet& save = m_manager.saveSheet();
    if (save.open) {
        makeSaveSheet();
        // Setting the text moves the cursor to the end, so it is set only when it differs;
        // otherwise typing in the middle of a name would lose its place.
        if (m_nameField->text().toStdString() != save.name)
            m_nameField->setText(QString::fromStdString(save.name));
        m_saveButton->setEnabled(save.saveEnabled);
        if (!m_saveSheet->isVisible()) {
            // Done on opening only, so that later changes of state do not pull the focus back to
            // the name field.
            m_saveButton->setDefault(true);
            m_saveSheet->show();
            m_nameField->setFocus();
        }
    } else if (m_saveSheet && m_saveSheet->isVisible()) {
        m_saveSheet->hide();
    }

    const LoopEffectPresetManager::ManageSheet& manage = m_manager.manageSheet();
    if (manage.open) {
        // Has to come before fillOutline(), which uses the outline made here.
        makeManageSheet();
        fillOutline();
        // Only the user's own presets are theirs to rename and remove.
        m_renameButton->setEnabled(!manage.selectedPath.empty() && manage.selectedIsUsers);
        m_removeButton->setEnabled(!manage.selectedPath.empty() && manage.selectedIsUsers);
        if (!m_manageSheet->isVisible())
            m_manageSheet->show();
    } else if (m_manageSheet && m_manageSheet->isVisible()) {
        m_manageSheet->hide();
    }
}

// The save sheet goes first should both be visible; null when neither is.
QWidget* PresetPanels::shownSheet() const
{
    if (m_saveSheet && m_saveSheet->isVisible())
        return m_saveSheet;
    if (m_manageSheet && m_manageSheet->isVisible())
        return m_manageSheet;
    return nullptr;
}

void PresetPanels::beginEditingName(const std::string& path)
{
    if (!m_outline)
        return;
    if (QTreeWidgetItem* item = itemForPath(path)) {
        // m_updating is not set here, so a selection changed by this line reaches the manager as
        // the user's choice. The editor then opens only on an item that addEntries() made
        // editable.
        m_outline->setCurrentItem(item);
        m_outline->editItem(item, 0);
    }
}
