#pragma once
// The effect editor panel's window: the track pop-up at the top, below it the outline of the
// row's effects with the buttons that reset and delete what is selected, and under the divider
// the chooser of effects to add (always at least 71 points high). It shows its EffectEditor and
// hands it what the user does; every action runs through the action boundary. Ctrl+Z and
// Ctrl+Shift+Z undo and redo the song's edits here too. Main thread only.
#include <QWidget>

#include "Foundation/Ref.h"
#include "Morvena/EffectEditor.h"

class EffectChooserView;
class EffectOutline;
class QComboBox;
class QPushButton;
class QSplitter;

class EffectEditorWindow : public QWidget, public EffectEditor::View {
public:
    explicit EffectEditorWindow(EffectEditor* editor, QWidget* parent = nullptr);
    ~EffectEditorWindow() override;

    EffectEditor* editor() const { return m_editor.get(); }
    QComboBox* trackPopup() const { return m_trackPopup; }
    EffectOutline* outline() const { return m_outline; }
    EffectChooserView* chooserView() const { return m_chooser; }
    QPushButton* deleteButton() const { return m_deleteButton; }
    QPushButton* resetButton() const { return m_resetButton; }
    QSplitter* splitView() const { return m_splitView; }

    // EffectEditor::View.
    bool makeOutlineFirstResponder() override;
    void reloadOutline() override;
    void selectionChanged() override;
    void trackPopupChanged() override;
    void buttonsChanged() override;
    void orderFront() override;
    QWidget* window() const override { return const_cast<EffectEditorWindow*>(this); }

protected:
    void changeEvent(QEvent* event) override;

private:
    void perform(const char* action, const std::function<void()>& body);

    foundation::Ref<EffectEditor> m_editor;
    QComboBox* m_trackPopup;
    EffectOutline* m_outline;
    EffectChooserView* m_chooser;
    QPushButton* m_deleteButton;
    QPushButton* m_resetButton;
    QSplitter* m_splitView;
    bool m_updatingPopup = false;
};
