#pragma once
// An object in a responder chain. Keys a responder does not handle, and actions it does not
// perform, go on to its next responder; a menu item is validated by the first responder in the
// chain that performs its action. Actions are named by their selector text ("selectAll:").
#include <string>
#include <string_view>

#include "Foundation/Object.h"
#include "Foundation/Ref.h"
#include "UI/Events/Event.h"
#include "UI/Events/MenuItem.h"

namespace ui {

class Responder : public foundation::Object {
public:
    // Not owned.
    Responder* nextResponder() const { return m_nextResponder; }
    void setNextResponder(Responder* responder) { m_nextResponder = responder; }

    // Answers whether some responder of the chain handled the key.
    virtual bool keyDown(const Event& event);

    virtual bool respondsToAction(std::string_view action) const;
    // Performs an action this responder responds to; the sender may be null.
    virtual void performAction(std::string_view action, foundation::Object* sender);
    // Asked only of the responder that performs the item's action.
    virtual bool validateMenuItem(const MenuItem& item);
    // The title the item should show now ("Undo Change Author"); empty keeps its own.
    virtual std::string titleForMenuItem(const MenuItem& item) { return {}; }

    // The first responder from this one on that responds to the action; null when none does.
    Responder* targetForAction(std::string_view action);
    // Performs the action on its target; false when the chain has none.
    bool tryToPerform(std::string_view action, foundation::Object* sender);
    // Disabled when the chain has no target for the item's action.
    bool validateInChain(const MenuItem& item);

private:
    Responder* m_nextResponder = nullptr;
};

} // namespace ui
