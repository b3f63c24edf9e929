#pragma once
// One input event as the views see it: mouse presses, drags and releases, keys and wheel
// turns, with the location in the receiving view's coordinates, the modifier keys held and
// the platform's character codes for function keys. Events are shared objects, so a replayed
// event can be told from a new one by identity.
#include <cstdint>
#include <string>

#include <Qt>

#include "Foundation/Object.h"
#include "Foundation/Ref.h"
#include "UI/Drawing/Geometry.h"

class QKeyEvent;
class QInputEvent;

namespace ui {

class Event : public foundation::Object {
public:
    enum class Type { LeftMouseDown, LeftMouseUp, LeftMouseDragged, MouseMoved, KeyDown, ScrollWheel };

    // Modifier flags.
    static constexpr std::uint32_t kAlphaShiftKeyMask = 0x10000;
    static constexpr std::uint32_t kShiftKeyMask = 0x20000;
    static constexpr std::uint32_t kControlKeyMask = 0x40000;
    static constexpr std::uint32_t kAlternateKeyMask = 0x80000;
    // Held with the Ctrl key: the key that carries the shortcuts on this desktop.
    static constexpr std::uint32_t kCommandKeyMask = 0x100000;

    // Character codes of keys that type no text.
    static constexpr char16_t kUpArrowFunctionKey = 0xF700;
    static constexpr char16_t kDownArrowFunctionKey = 0xF701;
    static constexpr char16_t kLeftArrowFunctionKey = 0xF702;
    static constexpr char16_t kRightArrowFunctionKey = 0xF703;
    static constexpr char16_t kF1FunctionKey = 0xF704;
    static constexpr char16_t kDeleteFunctionKey = 0xF728;
    static constexpr char16_t kHomeFunctionKey = 0xF729;
    static constexpr char16_t kEndFunctionKey = 0xF72B;
    static constexpr char16_t kPageUpFunctionKey = 0xF72C;
    static constexpr char16_t kPageDownFunctionKey = 0xF72D;
    static constexpr char16_t kBackspaceCharacter = 0x08;
    static constexpr char16_t kTabCharacter = 0x09;
    static constexpr char16_t kCarriageReturnCharacter = 0x0D;
    static constexpr char16_t kEnterCharacter = 0x03;
    static constexpr char16_t kEscapeCharacter = 0x1B;
    static constexpr char16_t kDeleteCharacter = 0x7F;

    static foundation::Ref<Event> mouseEvent(
        Type type, Point location, std::uint32_t modifierFlags = 0, int clickCount = 1, double timestamp = 0.0);
    static foundation::Ref<Event> keyEvent(
        std::u16string characters, std::uint32_t modifierFlags = 0, double timestamp = 0.0, bool isRepeat = false);
    static foundation::Ref<Event> scrollWheelEvent(
        Point location, float deltaY, std::uint32_t modifierFlags = 0, double timestamp = 0.0);

    // The flags of a Qt event, Caps Lock included where the window system reports it.
    static std::uint32_t modifierFlags(const QInputEvent& event);
    static std::uint32_t modifierFlags(Qt::KeyboardModifiers modifiers);
    // The characters a key event stands for, function keys as the codes above.
    static std::u16string characters(const QKeyEvent& event);

    Type type() const { return m_type; }
    bool isMouseUp() const { return m_type == Type::LeftMouseUp; }
    Point locationInView() const { return m_location; }
    std::uint32_t modifierFlags() const { return m_modifierFlags; }
    bool hasModifier(std::uint32_t mask) const { return (m_modifierFlags & mask) != 0; }
    int clickCount() const { return m_clickCount; }
    const std::u16string& characters() const { return m_characters; }
    // 0 for an event without characters.
    char16_t firstCharacter() const { return m_characters.empty() ? char16_t(0) : m_characters.front(); }
    bool isRepeat() const { return m_isRepeat; }
    // Wheel notches, positive when the wheel turns away from the user.
    float deltaY() const { return m_deltaY; }
    // Seconds.
    double timestamp() const { return m_timestamp; }

private:
    explicit Event(Type type)
        : m_type(type)
    {
    }

    Type m_type;
    Point m_location;
    std::uint32_t m_modifierFlags = 0;
    int m_clickCount = 0;
    std::u16string m_characters;
    bool m_isRepeat = false;
    float m_deltaY = 0.0f;
    double m_timestamp = 0.0;
};

} // namespace ui
