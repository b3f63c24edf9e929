// The wrapper from inside: its process-wide parameter lock, the check of the
// unit pointer handed to views, a unit without a registry, and the base-class
// revision it is built on. This program carries its own copy of the wrapper.
#include "AudioUnitBase/AUOutputElement.h"
#include "AudioUnitBase/ComponentEntryPoint.h"
#include "VORNv2/CVORNPlugin.h"
#include "VORNv2/VORNExports.h"

#include "TestSupport/AudioUnitHost.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace {

constexpr ComponentDescription kNoiseGate { kAudioUnitType_Effect, 179, CVORNPlugin::kManufacturer, 0, 0 };

// Each test that uses this fixture starts with the components registered and ends with them
// removed. WrapperRevision does without it, as it registers the one unit it needs.
class WrapperInside : public testing::Test {
protected:
    void SetUp() override { VORNEnter(); }
    void TearDown() override { VORNExit(); }
};

CVORNPlugin* PluginOf(AudioUnit unit)
{
    // The storage is taken as a ComponentBase first and only then cast down, so that any offset
    // between the base and the derived class is applied.
    return static_cast<CVORNPlugin*>(static_cast<ComponentBase*>(GetComponentInstanceStorage(unit)));
}

// A unit that hands out whatever pointer it is told for the wrapper's own property.
class Impostor : public AUEffectBase {
public:
    using AUEffectBase::AUEffectBase;
    // Static, so a test can change the answer without reaching the instance. It is shared by all
    // open Impostor units and only borrowed, never freed here.
    static inline void* s_answer = nullptr;
    OSStatus GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, UInt32& size,
        Boolean& writable) override
    {
        if (id != CVORNPlugin::kVORNProperty_Plugin)
            return AUEffectBase::GetPropertyInfo(id, scope, element, size, writable);
        size = sizeof(void*);
        writable = false;
        return noErr;
    }
    OSStatus GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void* data) override
    {
        if (id != CVORNPlugin::kVORNProperty_Plugin)
            return AUEffectBase::GetProperty(id, scope, element, data);
        // Copies the pointer itself into the caller's buffer, not what it points to; this matches
        // the size reported by GetPropertyInfo.
        std::memcpy(data, &s_answer, sizeof s_answer);
        return noErr;
    }
};

// Declares its own ReallocateBuffers, which the revision never calls.
class Reallocating : public AUEffectBase {
public:
    using AUEffectBase::AUEffectBase;
    static inline int s_calls = 0;
    void ReallocateBuffers() { ++s_calls; }
};

// Answers its own tail time, and refuses the property should it ever be asked for it.
class Tailing : public CVORNPlugin {
public:
    using CVORNPlugin::CVORNPlugin;
    Float64 GetTailTime() override { return 1.5; }
    OSStatus GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void* data) override
    {
        // If the property were ever fetched through GetProperty, the caller would get -1 instead
        // of the noErr that the tail time test expects.
        return id == kAudioUnitProperty_TailTime ? -1 : CVORNPlugin::GetProperty(id, scope, element, data);
    }
};

// The test units share one manufacturer and differ by subtype. The caller keeps the returned
// component and must unregister it, since VORNExit is not what registered it.
template <class Unit> Component RegisterTestUnit(OSType subtype)
{
    ComponentDescription description { kAudioUnitType_Effect, subtype, FourCharCode("tEst"), 0, 0 };
    return RegisterComponent(
        &description, &ComponentEntryPoint<Unit>::Dispatch, registerComponentLocal, "test", nullptr);
}

} // namespace

TEST_F(WrapperInside, AParameterChangeThatMeetsTheLockBusyIsRefused)
{
    testsupport::AudioUnitHost host(kNoiseGate);
    ASSERT_EQ(host.Initialize(), noErr);
    // Two promises fix the order: held tells the test thread that the lock is taken, and release
    // tells the other thread to let it go. No timing is involved.
    std::promise<void> held, release;
    std::thread other([&] {
        ASSERT_TRUE(CVORNPlugin::s_setParameterValueMutex.lockWithoutBlocking());
        held.set_value();
        release.get_future().wait();
        CVORNPlugin::s_setParameterValueMutex.unlock();
    });
    held.get_future().wait();
    EXPECT_EQ(host.SetParameter(1, 10.0f), CVORNPlugin::kErrBusy);
    // 80 is the gate's default position for parameter 1, so the refused 10 left no trace.
    EXPECT_EQ(host.GetParameter(1), 80.0f) << "the refused change was not made";
    release.set_value();
    // The join guarantees that the unlock has happened before the next change is tried.
    other.join();
    EXPECT_EQ(host.SetParameter(1, 10.0f), noErr);
    EXPECT_EQ(host.GetParameter(1), 10.0f);

    // A change the base refuses by throwing leaves the lock free for the next one.
    EXPECT_NE(AudioUnitSetParameter(host.unit(), 1, kAudioUnitScope_Group, 0, 5.0f, 0), noErr);
    // Had the throw left the lock held, this change would come back as kErrBusy.
    EXPECT_EQ(host.SetParameter(1, 20.0f), noErr);
}

TEST_F(WrapperInside, OnlyALivingWrapperUnitIsTakenFromTheViewProperty)
{
    auto gate = std::make_unique<testsupport::AudioUnitHost>(kNoiseGate);
    CVORNPlugin* plugin = CVORNPlugin::FromAudioUnit(gate->unit());
    ASSERT_NE(plugin, nullptr);
    // Compares two routes to the same object: the property that a view would use and the
    // component's instance storage.
    EXPECT_EQ(plugin, PluginOf(gate->unit()));
    EXPECT_EQ(plugin->GetEffectID(), 179u) << "the effect ID is the component's subtype";

    Component impostor = RegisterTestUnit<Impostor>(FourCharCode("impo"));
    const ComponentDescription impostorDescription { kAudioUnitType_Effect, FourCharCode("impo"), FourCharCode("tEst"),
        0, 0 };
    testsupport::AudioUnitHost other(impostorDescription);
    ASSERT_NE(other.unit(), nullptr);
    // A valid address that belongs to no wrapper, so a test for null alone would not turn it away.
    int stranger = 0;
    Impostor::s_answer = &stranger;
    EXPECT_EQ(CVORNPlugin::FromAudioUnit(other.unit()), nullptr) << "no wrapper unit at all";
    Impostor::s_answer = plugin;
    EXPECT_EQ(CVORNPlugin::FromAudioUnit(other.unit()), plugin) << "a living one, whoever hands it out";
    // Closing the gate destroys the wrapper, yet s_answer still holds its old address. The next
    // call has to refuse a pointer that is neither null nor of a living unit.
    gate.reset();
    EXPECT_EQ(CVORNPlugin::FromAudioUnit(other.unit()), nullptr) << "one that was closed";
    EXPECT_EQ(CVORNPlugin::FromAudioUnit(nullptr), nullptr);
    UnregisterComponent(impostor);
}

TEST_F(WrapperInside, AUnitOpenedWithoutARegistryHasNoEffect)
{
    // Looked up while the registry still exists, which proves that the description is a registered
    // one before VORNExit removes it.
    Component stale = FindNextComponent(nullptr, &kNoiseGate);
    ASSERT_NE(stale, nullptr);
    VORNExit();
    // Registered again by hand, as a stale description would still open it.
    Component again = RegisterComponent(&kNoiseGate, &CVORNPlugin::Dispatch, registerComponentLocal, "stale", nullptr);
    ComponentInstance unit = nullptr;
    ASSERT_EQ(OpenAComponent(again, &unit), noErr);
    // Opening succeeds without an effect; the failure shows at initialisation. Saving the state
    // and setting a format below are refused as well, each with its own code.
    EXPECT_EQ(AudioUnitInitialize(unit), memFullErr);
    foundation::PropertyList* state = nullptr;
    UInt32 size = sizeof state;
    EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, &size), -1);
    const AudioStreamBasicDescription mono = testsupport::AudioUnitHost::Format(1, 44100.0);
    EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, &mono, sizeof mono),
        kAudioUnitErr_InvalidPropertyValue);
    CloseComponent(unit);
    // The hand-made registration uses the gate's own description, so it has to go before VORNEnter
    // registers that description again.
    UnregisterComponent(again);
    // Brings back the state that SetUp left, so TearDown finds a registry to remove.
    VORNEnter();
}

TEST(WrapperRevision, BuffersAreAllocatedAlikeWhateverASubclassDeclares)
{
    Component component = RegisterTestUnit<Reallocating>(FourCharCode("real"));
    const ComponentDescription description { kAudioUnitType_Effect, FourCharCode("real"), FourCharCode("tEst"), 0, 0 };
    testsupport::AudioUnitHost host(description);
    // The limit is set once before Initialize and raised once after it. The output buffer must
    // follow to 4096 frames while the subclass's counter stays at 0.
    ASSERT_EQ(host.SetMaxFrames(2048), noErr);
    ASSERT_EQ(host.Initialize(), noErr);
    ASSERT_EQ(host.SetMaxFrames(4096), noErr);
    EXPECT_EQ(Reallocating::s_calls, 0);
    // Goes through ComponentBase as PluginOf does, but stops at AUBase, since this unit is no
    // CVORNPlugin.
    auto* unit = static_cast<AUBase*>(static_cast<ComponentBase*>(GetComponentInstanceStorage(host.unit())));
    EXPECT_EQ(unit->GetOutput(0)->GetBufferList().GetAllocatedFrames(), 4096u);
    UnregisterComponent(component);
}

TEST_F(WrapperInside, TheTailTimePropertyAlwaysComesFromTheTailTime)
{
    // The gate registered by VORNEnter has this same description. Opening by the returned
    // component, not by a search, makes sure that the Tailing unit is the one opened.
    Component component
        = RegisterComponent(&kNoiseGate, &ComponentEntryPoint<Tailing>::Dispatch, registerComponentLocal, "t", nullptr);
    ComponentInstance unit = nullptr;
    ASSERT_EQ(OpenAComponent(component, &unit), noErr);
    // Starts at a value other than 1.5, so the check below fails if nothing is written.
    Float64 tail = 0.0;
    UInt32 size = sizeof tail;
    EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_TailTime, kAudioUnitScope_Global, 0, &tail, &size), noErr);
    EXPECT_EQ(tail, 1.5);
    CloseComponent(unit);
    UnregisterComponent(component);
}
