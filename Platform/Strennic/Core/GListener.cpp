/*
 * Keeps the link between listener and sender two-sided when a listener dies.
 */
#include "Strennic/Core/GListener.h"

#include "Strennic/Core/GSender.h"

GListener::~GListener()
{
    // Loops over a copy because RemoveListener erases from m_senders.
    for (GSender* sender : std::vector<GSender*>(m_senders))
        sender->RemoveListener(this);
}

void GListener::Listen(long kind, long id, long value, bool flag)
{
    GMessage message { kind, id, value, flag ? 1.0f : 0.0f, true };
    Listen(message);
}
