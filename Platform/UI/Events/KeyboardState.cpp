/*
 * Answers which modifier keys are held from two separate sources: the live keyboard, which an
 * override can replace, and flags stored for the current event, which the override does not touch.
 */
#include "UI/Events/KeyboardState.h"

#include <QGuiApplication>

#include "UI/Events/Event.h"

namespace ui {

namespace {

std::optional<std::uint32_t> g_override;
std::uint32_t g_currentEventFlags = 0;

} // namespace

std::uint32_t KeyboardState::currentModifierFlags()
{
    // An override of 0 still counts and reports no keys held.
    if (g_override)
        return *g_override;
    if (!QGuiApplication::instance())
        return 0;
    return Event::modifierFlags(QGuiApplication::queryKeyboardModifiers());
}

std::uint32_t KeyboardState::currentEventModifierFlags() { return g_currentEventFlags; }

void KeyboardState::setCurrentEventModifierFlags(std::uint32_t flags) { g_currentEventFlags = flags; }

void KeyboardState::overrideModifierFlags(std::optional<std::uint32_t> flags) { g_override = flags; }

} // namespace ui
