#pragma once
// KVPartOwner: what the transport and a track's fades ask of the mixer that owns
// them. They hold this in place of the whole mixer, so they build and test
// without it and cannot reach into the rest of it.
#include "Mixer/API/MixerAPI.h"

class AudioRenderGate;

class KVPartOwner {
public:
    virtual ~KVPartOwner() = default;

    // The output: the transport starts and stops it and hears when it stops by itself.
    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual void InstallOutputStoppedListener() = 0;

    // Callbacks the render thread runs at a sequence frame, and their withdrawal.
    virtual void ScheduleCallback(KVScheduledCallbackUPP callback, void* context, Float64 time, bool callbeforerender)
        = 0;
    virtual void CancelCallbacks(KVScheduledCallbackUPP callback, void* context) = 0;
    virtual AudioRenderGate* GetRenderGate() const = 0;
};
