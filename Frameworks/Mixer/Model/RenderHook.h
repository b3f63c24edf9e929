#pragma once
// KVRenderHook: the base of everything that wants the render notifications of
// a unit or graph. Hooks run on the render thread and report failures as a
// status, since throwing there would allocate.
#include "Audio/AudioUnitTypes.h"
#include "Audio/CoreAudioTypes.h"

class KVRenderHook {
public:
    virtual ~KVRenderHook() = default;

    virtual OSStatus PreRender(
        UInt32 actionflags, const AudioTimeStamp& timestamp, UInt32 bus, UInt32 frames, const AudioBufferList& data);
    virtual OSStatus PostRender(
        UInt32 actionflags, const AudioTimeStamp& timestamp, UInt32 bus, UInt32 frames, const AudioBufferList& data);
    // PreRender for a notification with the pre-render bit, PostRender for any other.
    virtual OSStatus Render(
        UInt32 actionflags, const AudioTimeStamp& timestamp, UInt32 bus, UInt32 frames, const AudioBufferList& data);
};
