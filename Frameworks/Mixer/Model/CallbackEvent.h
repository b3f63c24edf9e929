#pragma once
// KVCallbackEvent: a callback to run before or after the buffer in which its time falls.
#include "API/MixerAPI.h"
#include "Model/ScheduledEvent.h"

class KVCallbackEvent : public KVScheduledEvent {
public:
    KVScheduledCallbackUPP m_callback = nullptr;
    void* m_callbackContext = nullptr;
    bool m_callBeforeRender = true;
};
