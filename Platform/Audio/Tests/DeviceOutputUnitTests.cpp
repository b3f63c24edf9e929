/*
 * Plays output units through the null audio device and checks what the render callback was asked
 * for and what reached the device. In manual mode a test steps the device with RunCycle, which
 * makes slices and sample times exact; with manual mode off the device's own thread pulls, which
 * the listener and overload tests need. The null device and the choice of default device are
 * shared by the whole process, so the fixture sets them before opening a unit and restores them
 * after closing it. Render callbacks may run on another thread, hence the atomics and the
 * preallocated records.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include "Audio/AudioHardware.h"
#include "Audio/AudioOutputUnit.h"
#include "Audio/AudioUnitCalls.h"
#include "Audio/DeviceOutputUnit.h"
#include "Audio/NullAudioDevice.h"
#include "TestSupport/AllocationCounter.h"
#include "TestSupport/WaitUntil.h"

namespace {

// A test source whose sample at sample time t is a ramp of t, in every channel.
struct RampSource {
    // Written by the rendering thread without a lock, so tests read these two after cycles they
    // ran themselves.
    std::vector<UInt32> slices;
    std::vector<Float64> times;
    std::atomic<int> renders { 0 };
    // Starts true and is only ever cleared, so a single render without the setting stays visible
    // to the end.
    std::atomic<bool> denormalsFlushed { true };

    // A ramp that repeats after 1000 frames: t = 2048 gives 48 / 1000 = 0.048. A sample therefore
    // tells which frame it came from, up to a multiple of 1000.
    static float Value(Float64 t) { return float(std::fmod(t, 1000.0) / 1000.0); }

    static OSStatus Render(void* context, AudioUnitRenderActionFlags*, const AudioTimeStamp* stamp, UInt32,
        UInt32 frames, AudioBufferList* data)
    {
        auto* self = static_cast<RampSource*>(context);
#if defined(__x86_64__)
        // Both bits of the mask must be set on the thread that renders. On other processors the
        // check is compiled out and the flag keeps its initial true.
        if ((_mm_getcsr() & 0x8040) != 0x8040)
            self->denormalsFlushed.store(false);
#endif
        // Recording stops at the reserved capacity, so push_back never reallocates inside a render
        // and the allocation test counts only the unit's own work. Without a reserve beforehand
        // nothing might be recorded at all.
        if (self->slices.size() < self->slices.capacity()) {
            self->slices.push_back(frames);
            self->times.push_back(stamp->mSampleTime);
        }
        // Each buffer carries one channel, so index f is also the frame number.
        for (UInt32 b = 0; b < data->mNumberBuffers; ++b) {
            auto* samples = static_cast<float*>(data->mBuffers[b].mData);
            for (UInt32 f = 0; f < frames; ++f)
                samples[f] = Value(stamp->mSampleTime + f);
        }
        self->renders.fetch_add(1);
        return noErr;
    }
};

// Reads the running state back from the unit at each notice, since the notice itself carries only
// the property's ID.
struct RunningListener {
    std::vector<UInt32> states;
    std::mutex mutex;
    std::atomic<int> calls { 0 };

    static void Changed(void* context, AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope, AudioUnitElement)
    {
        auto* self = static_cast<RunningListener*>(context);
        // Neither 0 nor 1, so a failed read shows up as a wrong entry in the list.
        UInt32 running = 99;
        UInt32 size = sizeof(running);
        AudioUnitGetProperty(unit, id, kAudioUnitScope_Global, 0, &running, &size);
        std::lock_guard lock(self->mutex);
        self->states.push_back(running);
        // Raised after the push and under the lock: whoever sees the count and then takes the lock
        // finds the matching state in the list.
        self->calls.fetch_add(1);
    }
};

class DeviceOutputUnitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The default device is chosen before the unit is opened, so that the unit plays on the
        // null device and not on real hardware.
        AudioHardware::Shared().SetNullDeviceIsDefault(true);
        device().SetManual(true);
        ComponentDescription description { kAudioUnitType_Output, kAudioUnitSubType_DefaultOutput, 0, 0, 0 };
        Component component = FindNextComponent(nullptr, &description);
        ASSERT_NE(component, nullptr);
        ASSERT_EQ(OpenAComponent(component, &m_unit), noErr);
        // Must come before the first render, because Render records no more than the reserved
        // capacity.
        source.slices.reserve(64);
        source.times.reserve(64);
        // The unit is handed the address of source, a fixture member, which stays alive until
        // TearDown has closed the unit.
        AURenderCallbackStruct callback { RampSource::Render, &source };
        ASSERT_EQ(AudioUnitSetProperty(m_unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0,
                      &callback, sizeof(callback)),
            noErr);
    }
    void TearDown() override
    {
        // Null if SetUp stopped before the open. Closing comes first, so the device settings below
        // change with no unit of this test left on it.
        if (m_unit)
            CloseComponent(m_unit);
        device().SetManual(false);
        // The device outlives the test; without these values the next one would inherit this one's
        // period and rate.
        device().SetBufferFrameSize(512);
        device().SetNominalSampleRate(44100.0);
        AudioHardware::Shared().SetNullDeviceIsDefault(false);
    }
    static NullAudioDevice& device() { return AudioHardware::Shared().NullDevice(); }

    AudioUnit m_unit = nullptr;
    RampSource source;
};

} // namespace

TEST_F(DeviceOutputUnitTest, A2048FramePeriodIsPulledInSlicesOfTheMaximum)
{
    ASSERT_TRUE(device().SetBufferFrameSize(2048));
    ASSERT_EQ(AudioUnitInitialize(m_unit), noErr);
    ASSERT_EQ(AudioOutputUnitStart(m_unit), noErr);
    device().RunCycle(1000);
    device().RunCycle(2000);
    ASSERT_EQ(AudioOutputUnitStop(m_unit), noErr);

    // Each 2048-frame period is split into two pulls of 1024. The stamps run on across the cycles:
    // 0 and 1024 in the first, 2048 and 3072 in the second.
    EXPECT_EQ(source.slices, (std::vector<UInt32> { 1024, 1024, 1024, 1024 }));
    EXPECT_EQ(source.times, (std::vector<Float64> { 0, 1024, 2048, 3072 }));
    EXPECT_TRUE(source.denormalsFlushed.load());
    // The device got the source's frames, interleaved, in both channels.
    const std::vector<Float32>& played = device().LastCycle();
    ASSERT_EQ(played.size(), 2048u * 2);
    // LastCycle holds the second period, which begins at sample time 2048. Frame f sits at f * 2
    // and f * 2 + 1; for f = 97 both must be Value(2145) = 0.145.
    for (UInt32 f = 0; f < 2048; f += 97) {
        EXPECT_FLOAT_EQ(played[f * 2], RampSource::Value(2048 + f));
        EXPECT_FLOAT_EQ(played[f * 2 + 1], RampSource::Value(2048 + f));
    }
}

TEST_F(DeviceOutputUnitTest, ConvertsToTheDeviceRateWithoutAllocating)
{
    ASSERT_TRUE(device().SetNominalSampleRate(48000.0));
    ASSERT_EQ(AudioUnitInitialize(m_unit), noErr);
    ASSERT_EQ(AudioOutputUnitStart(m_unit), noErr);
    AudioStreamBasicDescription format {};
    UInt32 size = sizeof(format);
    ASSERT_EQ(AudioUnitGetProperty(m_unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &format, &size),
        noErr);
    EXPECT_EQ(format.mSampleRate, 48000.0);
    // Lets the converter get through its start before counting begins, so the figures cover steady
    // playing only.
    for (int i = 0; i < 8; ++i)
        device().RunCycle(0);
    testsupport::resetRealtimeCounts();
    {
        testsupport::RealtimeThreadScope realtime;
        for (int i = 0; i < 32; ++i)
            device().RunCycle(0);
    }
    EXPECT_EQ(testsupport::realtimeAllocationCount(), 0u);
    AudioOutputUnitStop(m_unit);
    // 40 periods of 512 frames at 48 kHz need about 40 × 512 × 44100 / 48000 input frames.
    EXPECT_NEAR(source.times.back() + source.slices.back(), 40 * 512 * 44100.0 / 48000.0, 1100.0);
}

TEST_F(DeviceOutputUnitTest, RunningListenersHearStartStopAndDeviceLossOffTheIOThread)
{
    RunningListener listener;
    ASSERT_EQ(
        AudioUnitAddPropertyListener(m_unit, kAudioOutputUnitProperty_IsRunning, RunningListener::Changed, &listener),
        noErr);
    ASSERT_EQ(AudioUnitInitialize(m_unit), noErr);
    device().SetManual(false); // the device's own thread plays in real time
    ASSERT_EQ(AudioOutputUnitStart(m_unit), noErr);
    ASSERT_EQ(AudioOutputUnitStart(m_unit), noErr); // a second start changes nothing
    ASSERT_EQ(AudioOutputUnitStop(m_unit), noErr);
    {
        std::lock_guard lock(listener.mutex);
        // Two entries, not three: the second start must send no notice.
        EXPECT_EQ(listener.states, (std::vector<UInt32> { 1, 0 }));
    }

    ASSERT_EQ(AudioOutputUnitStart(m_unit), noErr);
    // Waiting for renders makes sure that the loss below strikes a unit that is really being
    // pulled.
    EXPECT_TRUE(testsupport::waitUntil([&] { return source.renders.load() >= 3; }))
        << "the device's thread pulls the unit";
    device().SimulateLoss();
    // The fourth call is the stop caused by the loss. It arrives in its own time, so the test has
    // to wait for it.
    EXPECT_TRUE(testsupport::waitUntil([&] { return listener.calls.load() >= 4; }));
    // Restores the shared device for later tests. The list must still end in 0, so the return is
    // not expected to start the unit again.
    device().SimulateReturn();
    std::lock_guard lock(listener.mutex);
    EXPECT_EQ(listener.states, (std::vector<UInt32> { 1, 0, 1, 0 }));
}

TEST_F(DeviceOutputUnitTest, ADeviceRateChangeWhilePlayingIsFollowed)
{
    ASSERT_EQ(AudioUnitInitialize(m_unit), noErr);
    ASSERT_EQ(AudioOutputUnitStart(m_unit), noErr);
    device().RunCycle(0);
    Float64 rate = 22050.0;
    // The rate goes in through the public property call, as a program would set it; 8 is the size
    // of a Float64.
    ASSERT_EQ(AudioDeviceSetProperty(device().ID(), nullptr, 0, false, kAudioDevicePropertyNominalSampleRate, 8, &rate),
        noErr);
    UInt32 running = 0;
    UInt32 size = sizeof(running);
    AudioUnitGetProperty(m_unit, kAudioOutputUnitProperty_IsRunning, kAudioUnitScope_Global, 0, &running, &size);
    EXPECT_EQ(running, 1u);
    for (int i = 0; i < 8; ++i) // the new converter reads ahead as it starts
        device().RunCycle(0);
    // Measuring from here leaves out both the cycle at the old rate and the start of the new
    // converter.
    const Float64 before = source.times.back() + source.slices.back();
    for (int i = 0; i < 16; ++i)
        device().RunCycle(0);
    AudioOutputUnitStop(m_unit);
    // At 22.05 kHz each 512-frame period takes twice as many frames of the 44.1 kHz input.
    EXPECT_NEAR(source.times.back() + source.slices.back() - before, 16 * 1024, 1100.0);
}

namespace {
std::atomic<int> overloadReports { 0 };
std::atomic<bool> overloadOnIOThread { false };
// Set by the slow render on the thread that runs it. The listener reads its own thread's copy,
// which stays false when the notice comes from any other thread.
thread_local bool isIOThread = false;

OSStatus HeardOverload(AudioHardwarePropertyID, void*)
{
    overloadReports.fetch_add(1);
    // Combines with the earlier value, so a later report from another thread cannot hide one made
    // on the IO thread.
    overloadOnIOThread.store(overloadOnIOThread.load() || isIOThread);
    return noErr;
}
} // namespace

TEST_F(DeviceOutputUnitTest, AnIOThreadThatFallsBehindIsReportedAsAnOverload)
{
    ASSERT_EQ(AudioHardwareAddPropertyListener(kAudioHardwarePropertyProcessorOverload, HeardOverload, nullptr), noErr);
    // A render that takes three times its period.
    AURenderCallbackStruct slow { [](void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32,
                                      AudioBufferList* data) -> OSStatus {
                                     isIOThread = true;
                                     // A period is 512 / 44100 s, about 11.6 ms, so 35 ms is
                                     // roughly three of them.
                                     std::this_thread::sleep_for(std::chrono::milliseconds(35));
                                     for (UInt32 b = 0; b < data->mNumberBuffers; ++b)
                                         std::memset(data->mBuffers[b].mData, 0, data->mBuffers[b].mDataByteSize);
                                     return noErr;
                                 },
        nullptr };
    // Takes the place of the ramp callback that SetUp installed.
    ASSERT_EQ(AudioUnitSetProperty(
                  m_unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &slow, sizeof(slow)),
        noErr);
    ASSERT_EQ(AudioUnitInitialize(m_unit), noErr);
    device().SetManual(false);
    ASSERT_EQ(AudioOutputUnitStart(m_unit), noErr);
    // The result is not used; if no report came in time, the count check below fails instead.
    testsupport::waitUntil([] { return overloadReports.load() > 0; });
    AudioOutputUnitStop(m_unit);
    // Removed before the checks, so overloads in later tests no longer reach this function.
    AudioHardwareRemovePropertyListener(kAudioHardwarePropertyProcessorOverload, HeardOverload);
    EXPECT_GT(overloadReports.load(), 0);
    EXPECT_FALSE(overloadOnIOThread.load());
}

TEST_F(DeviceOutputUnitTest, InputChannelsAreFittedToTheDevice)
{
    // The device has two channels: a third input channel is dropped, a missing second one is silent.
    for (UInt32 channels : { 1u, 3u }) {
        SCOPED_TRACE(channels);
        // With non-interleaved samples the byte sizes describe one channel: 4 bytes a frame,
        // whether there are one or three channels.
        AudioStreamBasicDescription format { 44100.0, kAudioFormatLinearPCM,
            kAudioFormatFlagsNativeFloatPacked | kAudioFormatFlagIsNonInterleaved, 4, 1, 4, channels, 32, 0 };
        ASSERT_EQ(AudioUnitSetProperty(
                      m_unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, &format, sizeof(format)),
            noErr);
        ASSERT_EQ(AudioUnitInitialize(m_unit), noErr);
        ASSERT_EQ(AudioOutputUnitStart(m_unit), noErr);
        device().RunCycle(0);
        device().RunCycle(0);
        AudioOutputUnitStop(m_unit);
        // Brings the unit back to the uninitialized state, in which the next pass sets its new
        // format.
        AudioUnitUninitialize(m_unit);
        const std::vector<Float32>& played = device().LastCycle();
        // Indexes 20 and 21 are the left and right samples of frame 10. The ramp is the same in
        // all input channels, so with three channels both sides must be equal.
        EXPECT_NE(played[20], 0.0f);
        EXPECT_EQ(played[21], channels == 1 ? 0.0f : played[20]);
    }
}

TEST_F(DeviceOutputUnitTest, OnlyTheDeviceBoundUnitTakesADevice)
{
    AudioDeviceID device = 1;
    EXPECT_EQ(AudioUnitSetProperty(
                  m_unit, kAudioOutputUnitProperty_CurrentDevice, kAudioUnitScope_Output, 0, &device, sizeof(device)),
        kAudioUnitErr_PropertyNotWritable);
    AudioDeviceID current = 0;
    UInt32 size = sizeof(current);
    ASSERT_EQ(AudioUnitGetProperty(
                  m_unit, kAudioOutputUnitProperty_CurrentDevice, kAudioUnitScope_Output, 0, &current, &size),
        noErr);
    EXPECT_EQ(current, 1u) << "the default output device";

    ComponentDescription description { kAudioUnitType_Output, kAudioUnitSubType_HALOutput, 0, 0, 0 };
    AudioUnit bound = nullptr;
    ASSERT_EQ(OpenAComponent(FindNextComponent(nullptr, &description), &bound), noErr);
    AudioDeviceID missing = 4242;
    EXPECT_EQ(AudioUnitSetProperty(
                  bound, kAudioOutputUnitProperty_CurrentDevice, kAudioUnitScope_Output, 0, &missing, sizeof(missing)),
        kAudioHardwareBadDeviceError);
    EXPECT_EQ(AudioUnitSetProperty(
                  bound, kAudioOutputUnitProperty_CurrentDevice, kAudioUnitScope_Output, 0, &device, sizeof(device)),
        noErr);
    size = sizeof(current);
    // Cleared because it still holds 1 from the first unit, which would let a read that wrote
    // nothing pass.
    current = 0;
    ASSERT_EQ(
        AudioUnitGetProperty(bound, kAudioOutputUnitProperty_CurrentDevice, kAudioUnitScope_Output, 0, &current, &size),
        noErr);
    EXPECT_EQ(current, 1u);
    CloseComponent(bound);
}

// Runs without the fixture, so it has to switch the null device on and off and put the rate back
// itself.
TEST(DeviceHardware, DefaultDeviceAndItsProperties)
{
    AudioHardware::Shared().SetNullDeviceIsDefault(true);
    AudioDeviceID device = kAudioDeviceUnknown;
    UInt32 size = sizeof(device);
    ASSERT_EQ(AudioHardwareGetProperty(kAudioHardwarePropertyDefaultOutputDevice, &size, &device), noErr);
    EXPECT_EQ(device, 1u);
    Float64 rate = 96000.0;
    EXPECT_EQ(
        AudioDeviceSetProperty(device, nullptr, 0, false, kAudioDevicePropertyNominalSampleRate, 8, &rate), noErr);
    // Cleared so that 96000 can only come from the device, not from the variable that set it.
    rate = 0;
    size = 8;
    EXPECT_EQ(AudioDeviceGetProperty(device, 0, false, kAudioDevicePropertyNominalSampleRate, &size, &rate), noErr);
    EXPECT_EQ(rate, 96000.0);
    rate = -1.0;
    EXPECT_NE(
        AudioDeviceSetProperty(device, nullptr, 0, false, kAudioDevicePropertyNominalSampleRate, 8, &rate), noErr);
    rate = 44100.0;
    AudioDeviceSetProperty(device, nullptr, 0, false, kAudioDevicePropertyNominalSampleRate, 8, &rate);
    // Starts away from 0, the expected latency, so the read has to write the value.
    UInt32 latency = 99;
    size = sizeof(latency);
    EXPECT_EQ(AudioDeviceGetPropertyInfo(device, 0, false, kAudioDevicePropertyLatency, &size, nullptr), noErr);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(AudioDeviceGetProperty(device, 0, false, kAudioDevicePropertyLatency, &size, &latency), noErr);
    EXPECT_EQ(latency, 0u);
    // The length of the rate list is left open; it only has to be non-empty.
    EXPECT_EQ(
        AudioDeviceGetPropertyInfo(device, 0, false, kAudioDevicePropertyAvailableNominalSampleRates, &size, nullptr),
        noErr);
    EXPECT_GT(size, 0u);
    EXPECT_EQ(AudioDeviceGetProperty(4242, 0, false, kAudioDevicePropertyLatency, &size, &latency),
        kAudioHardwareBadDeviceError);
    AudioHardware::Shared().SetNullDeviceIsDefault(false);
}
