/*
 * Turns keys pressed in the window into action names and hands them to the window's controller.
 * The hidden shortcuts made in the constructor and performMnemonic both end in sendToController,
 * which performs an action only once the controller's chain has validated it. keyPressEvent tries
 * Space and Return first, then the timeline zoom, and leaves the rest to QMainWindow.
 */
#include "Application/ZTWindow.h"

#include <QAction>
#include <QKeyEvent>

#include "Application/ZTUIController.h"
#include "UI/Documents/WindowController.h"
#include "UI/Events/MenuItemSender.h"

ZTWindow::ZTWindow(QWidget* parent)
    : QMainWindow(parent)
{
    setObjectName("m_window");
    // The names are string literals, so the bare pointers the lambdas below capture outlive this
    // local table.
    const struct {
        QKeySequence key;
        const char* action;
    } items[] = { { QKeySequence(Qt::CTRL | Qt::Key_T), "switchPlaybackSettings:" },
        { QKeySequence(Qt::Key_BracketLeft), "selectPreviousTransientDivision:" },
        { QKeySequence(Qt::Key_BracketRight), "selectNextTransientDivision:" } };
    for (const auto& item : items) {
        auto* action = new QAction(this);
        action->setObjectName(item.action);
        action->setShortcut(item.key);
        action->setShortcutContext(Qt::WindowShortcut);
        const char* name = item.action;
        connect(action, &QAction::triggered, this, [this, name] { sendToController(name); });
        addAction(action);
        m_extraMenuItems.append(action);
    }
}

void ZTWindow::sendToController(const char* action, int tag)
{
    ui::WindowController* controller = ui::WindowController::controllerOfWindow(this);
    if (!controller)
        return;
    const auto sender = foundation::make<ui::MenuItemSender>(ui::MenuItem(action, tag));
    if (controller->validateInChain(sender->item()))
        controller->tryToPerform(action, sender.get());
}

bool ZTWindow::performMnemonic(int key, Qt::KeyboardModifiers modifiers)
{
    if (key == Qt::Key_Space) {
        sendToController("play:");
        // True even when the chain refused the action: the key counts as used either way.
        return true;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // Return goes back to the start; with Shift it plays from there as well.
        sendToController("playheadToBeginning:", (modifiers & Qt::ShiftModifier) ? ZTUIController::kAndPlay : 0);
        return true;
    }
    return false;
}

void ZTWindow::keyPressEvent(QKeyEvent* event)
{
    if (performMnemonic(event->key(), event->modifiers())) {
        event->accept();
        return;
    }
    // Up and Down that no control took zoom the timeline, wherever the focus is.
    const bool arrow = event->key() == Qt::Key_Up || event->key() == Qt::Key_Down;
    // The keypad flag is masked out because Qt sets it on arrow keys on some platforms; an arrow
    // with Shift, Ctrl or Alt falls through to the base class.
    if (arrow && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier)
        if (auto* controller = dynamic_cast<ZTUIController*>(ui::WindowController::controllerOfWindow(this));
            controller && controller->zoomTimelineByKey(event->key() == Qt::Key_Up)) {
            event->accept();
            return;
        }
    QMainWindow::keyPressEvent(event);
}
