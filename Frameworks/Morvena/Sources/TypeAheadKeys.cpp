/*
 * Passes keys that type printable text to a list's type-ahead, and claims them before a menu
 * shortcut can act on them.
 */
#include "Morvena/TypeAheadKeys.h"

#include <QKeyEvent>

#include "UI/ActionBoundary.h"
#include "UI/Event.h"
#include "Verdanel/LoopTypeAhead.h"

bool TypeAheadKeys::typesText(const QKeyEvent& event)
{
    // Shift and the keypad still type text, so they do not count as modifiers here.
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    return modifiers == Qt::NoModifier && !event.text().isEmpty() && event.text().front().isPrint();
}

void TypeAheadKeys::feed(LoopTypeAhead& typeAhead, const QKeyEvent& event, QWidget* window)
{
    const QString text = event.text();
    // One event serves all the characters; Qt's milliseconds become seconds, 1500 giving 1.5.
    foundation::Ref<ui::Event> typed = ui::Event::keyEvent(
        text.toStdU16String(), ui::Event::modifierFlags(event), double(event.timestamp()) / 1000.0);
    ui::ActionBoundary::perform("Type to Select", window, [&] {
        for (const QChar character : text)
            typeAhead.processCharacter(character.unicode(), typed.get());
    });
}

bool TypeAheadKeys::claimShortcut(QEvent* event)
{
    if (event->type() != QEvent::ShortcutOverride || !typesText(*static_cast<QKeyEvent*>(event)))
        return false;
    // Accepting a ShortcutOverride makes Qt deliver the key as an ordinary press.
    event->accept();
    return true;
}
