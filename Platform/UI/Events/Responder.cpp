/*
 * Passes keys along the chain by recursion and actions by one search that both performing and
 * validating share. The base class handles nothing itself, so a subclass must answer true from
 * respondsToAction before its performAction or validateMenuItem is reached through the chain.
 */
#include "UI/Events/Responder.h"

namespace ui {

bool Responder::keyDown(const Event& event) { return m_nextResponder && m_nextResponder->keyDown(event); }

bool Responder::respondsToAction(std::string_view) const { return false; }

void Responder::performAction(std::string_view, foundation::Object*) { }

bool Responder::validateMenuItem(const MenuItem&) { return true; }

Responder* Responder::targetForAction(std::string_view action)
{
    // Bounded so that a chain wired into a loop cannot hang the caller.
    Responder* responder = this;
    for (int step = 0; responder && step < 1000; ++step, responder = responder->m_nextResponder)
        if (responder->respondsToAction(action))
            return responder;
    return nullptr;
}

bool Responder::tryToPerform(std::string_view action, foundation::Object* sender)
{
    Responder* target = targetForAction(action);
    if (!target)
        return false;
    // Keeps the target alive while its action runs, even if the action drops other references to
    // it.
    foundation::Ref<Responder> keep(target);
    target->performAction(action, sender);
    return true;
}

bool Responder::validateInChain(const MenuItem& item)
{
    Responder* target = targetForAction(item.action());
    return target && target->validateMenuItem(item);
}

} // namespace ui
