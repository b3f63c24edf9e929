#pragma once
// Broadcasts messages to its listeners in the order they were added.
#include "Strennic/Core/GMessage.h"

#include <vector>

class GListener;

class GSender {
public:
    GSender() = default;
    virtual ~GSender();
    GSender(const GSender&) = delete;
    GSender& operator=(const GSender&) = delete;

    // Adding a listener twice keeps one registration.
    void AddListener(GListener* listener);
    void RemoveListener(GListener* listener);
    bool HasListener(const GListener* listener) const;
    long GetListenerCount() const { return static_cast<long>(m_listeners.size()); }

    void Broadcast(GMessage& message);
    void Broadcast(long kind, long id, long value, float fvalue, bool flag);

private:
    std::vector<GListener*> m_listeners;
};
