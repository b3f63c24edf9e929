/*
 * Supplies do-nothing defaults that answer 0, so a subclass overrides just the side it needs,
 * while Render passes each notification to exactly one of the two.
 */
#include "Mixer/Model/RenderHook.h"

OSStatus KVRenderHook::PreRender(UInt32, const AudioTimeStamp&, UInt32, UInt32, const AudioBufferList&) { return 0; }

OSStatus KVRenderHook::PostRender(UInt32, const AudioTimeStamp&, UInt32, UInt32, const AudioBufferList&) { return 0; }

OSStatus KVRenderHook::Render(
    UInt32 actionflags, const AudioTimeStamp& timestamp, UInt32 bus, UInt32 frames, const AudioBufferList& data)
{
    if (actionflags & kAudioUnitRenderAction_PreRender)
        return PreRender(actionflags, timestamp, bus, frames, data);
    return PostRender(actionflags, timestamp, bus, frames, data);
}
