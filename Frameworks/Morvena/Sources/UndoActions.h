#pragma once
// Undo and redo as keys of a window of their own, for the windows the program's menu bar is not in:
// the desktop's Undo keys, and Ctrl+Shift+Z beside the desktop's Redo keys, each once (a key held
// twice is ambiguous and does nothing). Main thread only.
#include <functional>

class QWidget;

class UndoActions {
public:
    static void install(QWidget& window, std::function<void()> undo, std::function<void()> redo);
};
