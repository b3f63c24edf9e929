/*
 * Gives selections their neutral defaults, an empty selection with nothing to deselect, and passes
 * the "clear:" action on to clear.
 */
#include "Verdanel/Recording/Timeline/Selection/BasicLoopSelection.h"

BasicLoopSelection::BasicLoopSelection(LoopModel* model, std::uint8_t selectionType)
    : m_selectionType(selectionType)
    , m_model(model)
{
}

void BasicLoopSelection::deselectAll() { }

void BasicLoopSelection::clear(foundation::Object*) { }

bool BasicLoopSelection::isEmpty() const { return true; }

// Has to name the same actions as performAction, which silently drops others.
bool BasicLoopSelection::respondsToAction(std::string_view action) const { return action == "clear:"; }

void BasicLoopSelection::performAction(std::string_view action, foundation::Object* sender)
{
    if (action == "clear:")
        clear(sender);
}
