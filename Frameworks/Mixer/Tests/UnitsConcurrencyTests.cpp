// The meter rendered on one thread and read on another: neither waits, and no peak is lost.
#include <atomic>
#include <thread>
#include <vector>

#include "Units/AUMeter.h"
#include "UnitsTestHost.h"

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
    host.render(meter, kFrames); // the gain glide from the new kernel's 0 is over
    Float32 ignored;
    AudioUnitGetParameter(meter, 0, kAudioUnitScope_Global, 0, &ignored);

    std::atomic<bool> done { false };
    std::vector<Float32> readings;
    readings.reserve(1 << 20);
    std::thread reader([&] {
        while (!done.load()) {
            Float32 value = 0.0f;
            if (AudioUnitGetParameter(meter, 0, kAudioUnitScope_Global, 0, &value) == noErr
                && readings.size() < readings.capacity())
                readings.push_back(value);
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
    readings.push_back(last);

    Float32 highest = 0.0f;
    for (Float32 value : readings) {
        EXPECT_GE(value, 0.0f);
        EXPECT_LE(value, kBuffers * 0.001f + 1e-6f);
        highest = std::max(highest, value);
    }
    EXPECT_FLOAT_EQ(highest, kBuffers * 0.001f);
}
