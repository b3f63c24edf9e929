#pragma once
// Global parameters that the render thread reads: each value set on global
// element 0 is mirrored into an atomic, so rendering never reads the
// element's table while a control thread writes it.
#include <array>
#include <atomic>

#include "AudioUnitBase/AUBase.h"
#include "AudioUnitBase/AUElement.h"

template <class Base, UInt32 Count> class RealtimeParameters : public Base {
public:
    using Base::Base;

    OSStatus SetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
        AudioUnitParameterValue value, UInt32 bufferOffset) override
    {
        OSStatus status = Base::SetParameter(id, scope, element, value, bufferOffset);
        if (status == noErr && scope == kAudioUnitScope_Global && element == 0 && id < Count)
            m_values[id].store(value, std::memory_order_relaxed);
        return status;
    }

    // A restored state changes the element directly; what was applied of it takes effect.
    OSStatus RestoreState(const foundation::PropertyList& data) override
    {
        OSStatus status = Base::RestoreState(data);
        AUElement* globals = this->Globals();
        for (UInt32 id = 0; id < Count; ++id)
            if (globals->HasParameter(id))
                m_values[id].store(globals->GetParameter(id), std::memory_order_relaxed);
        return status;
    }

    AudioUnitParameterValue RealtimeValue(AudioUnitParameterID id) const
    {
        return m_values[id].load(std::memory_order_relaxed);
    }

protected:
    void SetParameterDefault(AudioUnitParameterID id, AudioUnitParameterValue value)
    {
        this->Globals()->SetParameter(id, value);
        m_values[id].store(value, std::memory_order_relaxed);
    }

private:
    std::array<std::atomic<AudioUnitParameterValue>, Count> m_values {};
};
