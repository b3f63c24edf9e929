#pragma once
// KVCallbackEvent: a callback to run before or after the buffer in which its time falls.
#include "Mixer/API/MixerAPI.h"
#include "Mixer/Model/ScheduledEvent.h"

class KVCallbackEvent : public KVScheduledEvent {
public:
    KVScheduledCallbackUPP m_callback = nullptr;
    void* m_callbackContext = nullptr;
    bool m_callBeforeRender = true;
};
