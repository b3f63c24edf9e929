/*
 * Checks how parameter changes reach listeners, from a set call to the callback. A small component
 * holds the values, and a recorder collects what its callback is told, under a lock because
 * delivery may come from another thread. The fixture tests go through the public listener calls
 * and wait for delivery. The queue test instead drives the listener by hand with times it chooses,
 * so it needs neither a component nor any waiting.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "Audio/AUListenerBase.h"
#include "Audio/AudioUnitCalls.h"
#include "Audio/AudioUnitParameters.h"
#include "TestSupport/AllocationCounter.h"
#include "TestSupport/WaitUntil.h"

namespace {

// A component that stores parameters by ID.
ComponentResult parameterStore(ComponentParameters* params, void* storage)
{
    // Storage is set by the open call, so values is used only by the selectors that come after it.
    auto* values = static_cast<std::map<AudioUnitParameterID, Float32>*>(storage);
    switch (params->what) {
    case kComponentOpenSelect:
        SetComponentInstanceStorage(ComponentArguments<ComponentOpenArgs>(params)->instance,
            new std::map<AudioUnitParameterID, Float32> { { 0, 0.0f }, { 1, 0.0f } });
        return noErr;
    case kComponentCloseSelect:
        delete values;
        return noErr;
    case kAudioUnitSetParameterSelect: {
        auto* args = ComponentArguments<AudioUnitSetParameterArgs>(params);
        // A lookup that never inserts keeps unknown IDs out: only 0 and 1 exist, so setting 9 is
        // refused.
        auto it = values->find(args->inID);
        if (it == values->end())
            return kAudioUnitErr_InvalidParameter;
        it->second = args->inValue;
        return noErr;
    }
    case kAudioUnitGetParameterSelect: {
        auto* args = ComponentArguments<AudioUnitGetParameterArgs>(params);
        *args->outValue = values->at(args->inID);
        return noErr;
    }
    default:
        return badComponentSelector;
    }
}

// The mutex guards both vectors, which grow together: entry i of objects belongs to entry i of
// values.
struct Heard {
    std::mutex mutex;
    std::vector<std::pair<AudioUnitParameterID, Float32>> values;
    std::vector<void*> objects;

    static void proc(void* userData, void* object, const AudioUnitParameter* parameter, Float32 value)
    {
        auto* self = static_cast<Heard*>(userData);
        std::lock_guard lock(self->mutex);
        self->values.emplace_back(parameter->mParameterID, value);
        self->objects.push_back(object);
    }
    // Waits until n values arrived.
    std::vector<std::pair<AudioUnitParameterID, Float32>> waitFor(std::size_t n)
    {
        // The lock is taken anew for each check, so the callback can get in between. n is a
        // minimum; the copy returned may hold more.
        EXPECT_TRUE(testsupport::waitUntil([&] {
            std::lock_guard lock(mutex);
            return values.size() >= n;
        }));
        std::lock_guard lock(mutex);
        return values;
    }
};

class ParameterListeners : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The static registers the component once per process, while each test opens an instance
        // with values of its own.
        static Component component = [] {
            ComponentDescription description { FourCharCode("aufx"), FourCharCode("pstr"), FourCharCode("plTs"), 0, 0 };
            return RegisterComponent(&description, parameterStore, registerComponentGlobal, nullptr, nullptr);
        }();
        unit = OpenComponent(component);
        ASSERT_NE(unit, nullptr);
    }
    void TearDown() override { CloseComponent(unit); }

    AudioUnit unit = nullptr;
};

TEST_F(ParameterListeners, SetOnARealtimeThreadIsHeardElsewhereWithoutAllocating)
{
    Heard heard;
    AUParameterListenerRef listener = nullptr;
    ASSERT_EQ(AUListenerCreate(Heard::proc, &heard, nullptr, nullptr, 0.0f, &listener), noErr);
    AudioUnitParameter gain { unit, 0, kAudioUnitScope_Global, 0 };
    int object = 0;
    ASSERT_EQ(AUListenerAddParameter(listener, &object, &gain), noErr);

    // Cleared before the thread starts, so that the count read after the join covers this one set
    // call.
    testsupport::resetRealtimeCounts();
    std::thread render([&] {
        testsupport::RealtimeThreadScope realtime;
        EXPECT_EQ(AUParameterSet(nullptr, nullptr, &gain, 0.5f, 0), noErr);
    });
    render.join();
    EXPECT_EQ(testsupport::realtimeAllocationCount(), 0u);

    auto values = heard.waitFor(1);
    EXPECT_EQ(values[0], std::make_pair(AudioUnitParameterID(0), 0.5f));
    // The address given when the parameter was added comes back to the callback; what it points to
    // plays no part.
    EXPECT_EQ(heard.objects[0], &object);
    Float32 stored = 0;
    AudioUnitGetParameter(unit, 0, kAudioUnitScope_Global, 0, &stored);
    EXPECT_EQ(stored, 0.5f);
    EXPECT_EQ(AUListenerDispose(listener), noErr);
    EXPECT_EQ(AUListenerDispose(nullptr), paramErr);
}

TEST_F(ParameterListeners, SenderIsNotToldAndOnlyListenedParametersAreHeard)
{
    Heard sender, other;
    AUParameterListenerRef senderListener = nullptr, otherListener = nullptr;
    ASSERT_EQ(AUListenerCreate(Heard::proc, &sender, nullptr, nullptr, 0.0f, &senderListener), noErr);
    ASSERT_EQ(AUListenerCreate(Heard::proc, &other, nullptr, nullptr, 0.0f, &otherListener), noErr);
    AudioUnitParameter first { unit, 0, kAudioUnitScope_Global, 0 };
    AudioUnitParameter second { unit, 1, kAudioUnitScope_Global, 0 };
    AUListenerAddParameter(senderListener, nullptr, &first);
    AUListenerAddParameter(otherListener, nullptr, &first);

    // Passing a listener as the sender leaves it out of the notification, so 2.0 goes to the other
    // one alone.
    ASSERT_EQ(AUParameterSet(senderListener, nullptr, &first, 2.0f, 0), noErr);
    ASSERT_EQ(AUParameterSet(nullptr, nullptr, &second, 3.0f, 0), noErr); // nobody listens
    AudioUnitParameter missing { unit, 9, kAudioUnitScope_Global, 0 };
    EXPECT_EQ(AUParameterSet(nullptr, nullptr, &missing, 1.0f, 0), kAudioUnitErr_InvalidParameter);
    // Added only after 3.0 was set, so that set went unheard. The notify call carries no value,
    // yet 3.0 is expected, so it has to come from the unit.
    AUListenerAddParameter(otherListener, nullptr, &second);
    ASSERT_EQ(AUParameterListenerNotify(nullptr, nullptr, &second), noErr);

    auto values = other.waitFor(2);
    EXPECT_EQ(values, (std::vector<std::pair<AudioUnitParameterID, Float32>> { { 0, 2.0f }, { 1, 3.0f } }));
    AUListenerRemoveParameter(otherListener, nullptr, &first);
    ASSERT_EQ(AUParameterSet(nullptr, nullptr, &first, 4.0f, 0), noErr);
    // Had the sender been told of its own change, 2.0 would stand ahead of 4.0 here. This wait
    // also gives the change to 4.0 time to go out before the other listener's count is checked.
    auto senderValues = sender.waitFor(1);
    EXPECT_EQ(senderValues, (std::vector<std::pair<AudioUnitParameterID, Float32>> { { 0, 4.0f } }));
    AUListenerDispose(senderListener);
    AUListenerDispose(otherListener);
    EXPECT_EQ(other.values.size(), 2u);
}

TEST(ListenerQueue, DeliversTheLatestValueOfEachParameterOncePerInterval)
{
    Heard heard;
    // The interval is 0.1 seconds, measured against the times passed to deliver.
    AUListenerBase listener(Heard::proc, &heard, 0.1f);
    AudioUnitParameter first { nullptr, 0, kAudioUnitScope_Global, 0 };
    AudioUnitParameter second { nullptr, 1, kAudioUnitScope_Global, 0 };
    // Three posts of 1, 2 and 3 for one parameter collapse into a single call with 3.
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(listener.post({ nullptr, first, Float32(i) }));
    ASSERT_TRUE(listener.post({ nullptr, second, 7.0f }));
    auto start = std::chrono::steady_clock::now();
    listener.deliver(start);
    EXPECT_EQ(heard.values, (std::vector<std::pair<AudioUnitParameterID, Float32>> { { 0, 3.0f }, { 1, 7.0f } }));

    listener.post({ nullptr, first, 4.0f });
    // 50 ms is inside the 100 ms interval, so 4.0 stays pending; at 101 ms it is delivered.
    listener.deliver(start + std::chrono::milliseconds(50));
    EXPECT_EQ(heard.values.size(), 2u);
    listener.deliver(start + std::chrono::milliseconds(101));
    ASSERT_EQ(heard.values.size(), 3u);
    EXPECT_EQ(heard.values.back().second, 4.0f);

    // A full queue drops what does not fit instead of waiting.
    int accepted = 0;
    // The queue was emptied by the last delivery, so the posts accepted equal its whole capacity.
    // The limit of 100000 ends the loop should the queue never refuse.
    while (listener.post({ nullptr, first, 0.0f }) && accepted < 100000)
        ++accepted;
    EXPECT_EQ(accepted, 1024);
}

} // namespace
