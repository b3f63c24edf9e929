/*
 * Keeps one process-wide record of the current script, the one before it and whether switching is
 * disabled. The current script is read from the input method on first use and after that changes
 * only through the calls here, so a later change by the user has to be reported with
 * setCurrentKeyScript. The four verbs also make the input method commit its text and query the
 * field again.
 */
#include "UI/Events/KeyboardScript.h"

#include <optional>
#include <utility>

#include <QGuiApplication>
#include <QInputMethod>
#include <QLocale>

#include "Foundation/ThreadKind.h"

namespace ui {

namespace {

struct ScriptState {
    std::optional<int> current;
    int previous = KeyboardScript::smRoman;
    bool switchingDisabled = false;
};

ScriptState& state()
{
    static ScriptState s;
    return s;
}

int scriptOfInputMethod()
{
    if (!QGuiApplication::instance())
        return KeyboardScript::smRoman;
    switch (QGuiApplication::inputMethod()->locale().script()) {
    case QLocale::JapaneseScript:
    case QLocale::HiraganaScript:
    case QLocale::KatakanaScript:
        return KeyboardScript::smJapanese;
    case QLocale::TraditionalHanScript:
        return KeyboardScript::smTradChinese;
    case QLocale::SimplifiedHanScript:
        return KeyboardScript::smSimpChinese;
    case QLocale::KoreanScript:
    case QLocale::HangulScript:
        return KeyboardScript::smKorean;
    case QLocale::ArabicScript:
        return KeyboardScript::smArabic;
    case QLocale::HebrewScript:
        return KeyboardScript::smHebrew;
    case QLocale::GreekScript:
        return KeyboardScript::smGreek;
    case QLocale::CyrillicScript:
        return KeyboardScript::smCyrillic;
    default:
        return KeyboardScript::smRoman;
    }
}

int& current()
{
    ScriptState& s = state();
    // The first answer is kept, even the Roman default given while there is no application object.
    if (!s.current)
        s.current = scriptOfInputMethod();
    return *s.current;
}

// Text being composed by an input method is committed before the script changes under it.
void inputMethodChanged()
{
    if (QGuiApplication::instance()) {
        QGuiApplication::inputMethod()->commit();
        QGuiApplication::inputMethod()->update(Qt::ImEnabled | Qt::ImHints);
    }
}

} // namespace

int KeyboardScript::getScriptManagerVariable(int selector)
{
    MAIN_THREAD;
    return selector == smKeyScript ? current() : 0;
}

void KeyboardScript::keyScript(int code)
{
    MAIN_THREAD;
    ScriptState& s = state();
    switch (code) {
    case smKeyRoman:
        // Forcing Roman twice must not lose the script to return to: from Japanese (1), two calls
        // leave previous at 1, and smKeySwapScript brings 1 back.
        if (current() != smRoman) {
            s.previous = current();
            current() = smRoman;
        }
        break;
    case smKeyDisableKybdSwitch:
        s.switchingDisabled = true;
        break;
    case smKeyEnableKybds:
        s.switchingDisabled = false;
        break;
    case smKeySwapScript:
        std::swap(current(), s.previous);
        break;
    default:
        // Other negative codes are ignored, and a script code does nothing while switching is
        // disabled; the Roman and swap verbs still work then.
        if (code >= 0 && !s.switchingDisabled && code != current()) {
            s.previous = current();
            current() = code;
        }
        return;
    }
    inputMethodChanged();
}

bool KeyboardScript::isKeyboardSwitchingDisabled()
{
    MAIN_THREAD;
    return state().switchingDisabled;
}

bool KeyboardScript::inputMethodAllowed()
{
    MAIN_THREAD;
    // Disabling alone does not forbid it: with Japanese current, input methods stay allowed.
    return !(state().switchingDisabled && current() == smRoman);
}

void KeyboardScript::setCurrentKeyScript(int script)
{
    MAIN_THREAD;
    // Takes effect even while switching is disabled; setting the same script again keeps the
    // previous one.
    if (script != current()) {
        state().previous = current();
        current() = script;
    }
}

void KeyboardScript::reset()
{
    MAIN_THREAD;
    // Empties the current script, so the next read asks the input method again.
    state() = ScriptState {};
}

} // namespace ui
