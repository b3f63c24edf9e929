#pragma once
// KVScheduledEvent: one timed event, linked into whichever list of its queue holds it.
#include "Audio/CoreAudioTypes.h"

class KVScheduledEvent {
public:
    virtual ~KVScheduledEvent() = default;

    KVScheduledEvent* m_next = nullptr;
    Float64 m_time = 0.0;
};
