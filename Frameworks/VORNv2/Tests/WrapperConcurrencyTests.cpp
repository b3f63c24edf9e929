// A wrapped effect renders on one thread while another moves its parameters,
// converts values through its private properties and saves its state, as the
// engine's render thread and its control side do.
#include "VORNv2/VORNExports.h"

#include "Foundation/PropertyList.h"
#include "TestSupport/AudioUnitHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

// The test thread makes 2000 rounds of calls while the render thread loops until done is set, so
// the two overlap for the whole run.
TEST(WrapperConcurrency, ParametersMoveAndStateIsSavedWhileTheEffectRenders)
{
    VORNEnter();
    {
        testsupport::AudioUnitHost host({ kAudioUnitType_Effect, 179, FourCharCode("ZRBK"), 0, 0 });
        ASSERT_EQ(host.SetFormat(2, 44100.0), noErr);
        ASSERT_EQ(host.Initialize(), noErr);
        host.SetInput({ std::vector<float>(1 << 20, 0.3f), std::vector<float>(1 << 20, -0.2f) });
        std::atomic<bool> done { false };
        std::atomic<int> blocks { 0 };
        std::thread render([&] {
            testsupport::AudioUnitHost::Signal output;
            while (!done.load())
                if (host.Render(256, output) == noErr)
                    blocks.fetch_add(1);
        });
        AudioUnit unit = host.unit();
        for (int step = 0; step < 2000; ++step) {
            // The ids cycle through 1 to 10. Since 10 divides 40, each id meets four positions: id
            // 1 gets 0, 10, 20 and 30.
            const AudioUnitParameterID id = 1 + step % 10;
            AudioUnitSetParameter(unit, id, kAudioUnitScope_Global, 0, float(step % 40), 0);
            Float32 value = float(step % 30);
            UInt32 size = sizeof value;
            AudioUnitGetProperty(unit, 45680, kAudioUnitScope_Global, id, &value, &size);
            // True on 20 of the 2000 rounds, at steps 0, 100 and so on up to 1900.
            if (step % 100 == 0) {
                foundation::PropertyList* state = nullptr;
                size = sizeof state;
                ASSERT_EQ(
                    AudioUnitGetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, &size),
                    noErr);
                // The caller owns the list it was given, so it is freed at the end of the round,
                // after the restore has read it.
                std::unique_ptr<foundation::PropertyList> owned(state);
                const foundation::PropertyList* restored = owned.get();
                EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &restored,
                              sizeof restored),
                    noErr);
            }
        }
        // Let the render side take the last changes before it stops.
        const int seen = blocks.load();
        // The block under way when seen was read may have begun before the last change; the second
        // one counted after it cannot have.
        while (blocks.load() < seen + 2)
            std::this_thread::yield();
        done.store(true);
        render.join();
        EXPECT_EQ(host.RenderAllocations(), 0u);
    }
    // The inner scope has closed the host by now, so no unit is open when the components go.
    VORNExit();
}
