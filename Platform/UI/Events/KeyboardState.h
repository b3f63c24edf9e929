#pragma once
// The state of the modifier keys: held now (asked of the window system, not taken from an
// event) and as the event being handled reports it (Caps Lock only shows there). Tests may fix
// either.
#include <cstdint>
#include <optional>

namespace ui {

class KeyboardState {
public:
    // Event::k...KeyMask flags of the keys held now.
    static std::uint32_t currentModifierFlags();
    // Flags of the application's current event: the input event being handled, or the last one.
    static std::uint32_t currentEventModifierFlags();
    static void setCurrentEventModifierFlags(std::uint32_t flags);
    // Fixes what currentModifierFlags answers; nullopt asks the window system again.
    static void overrideModifierFlags(std::optional<std::uint32_t> flags);
};

} // namespace ui
