#pragma once
// Base of interface objects that may be pointed at by a WeakRef. The shared
// flag outlives the object, so a weak reference can tell it is gone.
#include <memory>

namespace foundation {

class WeakReferenceable {
public:
    WeakReferenceable()
        : m_alive(std::make_shared<bool>(true))
    {
    }
    WeakReferenceable(const WeakReferenceable&)
        : WeakReferenceable()
    {
    }
    WeakReferenceable& operator=(const WeakReferenceable&) { return *this; }
    virtual ~WeakReferenceable() { *m_alive = false; }

    const std::shared_ptr<bool>& aliveFlag() const noexcept { return m_alive; }

private:
    std::shared_ptr<bool> m_alive;
};

} // namespace foundation
