#pragma once
// How the effect editor's outline and the chooser's tables take typed letters: a key that types
// text (without Ctrl, Alt or the logo key) goes, character by character, to the list's type-ahead,
// even where a menu uses the plain letter as its shortcut; any other key starts the next search
// afresh. Main thread only.
class LoopTypeAhead;
class QEvent;
class QKeyEvent;
class QWidget;

class TypeAheadKeys {
public:
    static bool typesText(const QKeyEvent& event);
    // Each character of the key's text to the type-ahead, as a user action of the window.
    static void feed(LoopTypeAhead& typeAhead, const QKeyEvent& event, QWidget* window);
    // Claims a shortcut event for a key that types text; answers whether it did.
    static bool claimShortcut(QEvent* event);
};
