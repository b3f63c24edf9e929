#pragma once
// The keys of the effect editor's outline and the chooser's tables, as the desktop binds them for
// a list: the arrows, Home and End, Return and the delete keys become the list's moves; a key that
// types text (without Ctrl, Alt or the logo key) goes, character by character, to the list's
// type-ahead, even where a menu uses the plain letter as its shortcut; any other key starts the
// next search afresh. Main thread only.
class LoopTypeAhead;
class QEvent;
class QKeyEvent;
class QWidget;

class ListKeyBindings {
public:
    // What a list does for its keys.
    class Moves {
    public:
        virtual ~Moves() = default;
        virtual void moveUp() = 0;
        virtual void moveDown() = 0;
        virtual void moveRight() = 0;
        virtual void moveLeft() = 0;
        virtual void scrollToBeginningOfDocument() = 0;
        virtual void scrollToEndOfDocument() = 0;
        virtual void insertNewline() = 0;
        virtual void deleteForward() { }
    };

    // Answers whether the key was bound to one of the moves (which then ran).
    static bool interpretKeyEvent(const QKeyEvent& event, Moves& moves);
    static bool typesText(const QKeyEvent& event);
    // Each character of the key's text to the type-ahead, as a user action of the window.
    static void feed(LoopTypeAhead& typeAhead, const QKeyEvent& event, QWidget* window);
    // Claims a shortcut event for a key that types text; answers whether it did.
    static bool claimShortcut(QEvent* event);
};
