#include "Verdanel/RomanDrvTextField.h"

#include <QApplication>
#include <QFocusEvent>

#include "UI/Events/KeyboardScript.h"

using ui::KeyboardScript;

namespace {

bool g_nextFieldIsRoman = false;
bool g_didSwitchScript = false;

} // namespace

RomanDrvTextField::RomanDrvTextField(QWidget* parent)
    : NSDrvTextField(parent)
{
    setInputMethodHints(Qt::ImhLatinOnly);
}

RomanDrvTextField::~RomanDrvTextField()
{
    if (m_observedWindow)
        m_observedWindow->removeEventFilter(this);
}

bool RomanDrvTextField::nextFieldIsRoman() { return g_nextFieldIsRoman; }

bool RomanDrvTextField::didSwitchScript() { return g_didSwitchScript; }

void RomanDrvTextField::awakeFromNib()
{
    if (m_observedWindow)
        m_observedWindow->removeEventFilter(this);
    m_observedWindow = window();
    m_observedWindow->installEventFilter(this);
}

void RomanDrvTextField::showEvent(QShowEvent* event)
{
    if (!m_observedWindow)
        awakeFromNib();
    NSDrvTextField::showEvent(event);
}

QVariant RomanDrvTextField::inputMethodQuery(Qt::InputMethodQuery query) const
{
    if (query == Qt::ImEnabled && !KeyboardScript::inputMethodAllowed())
        return false;
    return NSDrvTextField::inputMethodQuery(query);
}

void RomanDrvTextField::forceRomanKeyboard()
{
    if (KeyboardScript::getScriptManagerVariable(KeyboardScript::smKeyScript) != KeyboardScript::smRoman) {
        KeyboardScript::keyScript(KeyboardScript::smKeyRoman);
        g_didSwitchScript = true;
    }
    KeyboardScript::keyScript(KeyboardScript::smKeyDisableKybdSwitch);
}

void RomanDrvTextField::restoreKeyboardMenu()
{
    KeyboardScript::keyScript(KeyboardScript::smKeyEnableKybds);
    if (g_didSwitchScript) {
        KeyboardScript::keyScript(KeyboardScript::smKeySwapScript);
        g_didSwitchScript = false;
    }
}

void RomanDrvTextField::becameFirstResponder()
{
    m_editing = true;
    g_nextFieldIsRoman = true;
    forceRomanKeyboard();
}

void RomanDrvTextField::textDidEndEditing(QFocusEvent* event)
{
    g_nextFieldIsRoman = false;
    m_editing = false;
    NSDrvTextField::focusOutEvent(event);
    // The focus has already moved on here; a Roman field that takes it sets the flag again
    // as it comes in, and the keyboard stays forced.
    auto* next = dynamic_cast<RomanDrvTextField*>(QApplication::focusWidget());
    const bool romanTakesOver = next && next != this && next->isEnabled();
    if (!m_editing && !g_nextFieldIsRoman && !romanTakesOver)
        restoreKeyboardMenu();
}

void RomanDrvTextField::windowDidBecomeKey(QWidget* window)
{
    if (window == this->window() && m_editing && isEnabled())
        forceRomanKeyboard();
}

void RomanDrvTextField::windowDidResignKey(QWidget* window)
{
    if (window == this->window() && m_editing)
        restoreKeyboardMenu();
}

void RomanDrvTextField::sheetDidEnd(QWidget* window)
{
    if (window == this->window())
        restoreKeyboardMenu();
}

void RomanDrvTextField::focusInEvent(QFocusEvent* event)
{
    NSDrvTextField::focusInEvent(event);
    // A menu opening and closing over the field does not end its editing.
    if (event->reason() == Qt::PopupFocusReason)
        return;
    // The window coming back to the front hands the keyboard back to the field it left with.
    if (event->reason() == Qt::ActiveWindowFocusReason && m_editing)
        windowDidBecomeKey(window());
    else
        becameFirstResponder();
}

void RomanDrvTextField::focusOutEvent(QFocusEvent* event)
{
    // The window going to the back keeps the field's editing; its handler restores the keyboard.
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason) {
        NSDrvTextField::focusOutEvent(event);
        return;
    }
    textDidEndEditing(event);
}

bool RomanDrvTextField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_observedWindow) {
        auto* observed = static_cast<QWidget*>(watched);
        switch (event->type()) {
        case QEvent::WindowActivate:
            windowDidBecomeKey(observed);
            break;
        case QEvent::WindowDeactivate:
            windowDidResignKey(observed);
            break;
        case QEvent::WindowUnblocked:
            // A window-modal dialog (a sheet) of the window has ended.
            sheetDidEnd(observed);
            break;
        default:
            break;
        }
    }
    return NSDrvTextField::eventFilter(watched, event);
}
