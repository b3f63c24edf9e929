#pragma once
// Receives the messages of the senders it is registered with. A listener that
// goes away leaves its senders by itself.
#include "Strennic/Core/GMessage.h"

#include <vector>

class GSender;

class GListener {
public:
    GListener() = default;
    virtual ~GListener();
    GListener(const GListener&) = delete;
    GListener& operator=(const GListener&) = delete;

    virtual void Listen(GMessage& message) = 0;
    // The short form: the flag travels as the float (0.0 or 1.0), and the flag is true.
    void Listen(long kind, long id, long value, bool flag);

private:
    friend class GSender;
    std::vector<GSender*> m_senders;
};
