/*
 * Builds the events that views receive and translates Qt's modifiers and keys into the codes those
 * events carry. Each factory fills only the fields of its kind, so the others keep their defaults,
 * such as a zero location on a key event. The translators are separate static calls: the factories
 * expect flags and characters that are already translated.
 */
#include "UI/Events/Event.h"

#include <QGuiApplication>
#include <QKeyEvent>

namespace ui {

using foundation::Ref;

Ref<Event> Event::mouseEvent(Type type, Point location, std::uint32_t modifierFlags, int clickCount, double timestamp)
{
    Ref<Event> event(new Event(type));
    event->m_location = location;
    event->m_modifierFlags = modifierFlags;
    event->m_clickCount = clickCount;
    event->m_timestamp = timestamp;
    return event;
}

Ref<Event> Event::keyEvent(std::u16string characters, std::uint32_t modifierFlags, double timestamp, bool isRepeat)
{
    Ref<Event> event(new Event(Type::KeyDown));
    event->m_characters = std::move(characters);
    event->m_modifierFlags = modifierFlags;
    event->m_timestamp = timestamp;
    event->m_isRepeat = isRepeat;
    return event;
}

Ref<Event> Event::scrollWheelEvent(Point location, float deltaY, std::uint32_t modifierFlags, double timestamp)
{
    Ref<Event> event(new Event(Type::ScrollWheel));
    event->m_location = location;
    event->m_deltaY = deltaY;
    event->m_modifierFlags = modifierFlags;
    event->m_timestamp = timestamp;
    return event;
}

// Ctrl becomes the command flag and Meta the control flag. Caps Lock is not among Qt's modifiers,
// so this overload cannot report it.
std::uint32_t Event::modifierFlags(Qt::KeyboardModifiers modifiers)
{
    std::uint32_t flags = 0;
    if (modifiers & Qt::ShiftModifier)
        flags |= kShiftKeyMask;
    if (modifiers & Qt::ControlModifier)
        flags |= kCommandKeyMask;
    if (modifiers & Qt::MetaModifier)
        flags |= kControlKeyMask;
    if (modifiers & Qt::AltModifier)
        flags |= kAlternateKeyMask;
    return flags;
}

std::uint32_t Event::modifierFlags(const QInputEvent& event)
{
    // X11 reports the Lock state only in the native modifiers of key events; mouse events carry
    // the state the last key event showed. Other window systems tell nothing.
    static bool capsLockSeen = false;
    constexpr quint32 kX11LockMask = 0x2;
    // Only key events refresh the remembered state, and the cast below is valid only for them. Key
    // events must therefore pass through here before a mouse event can show Caps Lock.
    if (event.type() == QEvent::KeyPress || event.type() == QEvent::KeyRelease) {
        if (QGuiApplication::platformName() == QLatin1String("xcb"))
            capsLockSeen = (static_cast<const QKeyEvent&>(event).nativeModifiers() & kX11LockMask) != 0;
    }
    std::uint32_t flags = modifierFlags(event.modifiers());
    if (capsLockSeen)
        flags |= kAlphaShiftKeyMask;
    return flags;
}

std::u16string Event::characters(const QKeyEvent& event)
{
    // Named keys are matched before any text is used, which keeps Return (0x0D) and the keypad's
    // Enter (0x03) apart.
    switch (event.key()) {
    case Qt::Key_Up:
        return { kUpArrowFunctionKey };
    case Qt::Key_Down:
        return { kDownArrowFunctionKey };
    case Qt::Key_Left:
        return { kLeftArrowFunctionKey };
    case Qt::Key_Right:
        return { kRightArrowFunctionKey };
    // The key labelled Backspace deletes backwards, as the delete character does.
    case Qt::Key_Backspace:
        return { kDeleteCharacter };
    case Qt::Key_Delete:
        return { kDeleteFunctionKey };
    case Qt::Key_Home:
        return { kHomeFunctionKey };
    case Qt::Key_End:
        return { kEndFunctionKey };
    case Qt::Key_PageUp:
        return { kPageUpFunctionKey };
    case Qt::Key_PageDown:
        return { kPageDownFunctionKey };
    case Qt::Key_Return:
        return { kCarriageReturnCharacter };
    case Qt::Key_Enter:
        return { kEnterCharacter };
    case Qt::Key_Escape:
        return { kEscapeCharacter };
    case Qt::Key_Tab:
        return { kTabCharacter };
    default:
        break;
    }
    // F5 gives 0xF704 + 4 = 0xF708; F35, the last, gives 0xF726, still below the delete key's
    // 0xF728.
    if (event.key() >= Qt::Key_F1 && event.key() <= Qt::Key_F35)
        return { static_cast<char16_t>(kF1FunctionKey + (event.key() - Qt::Key_F1)) };
    // Empty for keys that type nothing, such as Shift alone; firstCharacter then answers 0.
    return event.text().toStdU16String();
}

} // namespace ui
