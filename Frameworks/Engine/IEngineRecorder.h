#pragma once
// Records what passes one point of the mixer (a track or the master) and hands
// the bytes to the client's data procedure.
#include "Audio/CoreAudioTypes.h"
#include "Zeltrix/CSharedObject.h"
#include "Zeltrix/CSharedObjectRef.h"

namespace loop {

// Receives recorded bytes on the render thread: context, data, byte count (the
// recording unit's data procedure).
using EngineRecordingDataProc = void (*)(void* context, const void* data, SInt32 byteCount);

class IEngineRecorder : public zeltrix::CSharedObject {
public:
    ~IEngineRecorder() override = default;

    virtual void startRecordingNow() = 0;
    virtual void stopRecordingNow() = 0;
    virtual void scheduleRecordingStart(double beat) = 0;
    virtual void scheduleRecordingStop(double beat) = 0;
    virtual void setRecordingGaindB(float gaindB) = 0;
};

using IEngineRecorderRef = zeltrix::CSharedObjectRef<IEngineRecorder>;

} // namespace loop
