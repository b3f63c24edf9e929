/*
 * Sorts a list's key presses onto two paths: interpretKeyEvent runs a move and answers true, while
 * a key that typesText accepts is claimed from the shortcuts by claimShortcut and handed to the
 * type-ahead by feed; no state is kept between calls.
 */
#include "Morvena/ListKeyBindings.h"

#include <QKeyEvent>

#include "Foundation/ThreadKind.h"
#include "UI/Application/ActionBoundary.h"
#include "UI/Events/Event.h"
#include "Verdanel/LoopTypeAhead.h"

bool ListKeyBindings::interpretKeyEvent(const QKeyEvent& event, Moves& moves)
{
    MAIN_THREAD;
    // Shift and the keypad flag are dropped before the test, so Shift+Up and the keypad's arrows
    // still move, while Ctrl+Up is refused.
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    if (modifiers != Qt::NoModifier)
        return false;
    switch (event.key()) {
    case Qt::Key_Up:
        moves.moveUp();
        return true;
    case Qt::Key_Down:
        moves.moveDown();
        return true;
    case Qt::Key_Right:
        moves.moveRight();
        return true;
    case Qt::Key_Left:
        moves.moveLeft();
        return true;
    case Qt::Key_Home:
        moves.scrollToBeginningOfDocument();
        return true;
    case Qt::Key_End:
        moves.scrollToEndOfDocument();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        moves.insertNewline();
        return true;
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        moves.deleteForward();
        return true;
    default:
        return false;
    }
}

bool ListKeyBindings::typesText(const QKeyEvent& event)
{
    MAIN_THREAD;
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    // The test for emptiness must precede front(); isPrint then refuses control characters, such
    // as the one Return carries.
    return modifiers == Qt::NoModifier && !event.text().isEmpty() && event.text().front().isPrint();
}

void ListKeyBindings::feed(LoopTypeAhead& typeAhead, const QKeyEvent& event, QWidget* window)
{
    MAIN_THREAD;
    const QString text = event.text();
    // Qt counts the timestamp in milliseconds; a stamp of 1500 is passed on as 1.5.
    foundation::Ref<ui::Event> typed = ui::Event::keyEvent(
        text.toStdU16String(), ui::Event::modifierFlags(event), double(event.timestamp()) / 1000.0);
    ui::ActionBoundary::perform("Type to Select", window, [&] {
        for (const QChar character : text)
            typeAhead.processCharacter(character.unicode(), typed.get());
    });
}

bool ListKeyBindings::claimShortcut(QEvent* event)
{
    MAIN_THREAD;
    if (event->type() != QEvent::ShortcutOverride || !typesText(*static_cast<QKeyEvent*>(event)))
        return false;
    // Accepting a ShortcutOverride makes Qt deliver the key as an ordinary key press instead of
    // firing the shortcut.
    event->accept();
    return true;
}
