#pragma once
// KVParameterEvent: a timed value, or one end of a ramp. A ramp's start event
// and end event point at each other; a complex ramp's values come from its supplier.
#include "Mixer/API/MixerAPI.h"
#include "Mixer/Model/ScheduledEvent.h"

class KVTimedValueTarget;

class KVParameterEvent : public KVScheduledEvent {
public:
    KVTimedValueTarget* m_parameter = nullptr;
    Float32 m_value = 0.0f;
    KVParameterEvent* m_partner = nullptr;
    KVValueSupplierUPP m_valueSupplier = nullptr;
    void* m_supplierContext = nullptr;
};
