/*
 * Exercises the property calls on a gain effect and a two-input mixer opened afresh for each test.
 * Tests set a value through the C interface, then read it back or look into the unit object behind
 * the instance to see its effect on formats, connections, buffers, presets and kernels. A listener
 * that records its calls shows which changes are announced and which are silent. Several cases
 * depend on whether the unit has been initialized, so the place of AudioUnitInitialize in a test
 * matters.
 */
#include <gtest/gtest.h>

#include "AudioUnitBase/AUInputElement.h"
#include "AudioUnitBase/AUOutputElement.h"
#include "AudioUnitBase/Tests/TestUnits.h"

using namespace testunits;

namespace {

// Collects property notifications. Its address is passed as refCon, so it has to stay in place for
// as long as the listener is registered.
struct Notifications {
    struct Call {
        AudioUnitPropertyID id;
        AudioUnitScope scope;
        AudioUnitElement element;
    };
    // Static, because the listener is a plain C function pointer. The object comes back through
    // refCon.
    static void listener(
        void* refCon, AudioUnit, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element)
    {
        static_cast<Notifications*>(refCon)->calls.push_back({ id, scope, element });
    }
    int count(AudioUnitPropertyID id) const
    {
        return int(std::count_if(calls.begin(), calls.end(), [id](const Call& c) { return c.id == id; }));
    }
    std::vector<Call> calls;
};

// Provides both units and one shared record of notifications. As a member, the record outlives the
// closing of the units in TearDown.
class Properties : public ::testing::Test {
protected:
    void SetUp() override
    {
        gain = openUnit(kAudioUnitType_Effect, kGainSubtype);
        sum = openUnit(kAudioUnitType_Mixer, kSumSubtype);
        // A fatal failure in SetUp keeps the test body from running with a null unit.
        ASSERT_TRUE(gain && sum);
    }
    void TearDown() override
    {
        CloseComponent(gain);
        CloseComponent(sum);
    }
    void listen(AudioUnit unit, AudioUnitPropertyID id)
    {
        AudioUnitAddPropertyListener(unit, id, Notifications::listener, &notifications);
    }
    // Reads a format through the public call. The size is set again on each use because the call
    // takes it as both input and output.
    AudioStreamBasicDescription format(AudioUnit unit, AudioUnitScope scope, AudioUnitElement element)
    {
        AudioStreamBasicDescription f {};
        UInt32 size = sizeof(f);
        EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_StreamFormat, scope, element, &f, &size), noErr);
        return f;
    }

    AudioUnit gain = nullptr;
    AudioUnit sum = nullptr;
    Notifications notifications;
};

// Each row gives a request and its full answer. Size and writability are filled in before scope
// and element are judged, so a row can hold an error together with a real size: the maximum frames
// on the input scope answer InvalidScope with size 4.
TEST_F(Properties, InformationChecksScopeAndElementAfterSizing)
{
    struct Case {
        AudioUnitPropertyID id;
        AudioUnitScope scope;
        AudioUnitElement element;
        OSStatus status;
        UInt32 size;
        bool writable;
    };
    // The mixer has two inputs, which makes element 1 valid for a connection and element 3 not.
    // Fast dispatch with element 99 and parameter information with scope 9 succeed, since this
    // query does not judge those arguments for them. The tail time is unsupported yet still
    // reports its size of 8.
    const Case cases[] = {
        { kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, noErr, 4, true },
        { kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Input, 0, kAudioUnitErr_InvalidScope, 4, true },
        { kAudioUnitProperty_MakeConnection, kAudioUnitScope_Input, 1, noErr, sizeof(AudioUnitConnection), true },
        { kAudioUnitProperty_MakeConnection, kAudioUnitScope_Input, 3, kAudioUnitErr_InvalidElement,
            sizeof(AudioUnitConnection), true },
        { kAudioUnitProperty_MakeConnection, kAudioUnitScope_Output, 0, kAudioUnitErr_InvalidScope,
            sizeof(AudioUnitConnection), true },
        { kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, noErr, 40, true },
        { kAudioUnitProperty_StreamFormat, 4, 0, kAudioUnitErr_InvalidScope, 40, false },
        { kAudioUnitProperty_SampleRate, kAudioUnitScope_Input, 1, noErr, 8, true },
        { kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, noErr, sizeof(void*), true },
        { kAudioUnitProperty_ClassInfo, kAudioUnitScope_Input, 0, kAudioUnitErr_InvalidScope, sizeof(void*), true },
        { kAudioUnitProperty_FastDispatch, kAudioUnitScope_Global, 99, noErr, sizeof(void*), false },
        { kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, noErr, sizeof(AURenderCallbackStruct), true },
        { kAudioUnitProperty_SetInputCallback, kAudioUnitScope_Input, 0, kAudioUnitErr_InvalidProperty, 0, false },
        { kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0, noErr, 8, false },
        { kAudioUnitProperty_TailTime, kAudioUnitScope_Global, 0, kAudioUnitErr_InvalidProperty, 8, false },
        { kAudioUnitProperty_SupportedNumChannels, kAudioUnitScope_Global, 0, kAudioUnitErr_InvalidProperty, 0, false },
        { kAudioUnitProperty_LastRenderError, kAudioUnitScope_Global, 1, kAudioUnitErr_InvalidElement, 4, false },
        { kAudioUnitProperty_HostCallbacks, kAudioUnitScope_Global, 0, noErr, sizeof(HostCallbackInfo), true },
        { kAudioUnitProperty_CurrentPreset, kAudioUnitScope_Global, 0, noErr, sizeof(AUPreset), true },
        { kAudioUnitProperty_BusCount, kAudioUnitScope_Input, 0, noErr, 4, false },
        { kAudioUnitProperty_ParameterInfo, 9, 9, noErr, sizeof(AudioUnitParameterInfo), false },
        { kAudioUnitProperty_SetExternalBuffer, kAudioUnitScope_Global, 0, kAudioUnitErr_InvalidProperty, 0, false },
        { kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, kAudioUnitErr_InvalidProperty, 0, false },
        { 12345, kAudioUnitScope_Global, 0, kAudioUnitErr_InvalidProperty, 0, false },
    };
    for (const Case& c : cases) {
        // Neither output starts at a neutral value. A size left unwritten would stay 77, and a
        // writable of 7 reads as true, which fails the rows that expect false.
        UInt32 size = 77;
        Boolean writable = 7;
        EXPECT_EQ(AudioUnitGetPropertyInfo(sum, c.id, c.scope, c.element, &size, &writable), c.status)
            << "property " << c.id << " scope " << c.scope << " element " << c.element;
        EXPECT_EQ(size, c.size) << "property " << c.id;
        EXPECT_EQ(bool(writable), c.writable) << "property " << c.id;
    }
    // Both outputs are optional, so a caller may ask for the status alone.
    EXPECT_EQ(
        AudioUnitGetPropertyInfo(sum, kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0, nullptr, nullptr), noErr);
}

// The listener stays registered throughout, so the single count further down also proves that the
// unchanged and the refused formats were not announced.
TEST_F(Properties, FormatNegotiation)
{
    listen(gain, kAudioUnitProperty_StreamFormat);
    AudioStreamBasicDescription current = format(gain, kAudioUnitScope_Input, 0);
    EXPECT_EQ(current.mFormatFlags, kAudioFormatFlagsNativeFloatPacked | kAudioFormatFlagIsNonInterleaved);
    EXPECT_EQ(current.mBytesPerFrame, 4u);

    // Equal but for fields left 0: accepted, nothing changes, nobody is told.
    AudioStreamBasicDescription same = current;
    // A sample rate of 0 means unspecified and matches whatever the unit has.
    same.mSampleRate = 0;
    EXPECT_EQ(
        AudioUnitSetProperty(gain, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, &same, sizeof(same)),
        noErr);
    EXPECT_TRUE(notifications.calls.empty());

    AudioStreamBasicDescription interleaved = current;
    // Drops the non-interleaved flag and nothing else, so the layout is the reason for the
    // refusal.
    interleaved.mFormatFlags = kAudioFormatFlagsNativeFloatPacked;
    EXPECT_EQ(AudioUnitSetProperty(
                  gain, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, &interleaved, sizeof(interleaved)),
        kAudioUnitErr_FormatNotSupported);
    // One byte less than the 40 of the record. A partial format is an invalid value and is not
    // filled up from the current one.
    EXPECT_EQ(AudioUnitSetProperty(gain, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, &current, 39),
        kAudioUnitErr_InvalidPropertyValue);

    Float64 rate = 48000;
    // Setting the rate is a change of the stream format, so it is the format's listener that gets
    // called, with the output scope.
    EXPECT_EQ(AudioUnitSetProperty(gain, kAudioUnitProperty_SampleRate, kAudioUnitScope_Output, 0, &rate, 8), noErr);
    EXPECT_EQ(format(gain, kAudioUnitScope_Output, 0).mSampleRate, 48000.0);
    ASSERT_EQ(notifications.count(kAudioUnitProperty_StreamFormat), 1);
    EXPECT_EQ(notifications.calls[0].scope, kAudioUnitScope_Output);

    AudioStreamBasicDescription mono = current;
    mono.mChannelsPerFrame = 1;
    // A format given to the global scope also reaches the output element, which is where it is
    // read back.
    EXPECT_EQ(
        AudioUnitSetProperty(gain, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Global, 0, &mono, sizeof(mono)),
        noErr);
    EXPECT_EQ(format(gain, kAudioUnitScope_Output, 0).mChannelsPerFrame, 1u);
}

// Input 1 of the mixer takes its format from the source it is connected to. Changing the rate on
// this side alone would leave the two ends in disagreement.
TEST_F(Properties, AConnectedInputsFormatIsNotWritable)
{
    AudioUnitConnection connection { gain, 0, 1 };
    ASSERT_EQ(AudioUnitSetProperty(
                  sum, kAudioUnitProperty_MakeConnection, kAudioUnitScope_Input, 1, &connection, sizeof(connection)),
        noErr);
    Float64 rate = 22050;
    EXPECT_EQ(AudioUnitSetProperty(sum, kAudioUnitProperty_SampleRate, kAudioUnitScope_Input, 1, &rate, 8),
        kAudioUnitErr_PropertyNotWritable);
    UInt32 size;
    // Starts as true, so the check passes when the call really writes false.
    Boolean writable = true;
    EXPECT_EQ(
        AudioUnitGetPropertyInfo(sum, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 1, &size, &writable),
        noErr);
    EXPECT_FALSE(writable);
}

// Goes through the life of a connection: an accepted source, a refused one, a disconnect and an
// input that does not exist. The count of inputs with a source is checked along the way.
TEST_F(Properties, ConnectionTakesTheSourceFormatOrIsRefused)
{
    listen(sum, kAudioUnitProperty_MakeConnection);
    AudioStreamBasicDescription mono = format(gain, kAudioUnitScope_Output, 0);
    mono.mChannelsPerFrame = 1;
    // A rate and channel count different from the defaults, so finding 96000 on the mixer's input
    // shows that the format came from the source.
    mono.mSampleRate = 96000;
    ASSERT_EQ(
        AudioUnitSetProperty(gain, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &mono, sizeof(mono)),
        noErr);
    AudioUnitConnection connection { gain, 0, 0 };
    ASSERT_EQ(AudioUnitSetProperty(
                  sum, kAudioUnitProperty_MakeConnection, kAudioUnitScope_Input, 0, &connection, sizeof(connection)),
        noErr);
    EXPECT_EQ(format(sum, kAudioUnitScope_Input, 0).mSampleRate, 96000.0);
    EXPECT_EQ(baseOf(sum)->GetNumberOfInputsWithSource(), 1);
    EXPECT_EQ(notifications.count(kAudioUnitProperty_MakeConnection), 1);

    // A version-1 unit's interleaved output is not a format this unit takes.
    AudioUnit interleaved = openUnit(kAudioUnitType_FirstInterface, kInterleavedSubtype);
    AudioUnitConnection refused { interleaved, 0, 1 };
    EXPECT_EQ(AudioUnitSetProperty(
                  sum, kAudioUnitProperty_MakeConnection, kAudioUnitScope_Input, 1, &refused, sizeof(refused)),
        kAudioUnitErr_FormatNotSupported);
    // A refused connection must leave no trace: input 1 stays inactive and the count remains at
    // the one connection made before.
    EXPECT_FALSE(baseOf(sum)->GetInput(1)->IsActive());
    EXPECT_EQ(baseOf(sum)->GetNumberOfInputsWithSource(), 1);
    CloseComponent(interleaved);

    // A null source unit means disconnect. The last field still names the input that is to be
    // freed.
    AudioUnitConnection none { nullptr, 0, 0 };
    ASSERT_EQ(
        AudioUnitSetProperty(sum, kAudioUnitProperty_MakeConnection, kAudioUnitScope_Input, 0, &none, sizeof(none)),
        noErr);
    EXPECT_EQ(baseOf(sum)->GetNumberOfInputsWithSource(), 0);
    // The mixer's inputs are 0 and 1, so 2 is the first index past the end.
    AudioUnitConnection beyond { gain, 0, 2 };
    EXPECT_EQ(
        AudioUnitSetProperty(sum, kAudioUnitProperty_MakeConnection, kAudioUnitScope_Input, 2, &beyond, sizeof(beyond)),
        kAudioUnitErr_InvalidElement);
}

// For this property the element argument carries a selector, and the answer is the function that
// serves it. Callers can then skip the dispatcher.
TEST_F(Properties, FastDispatchHandsOutTheEntriesOfThisInterface)
{
    void (*proc)() = nullptr;
    UInt32 size = sizeof(proc);
    ASSERT_EQ(AudioUnitGetProperty(
                  gain, kAudioUnitProperty_FastDispatch, kAudioUnitScope_Global, kAudioUnitRenderSelect, &proc, &size),
        noErr);
    EXPECT_EQ(proc, reinterpret_cast<void (*)()>(AudioUnitBaseRender));
    // The slice selector belongs to the other interface, so there is no entry to hand out.
    EXPECT_EQ(AudioUnitGetProperty(gain, kAudioUnitProperty_FastDispatch, kAudioUnitScope_Global,
                  kAudioUnitRenderSliceSelect, &proc, &size),
        kAudioUnitErr_InvalidElement);
    EXPECT_EQ(size, 0u);
    // The failed read set the size to 0, and leaving it there would make the next read a parameter
    // error.
    size = sizeof(proc);
    ASSERT_EQ(AudioUnitGetProperty(gain, kAudioUnitProperty_FastDispatch, kAudioUnitScope_Global,
                  kAudioUnitSetParameterSelect, &proc, &size),
        noErr);
    // The pointer must be cast back to its real type before the call. The function takes the
    // instance's storage, not the instance itself, as its first argument.
    ASSERT_EQ(reinterpret_cast<AudioUnitSetParameterProc>(proc)(
                  GetComponentInstanceStorage(gain), kGainParameter, kAudioUnitScope_Global, 0, 0.5f, 0),
        noErr);
    AudioUnitParameterValue value = 0;
    ASSERT_EQ(AudioUnitGetProperty(gain, kAudioUnitProperty_FastDispatch, kAudioUnitScope_Global,
                  kAudioUnitGetParameterSelect, &proc, &size),
        noErr);
    EXPECT_EQ(reinterpret_cast<AudioUnitGetParameterProc>(proc)(
                  GetComponentInstanceStorage(gain), kGainParameter, kAudioUnitScope_Global, 0, &value),
        noErr);
    EXPECT_EQ(value, 0.5f);
}

// Reading the bus count is not passive: it initializes the unit first, because a unit may settle
// its buses there. If that fails, the read fails too.
TEST_F(Properties, BusCountInitializesAndAnswersTheScope)
{
    UInt32 count = 0, size = 4;
    EXPECT_EQ(AudioUnitGetProperty(sum, kAudioUnitProperty_BusCount, kAudioUnitScope_Input, 0, &count, &size), noErr);
    EXPECT_EQ(count, 2u);
    EXPECT_TRUE(baseOf(sum)->IsInitialized());
    EXPECT_EQ(AudioUnitSetProperty(sum, kAudioUnitProperty_BusCount, kAudioUnitScope_Input, 0, &count, 4),
        kAudioUnitErr_PropertyNotWritable);

    AudioUnit failing = openUnit(kAudioUnitType_Effect, kFailingSubtype);
    // The counter is static and other tests may have raised it, so the checks compare with its
    // value at this point.
    int before = FailingUnit::initializeCalls;
    EXPECT_EQ(AudioUnitGetProperty(failing, kAudioUnitProperty_BusCount, kAudioUnitScope_Input, 0, &count, &size),
        kAudioUnitErr_Uninitialized);
    // The failure is remembered. The read and this call together reach the unit's own Initialize
    // once, and this one answers with the general status. After AudioUnitUninitialize the next
    // attempt runs it a second time and returns its own status, -4.
    EXPECT_EQ(AudioUnitInitialize(failing), kAudioUnitErr_FailedInitialization);
    EXPECT_EQ(FailingUnit::initializeCalls, before + 1);
    EXPECT_EQ(AudioUnitUninitialize(failing), noErr);
    EXPECT_EQ(AudioUnitInitialize(failing), -4); // after a cleanup Initialize is asked again
    EXPECT_EQ(FailingUnit::initializeCalls, before + 2);
    CloseComponent(failing);
}

// A second call on an initialized unit answers noErr again. The buffer sizes show when memory is
// allotted: 1024 frames at initialization, then 512 as soon as the maximum is lowered, without
// initializing again.
TEST_F(Properties, InitializeRunsOnce)
{
    EXPECT_EQ(AudioUnitInitialize(gain), noErr);
    EXPECT_EQ(baseOf(gain)->GetOutput(0)->GetBufferList().GetAllocatedFrames(), 1024u);
    EXPECT_EQ(AudioUnitInitialize(gain), noErr);
    UInt32 frames = 512;
    listen(gain, kAudioUnitProperty_MaximumFramesPerSlice);
    ASSERT_EQ(
        AudioUnitSetProperty(gain, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, &frames, 4),
        noErr);
    EXPECT_EQ(baseOf(gain)->GetOutput(0)->GetBufferList().GetAllocatedFrames(), 512u);
    EXPECT_EQ(notifications.count(kAudioUnitProperty_MaximumFramesPerSlice), 1);
}

TEST_F(Properties, ExternalBufferMustBeAlignedAndTheUnitInitialized)
{
    // Static, because the unit keeps using this memory until TearDown closes it, after the test
    // body has returned.
    alignas(16) static UInt8 block[3 * 8192];
    AudioUnitExternalBuffer buffer { block, 8192 };
    // A valid buffer is refused while the unit is not yet initialized. The same buffer is accepted
    // at the end.
    EXPECT_EQ(AudioUnitSetProperty(
                  gain, kAudioUnitProperty_SetExternalBuffer, kAudioUnitScope_Output, 0, &buffer, sizeof(buffer)),
        kAudioUnitErr_Uninitialized);
    ASSERT_EQ(AudioUnitInitialize(gain), noErr);
    // Eight bytes into a block aligned to 16, so the address is a multiple of 8 but not of 16.
    AudioUnitExternalBuffer misaligned { block + 8, 8192 };
    EXPECT_EQ(AudioUnitSetProperty(gain, kAudioUnitProperty_SetExternalBuffer, kAudioUnitScope_Output, 0, &misaligned,
                  sizeof(misaligned)),
        paramErr);
    EXPECT_EQ(AudioUnitSetProperty(
                  gain, kAudioUnitProperty_SetExternalBuffer, kAudioUnitScope_Output, 3, &buffer, sizeof(buffer)),
        kAudioUnitErr_InvalidElement);
    EXPECT_EQ(AudioUnitSetProperty(
                  gain, kAudioUnitProperty_SetExternalBuffer, kAudioUnitScope_Output, 0, &buffer, sizeof(buffer)),
        noErr);
    // The output now works in the caller's block itself, not in a copy of it.
    EXPECT_EQ(baseOf(gain)->GetOutput(0)->GetBufferList().GetMemory(), block);
}

// Covers two records a host can set. The preset name must be kept as the unit's own copy, and the
// host callbacks may be given in part.
TEST_F(Properties, CurrentPresetAndHostCallbacks)
{
    AUPreset preset {};
    UInt32 size = sizeof(preset);
    ASSERT_EQ(
        AudioUnitGetProperty(gain, kAudioUnitProperty_CurrentPreset, kAudioUnitScope_Global, 0, &preset, &size), noErr);
    // A unit on which no preset was set reports number -1 and a placeholder name.
    EXPECT_EQ(preset.presetNumber, -1);
    EXPECT_STREQ(preset.presetName, "Untitled");

    std::string name = "Warm";
    AUPreset factory { 3, name.c_str() };
    ASSERT_EQ(AudioUnitSetProperty(
                  gain, kAudioUnitProperty_CurrentPreset, kAudioUnitScope_Global, 0, &factory, sizeof(factory)),
        noErr);
    // Changes the string whose pointer was passed in. If the unit had kept that pointer, the name
    // read back would no longer be Warm.
    name = "changed by the caller";
    ASSERT_EQ(
        AudioUnitGetProperty(gain, kAudioUnitProperty_CurrentPreset, kAudioUnitScope_Global, 0, &preset, &size), noErr);
    EXPECT_EQ(preset.presetNumber, 3);
    EXPECT_STREQ(preset.presetName, "Warm");
    // A preset without a name is refused even though its number is valid.
    AUPreset unnamed { 4, nullptr };
    EXPECT_EQ(AudioUnitSetProperty(
                  gain, kAudioUnitProperty_CurrentPreset, kAudioUnitScope_Global, 0, &unnamed, sizeof(unnamed)),
        kAudioUnitErr_InvalidPropertyValue);
    EXPECT_EQ(AudioUnitSetProperty(
                  gain, kAudioUnitProperty_CurrentPreset, kAudioUnitScope_Input, 0, &factory, sizeof(factory)),
        kAudioUnitErr_InvalidScope);

    AUBase* unit = baseOf(gain);
    // A factory preset needs a number that is not negative and a name. The refused ones answer
    // false instead of throwing.
    EXPECT_FALSE(unit->SetAFactoryPresetAsCurrent({ -1, "User" }));
    EXPECT_FALSE(unit->SetAFactoryPresetAsCurrent({ 2, nullptr }));
    EXPECT_TRUE(unit->SetAFactoryPresetAsCurrent({ 2, "Factory" }));
    EXPECT_EQ(unit->GetCurrentPreset().presetNumber, 2);
    EXPECT_STREQ(unit->GetCurrentPreset().presetName, "Factory");

    int marker = 0;
    HostCallbackInfo callbacks { &marker, nullptr, nullptr };
    // A shorter value replaces only the start of the record.
    ASSERT_EQ(AudioUnitSetProperty(
                  gain, kAudioUnitProperty_HostCallbacks, kAudioUnitScope_Global, 0, &callbacks, sizeof(void*)),
        noErr);
    EXPECT_EQ(baseOf(gain)->GetHostCallbacks().hostUserData, &marker);
}

// The three group elements hold 2, 5 and 5 parameters. The list comes from one element rather than
// from a union, and on the tie between elements 1 and 2 the earlier one wins.
TEST_F(Properties, ParameterListComesFromTheFullestElement)
{
    AUBase* unit = baseOf(sum);
    unit->SetNumberOfElements(kAudioUnitScope_Group, 3);
    unit->Groups().GetElement(0)->SetParameter(1, 0);
    unit->Groups().GetElement(0)->SetParameter(2, 0);
    // Added with 9 first, so the ascending result shows that the list is sorted by id.
    for (AudioUnitParameterID id : { 9, 3, 4, 5, 6 })
        unit->Groups().GetElement(1)->SetParameter(id, 0);
    for (AudioUnitParameterID id : { 10, 11, 12, 13, 14 })
        unit->Groups().GetElement(2)->SetParameter(id, 0);
    UInt32 size = 0;
    ASSERT_EQ(AudioUnitGetPropertyInfo(sum, kAudioUnitProperty_ParameterList, kAudioUnitScope_Group, 0, &size, nullptr),
        noErr);
    // Five ids of 4 bytes each make 20, which is also the size passed on to the read below.
    ASSERT_EQ(size, 5 * sizeof(AudioUnitParameterID));
    AudioUnitParameterID ids[5];
    ASSERT_EQ(AudioUnitGetProperty(sum, kAudioUnitProperty_ParameterList, kAudioUnitScope_Group, 0, ids, &size), noErr);
    EXPECT_EQ(std::vector<AudioUnitParameterID>(ids, ids + 5), (std::vector<AudioUnitParameterID> { 3, 4, 5, 6, 9 }));
    EXPECT_EQ(AudioUnitGetPropertyInfo(sum, kAudioUnitProperty_ParameterList, 7, 0, &size, nullptr),
        kAudioUnitErr_InvalidScope);
    // The global scope keeps its single element. This call goes to the C++ object directly, so the
    // status arrives as an exception and is not turned into a return value.
    EXPECT_THROW(unit->SetNumberOfElements(kAudioUnitScope_Global, 2), OSStatus);
}

// Any value other than 0 is stored as on and reads back as 1. Kernels are reset on the step from
// off to on, while listeners hear of each successful write.
TEST_F(Properties, BypassIsAnyNonZeroValueAndResetsKernelsWhenSwitchedOn)
{
    ASSERT_EQ(AudioUnitInitialize(gain), noErr);
    // The cast is unchecked and relies on the fixture having opened this unit with kGainSubtype.
    auto* unit = static_cast<GainUnit*>(baseOf(gain));
    listen(gain, kAudioUnitProperty_BypassEffect);
    UInt32 seven = 7, zero = 0, value = 0, size = 4;
    ASSERT_EQ(AudioUnitSetProperty(gain, kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, &seven, 4), noErr);
    ASSERT_EQ(AudioUnitSetProperty(gain, kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, &seven, 4), noErr);
    ASSERT_EQ(
        AudioUnitGetProperty(gain, kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, &value, &size), noErr);
    EXPECT_EQ(value, 1u);
    // Two writes of 7 but one reset, because the second write found the bypass already on.
    EXPECT_EQ(unit->kernel(0)->resets, 1);
    EXPECT_EQ(unit->kernel(1)->resets, 1);
    // The repeated write is announced as well, unlike an unchanged stream format.
    EXPECT_EQ(notifications.count(kAudioUnitProperty_BypassEffect), 2);
    ASSERT_EQ(AudioUnitSetProperty(gain, kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, &zero, 4), noErr);
    EXPECT_FALSE(unit->IsBypassEffect());
    EXPECT_EQ(AudioUnitSetProperty(gain, kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, &seven, 2),
        kAudioUnitErr_InvalidPropertyValue);
    // An effect has this property on the global scope alone, so elsewhere the answer is an invalid
    // property rather than an invalid scope.
    EXPECT_EQ(AudioUnitSetProperty(gain, kAudioUnitProperty_BypassEffect, kAudioUnitScope_Input, 0, &seven, 4),
        kAudioUnitErr_InvalidProperty);
}

// There is one kernel per channel. Going from two channels to one must drop the last kernel and
// leave the first with its state.
TEST_F(Properties, KernelsFollowTheChannelCount)
{
    ASSERT_EQ(AudioUnitInitialize(gain), noErr);
    auto* unit = static_cast<GainUnit*>(baseOf(gain));
    ASSERT_EQ(unit->GetNumberOfKernels(), 2u);
    GainUnit::Kernel* first = unit->kernel(0);
    // A marker in the kernel's state. The address alone would not prove that the kernel survived,
    // since a new one could be placed at the same address.
    first->framesProcessed = 99;
    AudioStreamBasicDescription mono = format(gain, kAudioUnitScope_Output, 0);
    mono.mChannelsPerFrame = 1;
    ASSERT_EQ(
        AudioUnitSetProperty(gain, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &mono, sizeof(mono)),
        noErr);
    ASSERT_EQ(unit->GetNumberOfKernels(), 1u);
    EXPECT_EQ(unit->kernel(0), first);
    EXPECT_EQ(first->framesProcessed, 99u);
}

} // namespace
