/*
 * Tests the parts a unit is built from without going through the unit's render call. A recording
 * creator shows the order in which a scope makes and destroys its elements, and a bare element
 * shows how parameters are sorted, saved and restored. The remaining tests pull one input of an
 * initialized gain effect directly, with no source, with a callback, and with a callback that
 * disconnects the input in the middle of the pull.
 */
#include <gtest/gtest.h>

#include "AudioUnitBase/AUInputElement.h"
#include "AudioUnitBase/AUScope.h"
#include "AudioUnitBase/Tests/TestUnits.h"
#include "TestSupport/AllocationCounter.h"

using namespace testunits;

namespace {

// Hands out elements that report back to it. Each element holds a reference to the creator and
// writes to it from its destructor, so the creator must outlive the scope.
struct RecordingCreator : AUElementCreator {
    struct Element : AUElement {
        Element(RecordingCreator& creator, UInt32 index)
            : AUElement(nullptr)
            , m_creator(creator)
            , m_index(index)
        {
        }
        // Recording in the destructor makes the list show the true order of destruction.
        ~Element() override { m_creator.destroyed.push_back(m_index); }
        RecordingCreator& m_creator;
        UInt32 m_index;
    };
    std::unique_ptr<AUElement> CreateElement(AudioUnitScope, AudioUnitElement element) override
    {
        created.push_back(element);
        return std::make_unique<Element>(*this, element);
    }
    std::vector<UInt32> created, destroyed;
};

TEST(Scope, GrowsInAscendingOrderAndShrinksFromTheEnd)
{
    // Declared outside the inner block, so it is still alive when the scope destroys its last
    // element.
    RecordingCreator creator;
    {
        AUScope scope;
        scope.Initialize(&creator, kAudioUnitScope_Input, 0);
        scope.SetNumberOfElements(3);
        EXPECT_EQ(creator.created, (std::vector<UInt32> { 0, 1, 2 }));
        scope.SetNumberOfElements(1);
        // Going from 3 elements to 1 removes index 2 first, then index 1. Element 0 stays.
        EXPECT_EQ(creator.destroyed, (std::vector<UInt32> { 2, 1 }));
        EXPECT_EQ(scope.GetNumberOfElements(), 1u);
        // An index past the end answers null instead of throwing.
        EXPECT_EQ(scope.GetElement(1), nullptr);
        EXPECT_EQ(scope.GetIOElement(0), nullptr); // not a bus
    }
    // Leaving the block destroyed the scope and with it the remaining element 0.
    EXPECT_EQ(creator.destroyed, (std::vector<UInt32> { 2, 1, 0 }));
}

TEST(Element, ParametersAreKeptAndSavedInAscendingOrder)
{
    AUElement element(nullptr);
    std::vector<UInt8> record;
    element.SaveState(record);
    // An element without parameters still writes its count, as four zero bytes.
    EXPECT_EQ(record, (std::vector<UInt8> { 0, 0, 0, 0 }));

    // Set in the order 7, 2, 5, so the sorted results below cannot come from insertion order.
    element.SetParameter(7, 0.5f);
    element.SetParameter(2, 1.0f);
    element.SetParameter(5, -2.0f);
    AudioUnitParameterID ids[3];
    element.GetParameterList(ids);
    EXPECT_EQ(std::vector<AudioUnitParameterID>(ids, ids + 3), (std::vector<AudioUnitParameterID> { 2, 5, 7 }));
    EXPECT_THROW(element.GetParameter(3), OSStatus);

    record.clear();
    element.SaveState(record);
    // A big-endian count of 3, then an id and the bits of a 32-bit float for each parameter: 2
    // with 1.0 (3F800000), 5 with -2.0 (C0000000), 7 with 0.5 (3F000000). That makes 4 + 3 * 8 =
    // 28 bytes.
    const std::vector<UInt8> expected { 0, 0, 0, 3, 0, 0, 0, 2, 0x3F, 0x80, 0, 0, 0, 0, 0, 5, 0xC0, 0, 0, 0, 0, 0, 0, 7,
        0x3F, 0, 0, 0 };
    EXPECT_EQ(record, expected);

    AUElement restored(nullptr);
    // The result points just past the bytes consumed, so a caller can read on from there in a
    // longer record.
    EXPECT_EQ(restored.RestoreState(record.data()), record.data() + record.size());
    EXPECT_EQ(restored.GetParameter(5), -2.0f);
    EXPECT_EQ(restored.GetNumberOfParameters(), 3u);
}

// Opens and initializes a gain effect and keeps a pointer to its first input. The base and input
// pointers belong to the unit and end with it in TearDown.
class InputPull : public ::testing::Test {
protected:
    void SetUp() override
    {
        unit = openUnit(kAudioUnitType_Effect, kGainSubtype);
        ASSERT_NE(unit, nullptr);
        ASSERT_EQ(AudioUnitInitialize(unit), noErr);
        base = baseOf(unit);
        input = base->GetInput(0);
    }
    void TearDown() override { CloseComponent(unit); }

    // Reports success without touching the data, which suits tests about buffers and status rather
    // than samples.
    static OSStatus silentCallback(
        void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32, AudioBufferList*)
    {
        return noErr;
    }

    AudioUnit unit = nullptr;
    AUBase* base = nullptr;
    AUInputElement* input = nullptr;
    AudioUnitRenderActionFlags flags = 0;
    AudioTimeStamp stamp = timeStamp(0);

    // Pulls as the render thread does.
    OSStatus pull(UInt32 frames)
    {
        testsupport::RealtimeThreadScope realtime;
        return input->PullInput(flags, stamp, 0, frames);
    }
};

TEST_F(InputPull, WithoutSourceAnswersNoConnection) { EXPECT_EQ(pull(64), kAudioUnitErr_NoConnection); }

// Setting the callback allocates room for 1024 frames. A pull of 2048 must enlarge that, and with
// 4 bytes per frame each buffer then reports 8192 bytes.
TEST_F(InputPull, CallbackInputGrowsItsBufferForALargerPull)
{
    input->SetInputCallback(silentCallback, nullptr);
    EXPECT_EQ(input->GetBufferList().GetAllocatedFrames(), 1024u);
    EXPECT_EQ(pull(2048), noErr);
    EXPECT_EQ(input->GetBufferList().GetAllocatedFrames(), 2048u);
    EXPECT_EQ(input->GetBufferList().GetBufferList().mBuffers[0].mDataByteSize, 2048u * 4);
}

TEST_F(InputPull, NullCallbackDisconnectsAndFreesTheBuffer)
{
    input->SetInputCallback(silentCallback, nullptr);
    input->SetInputCallback(nullptr, nullptr);
    EXPECT_FALSE(input->IsActive());
    EXPECT_EQ(input->GetBufferList().GetAllocatedBytes(), 0u);
    EXPECT_EQ(pull(64), kAudioUnitErr_NoConnection);
}

// A callback that removes its own input while it is being pulled.
OSStatus disconnectingCallback(
    void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32, AudioBufferList*)
{
    static_cast<AUInputElement*>(refCon)->Disconnect();
    return noErr;
}

// The callback returns noErr, yet the source is gone by then. The input must look at its state
// again after the callback, or the pull would report success for an input that has no source.
TEST_F(InputPull, SourceRemovedDuringThePullAnswersNoConnection)
{
    input->SetInputCallback(disconnectingCallback, input);
    EXPECT_EQ(pull(64), kAudioUnitErr_NoConnection);
}

} // namespace
