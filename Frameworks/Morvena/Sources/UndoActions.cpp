/*
 * Gives a window two actions of its own whose shortcuts call the undo and redo handlers passed in.
 */
#include "Morvena/UndoActions.h"

#include "Foundation/ThreadKind.h"

#include <QAction>
#include <QKeySequence>
#include <QWidget>

void UndoActions::install(QWidget& window, std::function<void()> undo, std::function<void()> redo)
{
    MAIN_THREAD;
    auto* undoing = new QAction(QStringLiteral("Undo"), &window);
    undoing->setShortcuts(QKeySequence::Undo);
    window.addAction(undoing);
    QObject::connect(undoing, &QAction::triggered, &window, [undo = std::move(undo)] { undo(); });
    auto* redoing = new QAction(QStringLiteral("Redo"), &window);
    QList<QKeySequence> redoKeys = QKeySequence::keyBindings(QKeySequence::Redo);
    // With desktop keys of Ctrl+Y alone the list becomes Ctrl+Shift+Z, Ctrl+Y; when Ctrl+Shift+Z
    // is already among them it stays as it is.
    if (const QKeySequence shiftZ(Qt::CTRL | Qt::SHIFT | Qt::Key_Z); !redoKeys.contains(shiftZ))
        redoKeys.prepend(shiftZ);
    redoing->setShortcuts(redoKeys);
    window.addAction(redoing);
    QObject::connect(redoing, &QAction::triggered, &window, [redo = std::move(redo)] { redo(); });
}
