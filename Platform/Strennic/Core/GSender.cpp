/*
 * Keeps registrations symmetric: the sender lists the listener and the listener lists the sender,
 * so whichever dies first can clear the other's entry. Broadcasting walks a snapshot of the list
 * and checks each entry against the live one.
 */
#include "Strennic/Core/GSender.h"

#include "Strennic/Core/GListener.h"

#include <algorithm>

GSender::~GSender()
{
    // RemoveListener shrinks m_listeners, hence the copy.
    for (GListener* listener : std::vector<GListener*>(m_listeners))
        RemoveListener(listener);
}

void GSender::AddListener(GListener* listener)
{
    if (!listener || HasListener(listener))
        return;
    // Both lists change together; a one-sided entry would leave a dangling pointer after either
    // destructor.
    m_listeners.push_back(listener);
    listener->m_senders.push_back(this);
}

void GSender::RemoveListener(GListener* listener)
{
    auto it = std::find(m_listeners.begin(), m_listeners.end(), listener);
    if (it == m_listeners.end())
        return;
    m_listeners.erase(it);
    std::erase(listener->m_senders, this);
}

bool GSender::HasListener(const GListener* listener) const
{
    // Compares addresses only, so Broadcast can ask about a listener already destroyed.
    return std::find(m_listeners.begin(), m_listeners.end(), listener) != m_listeners.end();
}

void GSender::Broadcast(GMessage& message)
{
    // A listener may register or leave while it hears the message; those still registered hear it.
    for (GListener* listener : std::vector<GListener*>(m_listeners))
        if (HasListener(listener))
            listener->Listen(message);
}

void GSender::Broadcast(long kind, long id, long value, float fvalue, bool flag)
{
    GMessage message { kind, id, value, fvalue, flag };
    Broadcast(message);
}
