#pragma once
// A themed text field that forces the Roman keyboard script while it is edited, for texts that
// must stay plain Latin (names, comments stored in file tags). Two process-wide flags are shared
// by all such fields: one set while a Roman field has just taken the keyboard, so tabbing from
// one Roman field to the next keeps Roman forced throughout; one set when a field switched the
// script away from another script, so ending the editing swaps it back. The field also follows
// its window: activating it while the field edits forces Roman again, deactivating it or ending
// one of its window-modal dialogs restores the keyboard.
#include <QPointer>

#include "Dravune/NSDrvTextField.h"

class RomanDrvTextField : public NSDrvTextField {
public:
    explicit RomanDrvTextField(QWidget* parent = nullptr);
    ~RomanDrvTextField() override;

    // Starts following the window the field is in now (done when the field is first shown).
    void awakeFromNib();
    bool isBeingEdited() const { return m_editing; }

    // RDTFNextFieldIsRDTF and RDTFDidSwitchScript.
    static bool nextFieldIsRoman();
    static bool didSwitchScript();

    // An input method would type in another script: none while Roman is forced.
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void becameFirstResponder();
    void textDidEndEditing(QFocusEvent* event);
    void windowDidBecomeKey(QWidget* window);
    void windowDidResignKey(QWidget* window);
    void sheetDidEnd(QWidget* window);
    static void forceRomanKeyboard();
    static void restoreKeyboardMenu();

    QPointer<QWidget> m_observedWindow;
    bool m_editing = false;
};
