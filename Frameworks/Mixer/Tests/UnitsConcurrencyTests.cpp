// The meter rendered on one thread and read on another: neither waits, and no peak is lost.
#include <algorithm>
#include <atomic>
#include <thread>

#include "Mixer/Tests/UnitsTestHost.h"
#include "Mixer/Units/AUMeter.h"
#include "Mixer/Units/AURecording.h"

using namespace unitstest;

TEST_F(UnitTest, MeterReadFromAnotherThreadNeverLosesThePeakOfTheLastBuffer)
{
    constexpr int kBuffers = 3000;
    constexpr UInt32 kFrames = 64;
    Source source;
    std::atomic<int> buffer { 0 };
    // Buffer i peaks at (i + 1) / 1000 in its last frame: every reading names the newest buffer it saw.
    source.shape = [&](UInt32, Float64 t) {
        return UInt32(t) % kFrames == kFrames - 1 ? Float32(buffer.load() + 1) * 0.001f : 0.0f;
    };
    AudioUnit meter = host.open(kMeterSubtype);
    host.feed(meter, source);
    host.initialize(meter);
    ASSERT_EQ(host.setParameter(meter, AUMeter::kGainParameter, 1.0f), noErr);
    host.render(meter, kFrames); // a first buffer, read away below
    Float32 ignored;
    AudioUnitGetParameter(meter, 0, kAudioUnitScope_Global, 0, &ignored);

    // Every reading counts, however many the reader makes: a reading takes the peak away, so one
    // left out could be the one that held the last buffer's.
    std::atomic<bool> done { false };
    Float32 highest = 0.0f;
    int outOfRange = 0;
    const auto count = [&](Float32 value) {
        if (value < 0.0f || value > kBuffers * 0.001f + 1e-6f)
            ++outOfRange;
        highest = std::max(highest, value);
    };
    std::thread reader([&] {
        while (!done.load()) {
            Float32 value = 0.0f;
            if (AudioUnitGetParameter(meter, 0, kAudioUnitScope_Global, 0, &value) == noErr)
                count(value);
        }
    });
    for (int i = 0; i < kBuffers; ++i) {
        buffer.store(i);
        ASSERT_EQ(host.render(meter, kFrames, Float64(i) * kFrames).status, noErr);
    }
    done.store(true);
    reader.join();

    // One quiet render hands on a peak that found the reader holding the lock.
    source.shape = [](UInt32, Float64) { return 0.0f; };
    host.render(meter, kFrames);
    Float32 last = 0.0f;
    ASSERT_EQ(AudioUnitGetParameter(meter, 0, kAudioUnitScope_Global, 0, &last), noErr);
    count(last);

    EXPECT_EQ(outOfRange, 0) << "readings below silence or above the loudest buffer";
    EXPECT_FLOAT_EQ(highest, kBuffers * 0.001f);
}

namespace {

// A control thread changing a unit while the render thread renders it.
struct ControlledUnit {
    const char* name;
    OSType subtype;
    void (*control)(AudioUnit unit, int step);
};

void toggleParameter0(AudioUnit unit, int step)
{
    AudioUnitSetParameter(unit, 0, kAudioUnitScope_Global, 0, Float32(step % 2), 0);
}

void movePanner(AudioUnit unit, int step)
{
    AudioUnitSetParameter(unit, AudioUnitParameterID(step % 3), kAudioUnitScope_Global, 0, Float32(step % 7) / 7, 0);
}

void locate(AudioUnit unit, int step)
{
    Float64 frame = step * 64.0;
    AudioUnitSetProperty(unit, kAudioUnitProperty_StartFrame, kAudioUnitScope_Input, 0, &frame, sizeof(frame));
}

void discard(void*, const void*, SInt32) { }

void steerRecording(AudioUnit unit, int step)
{
    AudioUnitSetParameter(unit, 2, kAudioUnitScope_Global, 0, Float32(step % 5) / 5, 0);
    AURecordingDataProcInfo info { step % 2 ? discard : nullptr, nullptr };
    AudioUnitSetProperty(unit, kAudioUnitProperty_RecordingDataProc, kAudioUnitScope_Global, 0, &info, sizeof(info));
    Float64 start = step % 3 ? -1.0 : step * 32.0;
    AudioUnitSetProperty(unit, kAudioUnitProperty_RecordingStartTime, kAudioUnitScope_Global, 0, &start, 8);
}

void switchBypass(AudioUnit unit, int step)
{
    AudioUnitSetParameter(unit, AudioUnitParameterID(step % 2), kAudioUnitScope_Global, 0, Float32(step % 3 == 0), 0);
}

} // namespace

TEST_F(UnitTest, ControlCallsDuringRendersShareOnlyAtomicValues)
{
    const ControlledUnit units[] = {
        { "level", kVolumeLevelSubtype, toggleParameter0 },
        { "muter", kMuterSubtype, toggleParameter0 },
        { "scoper", kScoperSubtype, toggleParameter0 },
        { "panner", kSurroundPannerSubtype, movePanner },
        { "sequence time", kSequenceTimeSubtype, locate },
        { "recording", kRecordingSubtype, steerRecording },
        { "bypass", kBypassThroughSubtype, switchBypass },
    };
    for (const ControlledUnit& controlled : units) {
        SCOPED_TRACE(controlled.name);
        Source source;
        AudioUnit unit = host.open(controlled.subtype);
        host.feed(unit, source);
        if (controlled.subtype == kRecordingSubtype) {
            AudioStreamBasicDescription format {};
            format.mBitsPerChannel = 16;
            format.mBytesPerFrame = 4;
            AudioUnitSetProperty(
                unit, kAudioUnitProperty_RecordingFormat, kAudioUnitScope_Global, 0, &format, sizeof(format));
        }
        host.initialize(unit);
        // The control side's own first edits may allocate; the renders after them must not.
        controlled.control(unit, 0);
        controlled.control(unit, 1);
        std::atomic<bool> done { false };
        std::thread control([&] {
            for (int step = 2; !done.load(); ++step)
                controlled.control(unit, step);
        });
        for (int i = 0; i < 400; ++i)
            ASSERT_EQ(host.render(unit, 64, i * 64.0).status, noErr);
        done.store(true);
        control.join();
    }
}
