/*
 * Ties an observer's registration to a movable token: destruction and assignment both go through
 * remove(), which passes the id to the registry if that still exists. A moved-from token holds id
 * 0 and removes nothing.
 */
#include "Foundation/ObserverToken.h"

#include <utility>

namespace foundation {

ObserverToken::ObserverToken(std::weak_ptr<Registry> registry, std::uint64_t id) noexcept
    : m_registry(std::move(registry))
    , m_id(id)
{
}

ObserverToken::ObserverToken(ObserverToken&& other) noexcept
    : m_registry(std::move(other.m_registry))
    , m_id(other.m_id.exchange(0))
    , m_removed(other.m_removed.exchange(false))
{
}

ObserverToken& ObserverToken::operator=(ObserverToken&& other) noexcept
{
    if (this != &other) {
        // The observer held so far goes first; once its id is overwritten, this token could no
        // longer remove it.
        remove();
        m_registry = std::move(other.m_registry);
        m_id.store(other.m_id.exchange(0));
        m_removed.store(other.m_removed.exchange(false));
    }
    return *this;
}

ObserverToken::~ObserverToken() { remove(); }

void ObserverToken::remove() noexcept
{
    m_removed.store(true);
    if (std::uint64_t id = m_id.load())
        if (auto registry = m_registry.lock())
            registry->removeObserver(id);
}

} // namespace foundation
