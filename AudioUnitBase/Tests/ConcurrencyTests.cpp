/*
 * Renders a gain effect on one thread while the test's own thread adds and removes a render
 * observer and a property listener 300 times. The render thread pulls input from a constant source
 * and now and then asks for too many frames, so both the normal and the error path meet lists that
 * are changing. The control thread ends the loop through an atomic flag and joins before it reads
 * the failure count or closes the unit.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "AudioUnitBase/Tests/TestUnits.h"
#include "TestSupport/AllocationCounter.h"

using namespace testunits;

namespace {

// Input source for the effect: writes a constant 0.5 to each buffer it is handed, so a render
// never lacks a connection.
OSStatus fill(void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames, AudioBufferList* data)
{
    for (UInt32 b = 0; b < data->mNumberBuffers; ++b)
        std::fill_n(static_cast<Float32*>(data->mBuffers[b].mData), frames, 0.5f);
    return noErr;
}

// Runs on the render thread while another thread owns the counter. Relaxed order is enough, since
// no other data is published through the count.
OSStatus observe(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32, AudioBufferList*)
{
    static_cast<std::atomic<int>*>(refCon)->fetch_add(1, std::memory_order_relaxed);
    return noErr;
}

void listen(void*, AudioUnit, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement) { }

// Observers and listeners come and go on a control thread while another thread renders.
TEST(UnitConcurrency, ObserversChangeWhileTheUnitRenders)
{
    AudioUnit gain = openUnit(kAudioUnitType_Effect, kGainSubtype);
    ASSERT_EQ(AudioUnitInitialize(gain), noErr);
    AURenderCallbackStruct callback { fill, nullptr };
    ASSERT_EQ(AudioUnitSetProperty(
                  gain, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &callback, sizeof(callback)),
        noErr);
    std::atomic<bool> done { false };
    std::atomic<int> observed { 0 };
    std::atomic<int> failures { 0 };
    std::thread render([&] {
        testsupport::RealtimeThreadScope realtime;
        StereoBuffers buffers(256);
        AudioTimeStamp stamp = timeStamp(0);
        while (!done.load()) {
            AudioUnitRenderActionFlags flags = 0;
            // Asking for more than the maximum makes the render error path (and its listeners) run too.
            UInt32 frames = UInt32(stamp.mSampleTime) % 7 == 0 ? 2048 : 256;
            // Sample times 0, 7, 14 and so on ask for 2048 frames, the rest for 256. A refusal for
            // too many frames is therefore an accepted answer, and any other error counts as a
            // failure.
            OSStatus status = AudioUnitRender(gain, &flags, &stamp, 0, frames, buffers.list());
            if (status != noErr && status != kAudioUnitErr_TooManyFramesToProcess)
                ++failures;
            stamp.mSampleTime += 1;
        }
    });
    for (int i = 0; i < 300; ++i) {
        AudioUnitAddRenderNotify(gain, observe, &observed);
        AudioUnitAddPropertyListener(gain, kAudioUnitProperty_LastRenderError, listen, nullptr);
        OSStatus error;
        UInt32 size = sizeof(error);
        AudioUnitGetProperty(gain, kAudioUnitProperty_LastRenderError, kAudioUnitScope_Global, 0, &error, &size);
        AudioUnitRemovePropertyListener(gain, kAudioUnitProperty_LastRenderError, listen);
        // Removal passes the same procedure and refCon as the registration did, so each round
        // takes away the observer it added.
        AudioUnitRemoveRenderNotify(gain, observe, &observed);
    }
    done = true;
    // The join must come before the close and before the locals go out of scope, because the
    // render thread uses the unit and the counters by reference.
    render.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(CloseComponent(gain), noErr);
}

} // namespace
