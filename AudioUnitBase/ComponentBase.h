#pragma once
// Root of every component class: the open instance it serves.
#include "Audio/Components.h"

class ComponentBase {
public:
    explicit ComponentBase(ComponentInstance instance)
        : m_componentInstance(instance)
    {
    }
    virtual ~ComponentBase() = default;
    ComponentBase(const ComponentBase&) = delete;
    ComponentBase& operator=(const ComponentBase&) = delete;

    virtual SInt32 Version() { return 1; }
    virtual void PostConstructor() { }

    ComponentInstance GetComponentInstance() const { return m_componentInstance; }

    // Version, can-do and close; every other selector answers badComponentSelector.
    static ComponentResult ComponentEntryDispatch(ComponentParameters* params, ComponentBase* This);

    // Turns a failure raised inside a component into the status its caller receives.
    static ComponentResult StatusOfCurrentException() noexcept;

private:
    ComponentInstance m_componentInstance;
};
