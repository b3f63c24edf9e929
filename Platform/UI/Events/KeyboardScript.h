#pragma once
// The keyboard script: which writing system the keyboard types in (Roman, Japanese, Cyrillic
// ...), with the verbs that force and restore it. On this desktop a non-Roman script comes from
// an input method or a keyboard layout of another script; while switching is disabled with the
// Roman script forced, text fields that ask (inputMethodAllowed) take keys without an input
// method, so they receive plain Roman characters. Main thread only.
namespace ui {

class KeyboardScript {
public:
    // Script codes.
    static constexpr int smRoman = 0;
    static constexpr int smJapanese = 1;
    static constexpr int smTradChinese = 2;
    static constexpr int smKorean = 3;
    static constexpr int smArabic = 4;
    static constexpr int smHebrew = 5;
    static constexpr int smGreek = 6;
    static constexpr int smCyrillic = 7;
    static constexpr int smSimpChinese = 25;
    // The selector of the current keyboard script.
    static constexpr int smKeyScript = 22;
    // Verbs of keyScript.
    static constexpr int smKeyRoman = -17;
    static constexpr int smKeyDisableKybdSwitch = -12;
    static constexpr int smKeyEnableKybds = -7;
    static constexpr int smKeySwapScript = -3;

    // smKeyScript answers the current keyboard script; other selectors answer 0.
    static int getScriptManagerVariable(int selector);
    // A verb, or a script code to switch to.
    static void keyScript(int code);
    static bool isKeyboardSwitchingDisabled();
    // Whether a field may use an input method now: not while the Roman script is forced.
    static bool inputMethodAllowed();

    // The script the user's keyboard is set to (read from the input method's language at first
    // use); tests and the input-method glue set it.
    static void setCurrentKeyScript(int script);
    // Back to the state at start: the input method's script, switching enabled.
    static void reset();
};

} // namespace ui
