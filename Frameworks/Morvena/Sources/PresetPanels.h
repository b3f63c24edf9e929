#pragma once
// The preset manager's two sheets: "Save Preset" (a name field, Save and Cancel) and "Manage
// Presets" (the user presets by folder, with Import, Rename, Remove and Done), each a dialog
// modal to the panel's window. They show the manager's state and hand every action to it.
// Return in the save sheet saves, however often it was shown; Escape cancels. Names are shown
// with replacement marks where a file's name is no UTF-8; the paths handed on are its bytes.
#include <memory>
#include <string>

#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>

#include "Morvena/LoopEffectPresetManager.h"

class PresetPanels : public LoopEffectPresetManager::SheetView {
public:
    // Makes every preset manager show its sheets with these panels.
    static void install();

    explicit PresetPanels(LoopEffectPresetManager& manager);
    ~PresetPanels() override;

    void sheetsChanged() override;
    void beginEditingName(const std::string& path) override;
    QWidget* shownSheet() const override;

    QDialog* saveSheet() const { return m_saveSheet; }
    QDialog* manageSheet() const { return m_manageSheet; }
    QLineEdit* nameField() const { return m_nameField; }
    QPushButton* saveButton() const { return m_saveButton; }
    QTreeWidget* presetOutline() const { return m_outline; }

private:
    void makeSaveSheet();
    void makeManageSheet();
    void fillOutline();
    void perform(const char* action, const std::function<void()>& body);
    QTreeWidgetItem* itemForPath(const std::string& path) const;

    LoopEffectPresetManager& m_manager;
    QPointer<QDialog> m_saveSheet;
    QPointer<QLineEdit> m_nameField;
    QPointer<QPushButton> m_saveButton;
    QPointer<QDialog> m_manageSheet;
    QPointer<QTreeWidget> m_outline;
    QPointer<QPushButton> m_renameButton;
    QPointer<QPushButton> m_removeButton;
    UserPresets m_shownPresets;
    bool m_updating = false;
};
