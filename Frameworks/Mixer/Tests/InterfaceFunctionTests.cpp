// The interface functions of chains, modules, parameters, processors and
// formats: their argument tests in order, their statuses and their outputs.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/AudioUnitCalls.h"
#include "AudioUnitBase/AUEffectBase.h"
#include "AudioUnitBase/ComponentEntryPoint.h"
#include "Foundation/PropertyList.h"
#include "Mixer/API/MixerAPI.h"
#include "Mixer/Model/Module.h"
#include "Mixer/Units/BuiltInUnits.h"

namespace {

// Describes built-in units of the mixer type only, which is enough for the volume unit used here.
ComponentDescription BuiltIn(OSType subtype)
{
    return { kAudioUnitType_Mixer, subtype, kBuiltInUnitManufacturer, 0, 0 };
}

// An effect registered with a name, as plug-ins are.
class NamedEffect : public AUEffectBase {
public:
    explicit NamedEffect(ComponentInstance instance)
        : AUEffectBase(instance)
    {
    }
};

// Shared by the registration and the tests, so both refer to the same component.
const ComponentDescription kNamedEffect { kAudioUnitType_Effect, FourCharCode("nmFx"), FourCharCode("ifTs"), 0, 0 };

void RegisterUnitsWithNamedEffect()
{
    // SetUp calls this for every test, and the static keeps the registration to once per process.
    static const bool registered = [] {
        RegisterBuiltInUnits();
        ComponentEntryPoint<NamedEffect>::Register(kNamedEffect.componentType, kNamedEffect.componentSubType,
            kNamedEffect.componentManufacturer, "Named Effect");
        return true;
    }();
    (void)registered;
}

// A preprocessor whose chain holds two volume units; the chain's modules are installed in its graph.
class InterfaceTest : public ::testing::Test {
protected:
    // Builds the objects from the outside in: the processor, its chain, then the two modules. A
    // failed assertion ends SetUp before a later step can use a null handle.
    void SetUp() override
    {
        RegisterUnitsWithNamedEffect();
        ASSERT_EQ(KVPreprocessorCreate(&processor), 0);
        ASSERT_EQ(KVPreprocessorGetInserts(processor, &chain), 0);
        const ComponentDescription volume = BuiltIn(kVolumeLevelSubtype);
        ASSERT_EQ(KVModuleCreateFromAudioUnit(&volume, &first), 0);
        ASSERT_EQ(KVModuleCreateFromAudioUnit(&volume, &second), 0);
        ASSERT_EQ(KVModuleChainAddModule(chain, first), 0);
        ASSERT_EQ(KVModuleChainAddModule(chain, second), 0);
        // Belongs to first, so it stays valid only as long as that module does.
        ASSERT_EQ(KVModuleGetIndexedParameter(first, 0, &level), 0);
    }
    // Only the processor is destroyed. Modules still in its chain are not destroyed separately,
    // but a test that takes one out has to destroy it itself.
    void TearDown() override { EXPECT_EQ(KVPreprocessorDestroy(processor), 0); }

    // Reads the chain through its interface functions, so comparing the result checks the count
    // and the order together.
    std::vector<KVModule*> Modules()
    {
        UInt32 count = 0;
        EXPECT_EQ(KVModuleChainCountModules(chain, &count), 0);
        // The entries start as null, so an index that fails to answer shows up in the comparison.
        std::vector<KVModule*> modules(count);
        for (UInt32 i = 0; i < count; ++i)
            EXPECT_EQ(KVModuleChainGetIndexedModule(chain, i, &modules[i]), 0);
        return modules;
    }

    // Mono float through the chain: frames samples of value, starting at time.
    std::vector<Float32> Run(Float64 time, UInt32 frames, Float32 value)
    {
        AudioStreamBasicDescription mono {};
        EXPECT_EQ(KVStreamFormatBuildDescription(1, 44100, kKVSamplesAreFloat, false, true, 32, &mono), 0);
        // Formats are set on the first run only. Later runs in the same test continue with the
        // processor as it is, including values posted in between.
        if (!formatsSet) {
            EXPECT_EQ(KVPreprocessorSetInputFormat(processor, &mono), 0);
            EXPECT_EQ(KVPreprocessorSetOutputFormat(processor, &mono), 0);
            formatsSet = true;
        }
        std::vector<Float32> source(frames, value);
        std::vector<Float32> output(frames);
        // Sizes are in bytes, 4 for each mono float: 256 frames make 1024. The source length is
        // passed by value and the destination length by address, so one variable can serve both.
        UInt32 capacity = frames * 4;
        EXPECT_EQ(KVPreprocessorProcess(processor, time, source.data(), capacity, output.data(), &capacity), 0);
        return output;
    }

public:
    // The argument cases reach the handles from outside the fixture.
    KVPreprocessor* processor = nullptr;
    // Obtained from the processor, not created by the test, and not destroyed by it.
    KVModuleChain* chain = nullptr;
    KVModule* first = nullptr;
    KVModule* second = nullptr;
    KVParameter* level = nullptr;
    // Lives in the fixture object, which gtest creates anew for each test, so it starts as false
    // every time.
    bool formatsSet = false;
};

// One call with a bad or unusual argument and the status it must give. The function takes the
// fixture as a parameter because the table is built before SetUp has made any handles.
struct ArgumentCase {
    const char* call;
    std::function<OSStatus(InterfaceTest&)> run;
    OSStatus status;
};

// Every row runs as its own test with its own SetUp and TearDown, so no row can affect another.
class ArgumentTests : public InterfaceTest, public ::testing::WithParamInterface<ArgumentCase> { };

TEST_P(ArgumentTests, AnswerTheirStatus)
{
    const ArgumentCase& c = GetParam();
    // The call's text is printed on failure, because the row's index alone says little.
    EXPECT_EQ(c.run(*this), c.status) << c.call;
}

// Out pointers that must stay untouched by a failed test carry this mark.
Boolean gBoolean;
// Passed by address as the destination length. Those rows have a null buffer, so the call is
// refused before any processing.
UInt32 gCount;
// Serves as levels and as audio buffer. A length of 4 bytes in the rows covers one of its two
// floats.
Float32 gLevels[2];

// Each row expects one of three answers: paramErr for a bad argument, -1 for something that is
// absent, and noErr where null is allowed, as when destroying nothing or asking for no range
// values.
const ArgumentCase kArgumentCases[] = {
    { "ChainCountModules(count NULL)", [](auto& t) { return KVModuleChainCountModules(t.chain, nullptr); }, paramErr },
    { "ChainGetIndexedModule(module NULL)", [](auto& t) { return KVModuleChainGetIndexedModule(t.chain, 0, nullptr); },
        paramErr },
    { "ChainGetIndexedModule(index past the end)",
        [](auto& t) {
            // The chain holds two modules, so index 2 is the first one past the end.
            KVModule* module = nullptr;
            return KVModuleChainGetIndexedModule(t.chain, 2, &module);
        },
        paramErr },
    { "ChainMoveModule(chain NULL, module NULL)", [](auto&) { return KVModuleChainMoveModule(nullptr, 0, nullptr); },
        paramErr },
    { "ChainMoveModule(module NULL)", [](auto& t) { return KVModuleChainMoveModule(t.chain, 0, nullptr); }, paramErr },
    { "ChainSetBypassForModule(chain NULL)",
        [](auto& t) { return KVModuleChainSetBypassForModule(nullptr, t.first, true, 0); }, paramErr },
    { "ChainSetBypassForModule(module NULL)",
        [](auto& t) { return KVModuleChainSetBypassForModule(t.chain, nullptr, true, 0); }, paramErr },
    { "ChainGetBypassForModule(chain NULL)",
        [](auto& t) { return KVModuleChainGetBypassForModule(nullptr, t.first, &gBoolean); }, paramErr },
    { "ChainGetBypassForModule(module NULL)",
        [](auto& t) { return KVModuleChainGetBypassForModule(t.chain, nullptr, &gBoolean); }, paramErr },
    { "ChainGetBypassForModule(outBypass NULL)",
        [](auto& t) { return KVModuleChainGetBypassForModule(t.chain, t.first, nullptr); }, paramErr },
    { "ChainSetBypassForChain(chain NULL)", [](auto&) { return KVModuleChainSetBypassForChain(nullptr, true, 0); },
        paramErr },
    { "ChainGetBypassForChain(chain NULL)", [](auto&) { return KVModuleChainGetBypassForChain(nullptr, &gBoolean); },
        paramErr },
    { "ChainGetBypassForChain(outBypass NULL)",
        [](auto& t) { return KVModuleChainGetBypassForChain(t.chain, nullptr); }, paramErr },
    { "ChainRemoveModule(absent)",
        [](auto& t) {
            // A valid module that is simply not in the chain. The answer is -1, which keeps the
            // case apart from a bad argument.
            KVModule stranger;
            return KVModuleChainRemoveModule(t.chain, &stranger);
        },
        -1 },
    { "ModuleCreateFromAudioUnit(description NULL)",
        [](auto&) {
            // The out pointer is good here, so the refusal can only come from the missing
            // description.
            KVModule* module = nullptr;
            return KVModuleCreateFromAudioUnit(nullptr, &module);
        },
        paramErr },
    { "ModuleCreateFromAudioUnit(module NULL)",
        [](auto&) {
            // The description names a real unit, so the refusal can only come from the missing out
            // pointer.
            const ComponentDescription volume = BuiltIn(kVolumeLevelSubtype);
            return KVModuleCreateFromAudioUnit(&volume, nullptr);
        },
        paramErr },
    { "ModuleDestroy(NULL)", [](auto&) { return KVModuleDestroy(nullptr); }, noErr },
    { "ModuleCopyName(name NULL)", [](auto& t) { return KVModuleCopyName(t.first, nullptr); }, paramErr },
    { "ModuleCopyDescription(description NULL)", [](auto& t) { return KVModuleCopyDescription(t.first, nullptr); },
        paramErr },
    { "ModuleCountParameters(count NULL)", [](auto& t) { return KVModuleCountParameters(t.first, nullptr); },
        paramErr },
    { "ModuleGetIndexedParameter(param NULL)", [](auto& t) { return KVModuleGetIndexedParameter(t.first, 0, nullptr); },
        paramErr },
    { "ModuleSupportsBypass(supported NULL)", [](auto& t) { return KVModuleSupportsBypass(t.first, nullptr); },
        paramErr },
    { "ModuleGetPastMeterValues(levels NULL, channels NULL)",
        [](auto& t) { return KVModuleGetPastMeterValues(t.first, 0, 1, nullptr, nullptr); }, paramErr },
    { "ModuleGetPastMeterValues(channels NULL)",
        [](auto& t) { return KVModuleGetPastMeterValues(t.first, 0, 1, nullptr, gLevels); }, paramErr },
    { "ModuleGetAudioUnit(unit NULL)", [](auto& t) { return KVModuleGetAudioUnit(t.first, nullptr); }, paramErr },
    { "ModuleGetFeatureSupport(features NULL)", [](auto& t) { return KVModuleGetFeatureSupport(t.first, nullptr); },
        paramErr },
    { "ModuleSupportsChannelConfiguration(supported NULL)",
        [](auto& t) { return KVModuleSupportsChannelConfiguration(t.first, 2, 2, nullptr); }, paramErr },
    { "ModuleGetAudioUnitEffectDescriptionForFind(NULL)",
        [](auto&) { return KVModuleGetAudioUnitEffectDescriptionForFind(nullptr); }, paramErr },
    { "ParameterCopyName(name NULL)", [](auto& t) { return KVParameterCopyName(t.level, nullptr); }, paramErr },
    { "ParameterGetRangeInfo(all NULL)",
        [](auto& t) { return KVParameterGetRangeInfo(t.level, nullptr, nullptr, nullptr, nullptr, nullptr); }, noErr },
    { "ParameterIsRealtime(isrealtime NULL)", [](auto& t) { return KVParameterIsRealtime(t.level, nullptr); },
        paramErr },
    { "ParameterHasValueNames(hasnames NULL)", [](auto& t) { return KVParameterHasValueNames(t.level, nullptr); },
        paramErr },
    { "ParameterCopyValueNames(names NULL)", [](auto& t) { return KVParameterCopyValueNames(t.level, nullptr); },
        paramErr },
    { "ParameterGetCurrentValue(value NULL)", [](auto& t) { return KVParameterGetCurrentValue(t.level, nullptr); },
        paramErr },
    { "ParameterGetCurrentValueFromAudioUnit(value NULL)",
        [](auto& t) { return KVParameterGetCurrentValueFromAudioUnit(t.level, nullptr); }, paramErr },
    { "ParameterRemoveNotifier(absent)", [](auto& t) { return KVParameterRemoveNotifier(t.level, nullptr, nullptr); },
        -1 },
    { "PreprocessorCreate(processor NULL)", [](auto&) { return KVPreprocessorCreate(nullptr); }, paramErr },
    { "PreprocessorDestroy(NULL)", [](auto&) { return KVPreprocessorDestroy(nullptr); }, noErr },
    { "PreprocessorSetInputFormat(format NULL)",
        [](auto& t) { return KVPreprocessorSetInputFormat(t.processor, nullptr); }, paramErr },
    { "PreprocessorSetOutputFormat(format NULL)",
        [](auto& t) { return KVPreprocessorSetOutputFormat(t.processor, nullptr); }, paramErr },
    { "PreprocessorGetInserts(inserts NULL)", [](auto& t) { return KVPreprocessorGetInserts(t.processor, nullptr); },
        paramErr },
    { "PreprocessorCalculateSeamingTimes(both NULL)",
        [](auto& t) { return KVPreprocessorCalculateSeamingTimes(t.processor, nullptr, nullptr); }, paramErr },
    { "PreprocessorProcess(srcbuffer NULL, dstbuffer NULL)",
        [](auto& t) { return KVPreprocessorProcess(t.processor, 0, nullptr, 4, nullptr, &gCount); }, paramErr },
    { "PreprocessorProcess(dstbuffer NULL)",
        [](auto& t) { return KVPreprocessorProcess(t.processor, 0, gLevels, 4, nullptr, &gCount); }, paramErr },
    { "PreprocessorProcess(dstbuflen NULL)",
        [](auto& t) { return KVPreprocessorProcess(t.processor, 0, gLevels, 4, gLevels, nullptr); }, paramErr },
    { "TrackProcessorCreateForTrack(processor NULL)",
        [](auto&) { return KVTrackProcessorCreateForTrack(nullptr, 0, nullptr); }, paramErr },
    { "TrackProcessorDestroy(NULL)", [](auto&) { return KVTrackProcessorDestroy(nullptr); }, noErr },
};

// gtest copies the rows and numbers the resulting tests by their position in the table.
INSTANTIATE_TEST_SUITE_P(Interface, ArgumentTests, ::testing::ValuesIn(kArgumentCases));

TEST_F(InterfaceTest, FailedTestsLeaveTheOutputsAlone)
{
    // 7 is neither true nor false, so any write by the failed call would show.
    Boolean bypass = 7;
    EXPECT_EQ(KVModuleChainGetBypassForModule(nullptr, first, &bypass), paramErr);
    EXPECT_EQ(bypass, 7);
    // Starts as a real module, so the null found below must have been written by the call. This
    // function clears its output on failure, unlike the others in this test.
    KVModule* module = first;
    const ComponentDescription nowhere { kAudioUnitType_Effect, FourCharCode("none"), FourCharCode("none"), 0, 0 };
    EXPECT_NE(KVModuleCreateFromAudioUnit(&nowhere, &module), noErr);
    EXPECT_EQ(module, nullptr) << "a module whose initialisation failed is never handed out";
    // The length is both input and output. A refused call must not report a number of bytes
    // written.
    UInt32 capacity = 8;
    EXPECT_EQ(KVPreprocessorProcess(processor, 0, gLevels, 8, nullptr, &capacity), paramErr);
    EXPECT_EQ(capacity, 8u);
}

TEST_F(InterfaceTest, ChainFunctionsAddMoveRemoveAndBypass)
{
    const ComponentDescription volume = BuiltIn(kVolumeLevelSubtype);
    KVModule* third = nullptr;
    ASSERT_EQ(KVModuleCreateFromAudioUnit(&volume, &third), 0);
    // Inserting at index 0 moves the two existing modules up by one.
    ASSERT_EQ(KVModuleChainAddModuleAtIndex(chain, third, 0), 0);
    EXPECT_EQ(Modules(), (std::vector<KVModule*> { third, first, second }));
    // The index is the place the module ends up in. Taking third out of position 0 and putting it
    // at 2 makes it the last of three.
    ASSERT_EQ(KVModuleChainMoveModule(chain, 2, third), 0);
    EXPECT_EQ(Modules(), (std::vector<KVModule*> { first, second, third }));
    // Has both a null module and an index past the end. The chain must stay as it is, which the
    // next listing confirms.
    EXPECT_EQ(KVModuleChainAddModuleAtIndex(chain, nullptr, 5), paramErr);
    ASSERT_EQ(KVModuleChainRemoveModule(chain, third), 0);
    // The module is still alive but no longer in the chain, so the answer is -1.
    EXPECT_EQ(KVModuleChainRemoveModule(chain, third), -1);
    // Removing a module gives it back to the caller, who has to destroy it.
    EXPECT_EQ(KVModuleDestroy(third), 0);
    EXPECT_EQ(Modules(), (std::vector<KVModule*> { first, second }));

    // Starts as true, so reading false proves that the call wrote it.
    Boolean bypassed = true;
    ASSERT_EQ(KVModuleChainGetBypassForModule(chain, second, &bypassed), 0);
    EXPECT_FALSE(bypassed);
    // Passes 2 to show that the flag is tested for being non-zero and not compared with 1.
    ASSERT_EQ(KVModuleChainSetBypassForModule(chain, second, 2, 0.0), 0);
    ASSERT_EQ(KVModuleChainGetBypassForModule(chain, second, &bypassed), 0);
    EXPECT_TRUE(bypassed) << "any non-zero bypass counts";
    ASSERT_EQ(KVModuleChainGetBypassForChain(chain, &bypassed), 0);
    // Bypassing one module is separate from bypassing the chain, so the chain's own flag is still
    // off.
    EXPECT_FALSE(bypassed);
    ASSERT_EQ(KVModuleChainSetBypassForChain(chain, true, 0.0), 0);
    ASSERT_EQ(KVModuleChainGetBypassForChain(chain, &bypassed), 0);
    EXPECT_TRUE(bypassed);
}

TEST_F(InterfaceTest, ModuleFunctionsAnswerWhatTheUnitIs)
{
    foundation::PropertyList* name = nullptr;
    KVModule* named = nullptr;
    // Never added to a chain, so the test itself destroys it below.
    ASSERT_EQ(KVModuleCreateFromAudioUnit(&kNamedEffect, &named), 0);
    ASSERT_EQ(KVModuleCopyName(named, &name), 0);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->stringValue(), "Named Effect");
    // The copy functions hand over a new object, and the caller deletes it.
    delete name;
    // Holds the address just deleted, as a value that is not null. It is not dereferenced, and the
    // call must replace it with null.
    foundation::PropertyList* description = name;
    ASSERT_EQ(KVModuleCopyDescription(named, &description), 0);
    EXPECT_EQ(description, nullptr) << "the unit has no information text";
    EXPECT_EQ(KVModuleDestroy(named), 0);
    UInt32 count = 0;
    ASSERT_EQ(KVModuleCountParameters(first, &count), 0);
    EXPECT_EQ(count, 1u);
    // The volume unit has one parameter, so index 1 is out of range. The call fails, and level is
    // not used again in this test.
    EXPECT_EQ(KVModuleGetIndexedParameter(first, 1, &level), paramErr);
    // The odd starting values here and for supported keep an output that was not written from
    // looking like a plausible answer.
    UInt32 features = 99;
    ASSERT_EQ(KVModuleGetFeatureSupport(first, &features), 0);
    Boolean supported = 9;
    ASSERT_EQ(KVModuleSupportsBypass(first, &supported), 0);
    // The two functions must agree: bypass is supported exactly when the feature bit 4 is set.
    // Both sides become bool because only zero or non-zero matters.
    EXPECT_EQ(bool(supported), bool(features & 4));
    AudioUnit unit = nullptr;
    ASSERT_EQ(KVModuleGetAudioUnit(first, &unit), 0);
    // The interface hands out the module's own unit, not a copy, so the direct calls below reach
    // the same instance.
    EXPECT_EQ(unit, first->GetUnit());
    EXPECT_NE(unit, nullptr);

    // The property functions forward to the unit and answer its status.
    UInt32 size = 0;
    Boolean writable = false;
    ASSERT_EQ(KVModuleGetAudioUnitPropertyInfo(
                  first, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &size, &writable),
        0);
    EXPECT_EQ(size, sizeof(AudioStreamBasicDescription));
    AudioStreamBasicDescription format {};
    // The size goes in as the room available and comes out as the bytes written, so it is set
    // before each read.
    size = sizeof(format);
    ASSERT_EQ(
        KVModuleGetAudioUnitProperty(first, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &format, &size),
        0);
    EXPECT_EQ(format.mFormatID, kAudioFormatLinearPCM);
    // A property the unit does not serve: its refusal comes back unchanged.
    size = sizeof(format);
    // Asks the unit directly to learn its refusal, then expects the same status through the
    // module. The test does not depend on which error code the unit picks.
    const OSStatus refused = AudioUnitGetProperty(unit, 77777, kAudioUnitScope_Global, 0, &format, &size);
    EXPECT_NE(refused, noErr);
    EXPECT_EQ(KVModuleGetAudioUnitProperty(first, 77777, kAudioUnitScope_Global, 0, &format, &size), refused);
    EXPECT_EQ(KVModuleGetAudioUnitPropertyInfo(first, 77777, kAudioUnitScope_Global, 0, &size, &writable), refused);
    // Setting may be refused with another status than reading, so it is compared with its own
    // direct call.
    EXPECT_EQ(KVModuleSetAudioUnitProperty(first, 77777, kAudioUnitScope_Global, 0, &format, sizeof(format)),
        AudioUnitSetProperty(unit, 77777, kAudioUnitScope_Global, 0, &format, sizeof(format)));

    // Every field starts at a different non-zero value, so a field left unwritten would be
    // noticed.
    ComponentDescription find { 1, 2, 3, 4, 5 };
    ASSERT_EQ(KVModuleGetAudioUnitEffectDescriptionForFind(&find), 0);
    EXPECT_EQ(find.componentType, kAudioUnitType_Effect);
    // In a component search a zero field matches anything, so this description finds effects of
    // every subtype and maker.
    EXPECT_EQ(find.componentSubType, 0u);
    EXPECT_EQ(find.componentManufacturer, 0u);
    EXPECT_EQ(find.componentFlags, 0u);
    EXPECT_EQ(find.componentFlagsMask, 0u);

    KVModule* loose = nullptr;
    const ComponentDescription volume = BuiltIn(kVolumeLevelSubtype);
    ASSERT_EQ(KVModuleCreateFromAudioUnit(&volume, &loose), 0);
    // Starts as a real unit, so the null below has to come from the call.
    unit = first->GetUnit();
    ASSERT_EQ(KVModuleGetAudioUnit(loose, &unit), 0);
    EXPECT_EQ(unit, nullptr) << "no unit while the module is in no graph";
    EXPECT_EQ(KVModuleDestroy(loose), 0);
}

TEST_F(InterfaceTest, MeterValuesCoverTheCollectedBuffersAndLowerTheChannelCount)
{
    // Metering has to be on before the run, because it collects levels only from renders that
    // happen while it is enabled.
    ASSERT_EQ(KVModuleEnableMetering(second), 0);
    // Renders frames 1000 to 1511 at a constant 0.25. Both volume units are at their default level
    // of 1, so the second one sees the same value.
    Run(1000.0, 512, 0.25f);
    Float32 levels[2] = { 9.0f, 9.0f };
    UInt32 channels = 2;
    // The window from 1100 to 1200.9 lies wholly inside that buffer.
    ASSERT_EQ(KVModuleGetPastMeterValues(second, 1100.0, 1200.9, &channels, levels), 0);
    // The audio is mono, so the count drops from 2 to 1. The second level is still cleared, as the
    // caller gave room for two.
    EXPECT_EQ(channels, 1u);
    EXPECT_EQ(levels[0], 0.25f);
    EXPECT_EQ(levels[1], 0.0f);
    channels = 2;
    levels[0] = levels[1] = 9.0f;
    // Nothing was rendered between 5000 and 6000. The answer is -1, and the levels come back as 0
    // instead of keeping the 9.
    EXPECT_EQ(KVModuleGetPastMeterValues(second, 5000.0, 6000.0, &channels, levels), -1);
    EXPECT_EQ(levels[0], 0.0f);
    EXPECT_EQ(levels[1], 0.0f);
    ASSERT_EQ(KVModuleDisableMetering(second), 0);
}

// The refcon is the vector to append to, so the vector must outlive the registration.
void Notify(void* refcon, Float32 value) { static_cast<std::vector<Float32>*>(refcon)->push_back(value); }

// Answers the same value at any time, so the result of a complex ramp does not depend on when it
// is sampled.
Float32 Half(void*, Float64) { return 0.5f; }

TEST_F(InterfaceTest, ParameterFunctionsDescribeSetAndPostValues)
{
    foundation::PropertyList* name = nullptr;
    ASSERT_EQ(KVParameterCopyName(level, &name), 0);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->stringValue(), "level");
    delete name;
    // Each starting value lies outside what the unit can report, so an output left unwritten would
    // fail the checks.
    Float32 minimum = -1, maximum = -1, initial = -1;
    UInt32 unit = 99, flags = 0;
    ASSERT_EQ(KVParameterGetRangeInfo(level, &minimum, &maximum, &initial, &unit, &flags), 0);
    EXPECT_EQ(minimum, 0.0f);
    EXPECT_EQ(maximum, 2.0f);
    EXPECT_EQ(initial, 1.0f);
    EXPECT_EQ(unit, UInt32(kAudioUnitParameterUnit_Generic));
    EXPECT_NE(flags & kAudioUnitParameterFlag_IsWritable, 0u);
    // Reset so that the next call has to write it again. Outputs passed as null are skipped, and
    // the rest are still filled.
    maximum = -1;
    ASSERT_EQ(KVParameterGetRangeInfo(level, nullptr, &maximum, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(maximum, 2.0f);
    Boolean answer = false;
    ASSERT_EQ(KVParameterIsRealtime(level, &answer), 0);
    EXPECT_TRUE(answer);
    // answer is still true from the call before, so the false below must have been written.
    ASSERT_EQ(KVParameterHasValueNames(level, &answer), 0);
    EXPECT_FALSE(answer);
    // Again a stale address used only as a value that is not null. A parameter without value names
    // gives null and still succeeds.
    foundation::PropertyList* names = name;
    ASSERT_EQ(KVParameterCopyValueNames(level, &names), 0);
    EXPECT_EQ(names, nullptr);

    std::vector<Float32> heard;
    KVValueNotifierUPP notifier = NewKVValueNotifierUPP(Notify);
    // Adding the notifier reports the current value, 1.0, right away. That is why heard starts
    // with it, ahead of 0.75.
    ASSERT_EQ(KVParameterAddNotifier(level, notifier, &heard), 0);
    ASSERT_EQ(KVParameterSetCurrentValue(level, 0.75f), 0);
    Float32 value = 0;
    ASSERT_EQ(KVParameterGetCurrentValue(level, &value), 0);
    EXPECT_EQ(value, 0.75f);
    // The module is installed, so the set has also reached the unit. value is already 0.75 here,
    // so this check relies on the status as well.
    ASSERT_EQ(KVParameterGetCurrentValueFromAudioUnit(level, &value), 0);
    EXPECT_EQ(value, 0.75f);
    EXPECT_EQ(heard, (std::vector<Float32> { 1.0f, 0.75f }));
    // heard is local while level lives until TearDown, so the notifier has to go before heard
    // does. The sets below would otherwise still be added to it.
    ASSERT_EQ(KVParameterRemoveNotifier(level, notifier, &heard), 0);
    EXPECT_EQ(KVParameterRemoveNotifier(level, notifier, &heard), -1);

    // Timed values reach the unit while the chain renders: the volume unit glides
    // to a new level over the buffer in which it changes.
    ASSERT_EQ(KVParameterSetCurrentValue(level, 1.0f), 0);
    ASSERT_EQ(KVParameterPostValueAtTime(level, 0.0f, 1100.0), 0);
    // Frame 1100 lies in the buffer from 1000 to 1255. The glide is done by its last sample, which
    // is 1.0 * 0 = 0, and the next buffer starts at 0 as well.
    EXPECT_EQ(Run(1000.0, 256, 1.0f)[255], 0.0f);
    EXPECT_EQ(Run(1256.0, 256, 1.0f)[0], 0.0f);
    // Both ends are 1, so the ramp lifts the level from 0 back to 1. It ends at 2100, well before
    // the last sample at 2255.
    ASSERT_EQ(KVParameterPostRamp(level, 1.0f, 2000.0, 1.0f, 2100.0), 0);
    EXPECT_EQ(Run(2000.0, 256, 1.0f)[255], 1.0f);
    // Half supplies the values between 3000 and 3100 and needs no refcon. The level stays at 0.5
    // after the end, so the last sample is 1.0 * 0.5.
    ASSERT_EQ(KVParameterPostComplexRamp(level, NewKVValueSupplierUPP(Half), nullptr, 3000.0, 3100.0), 0);
    EXPECT_EQ(Run(3000.0, 256, 1.0f)[255], 0.5f);

    KVModule* loose = nullptr;
    const ComponentDescription volume = BuiltIn(kVolumeLevelSubtype);
    ASSERT_EQ(KVModuleCreateFromAudioUnit(&volume, &loose), 0);
    KVParameter* looseLevel = nullptr;
    ASSERT_EQ(KVModuleGetIndexedParameter(loose, 0, &looseLevel), 0);
    // Timed values need the event queue of a graph. Reading and setting such a parameter does not,
    // so its handle can still be had.
    EXPECT_EQ(KVParameterPostValueAtTime(looseLevel, 0.0f, 10.0), paramErr)
        << "a module in no graph cannot time values";
    EXPECT_EQ(KVModuleDestroy(loose), 0);
}

// One set of arguments with the expected result. flags and bytesPerFrame count only when status is
// noErr, so the refused rows leave them at 0.
struct FormatCase {
    UInt32 channels;
    UInt32 sampletype;
    Boolean bigendian;
    Boolean interleaved;
    UInt32 bits;
    OSStatus status;
    UInt32 flags;
    UInt32 bytesPerFrame;
};

class StreamFormatTests : public ::testing::TestWithParam<FormatCase> { };

TEST_P(StreamFormatTests, BuildsLinearPCMDescriptions)
{
    const FormatCase& c = GetParam();
    AudioStreamBasicDescription format;
    // Fills every byte, padding included, with a pattern. That shows which fields the call wrote
    // and lets memcmp compare the whole structure.
    std::memset(&format, 0xA5, sizeof(format));
    const AudioStreamBasicDescription untouched = format;
    ASSERT_EQ(
        KVStreamFormatBuildDescription(c.channels, 48000.0, c.sampletype, c.bigendian, c.interleaved, c.bits, &format),
        c.status);
    if (c.status != noErr) {
        // A refused combination must leave the description untouched, not half filled.
        EXPECT_EQ(std::memcmp(&format, &untouched, sizeof(format)), 0);
        return;
    }
    EXPECT_EQ(format.mSampleRate, 48000.0);
    EXPECT_EQ(format.mFormatID, kAudioFormatLinearPCM);
    EXPECT_EQ(format.mFormatFlags, c.flags);
    EXPECT_EQ(format.mBytesPerFrame, c.bytesPerFrame);
    // Linear PCM has one frame in each packet, so both sizes are equal.
    EXPECT_EQ(format.mBytesPerPacket, c.bytesPerFrame);
    EXPECT_EQ(format.mFramesPerPacket, 1u);
    EXPECT_EQ(format.mChannelsPerFrame, c.channels);
    EXPECT_EQ(format.mBitsPerChannel, c.bits);
    // The reserved field is not written even on success, so it still holds the fill pattern.
    EXPECT_EQ(format.mReserved, untouched.mReserved);
}

// The flags add up as float 1, big-endian 2, signed integer 4, packed 8 and non-interleaved 0x20,
// so the first row is 1 + 2 + 8 + 0x20 = 0x2B. Interleaved frames hold all channels: 24 bits in
// stereo take 2 * 3 = 6 bytes. A non-interleaved frame counts one channel, so 32 bits take 4. The
// unknown sample type 9 is accepted with neither the float nor the signed flag. 12-bit samples and
// 16-bit floats are refused.
INSTANTIATE_TEST_SUITE_P(Interface, StreamFormatTests,
    ::testing::Values(FormatCase { 2, kKVSamplesAreFloat, true, false, 32, noErr, 0x2B, 4 },
        FormatCase { 2, kKVSamplesAreSignedInteger, true, true, 16, noErr, 0xE, 4 },
        FormatCase { 2, kKVSamplesAreSignedInteger, false, true, 24, noErr, 0xC, 6 },
        FormatCase { 1, kKVSamplesAreUnsignedInteger, false, true, 8, noErr, 0x8, 1 },
        FormatCase { 2, 9, false, false, 16, noErr, 0x28, 2 },
        FormatCase { 2, kKVSamplesAreFloat, false, true, 64, noErr, 0x9, 16 },
        FormatCase { 2, kKVSamplesAreSignedInteger, false, true, 12, kAudioUnitErr_FormatNotSupported, 0, 0 },
        FormatCase { 2, kKVSamplesAreFloat, false, true, 16, kAudioUnitErr_FormatNotSupported, 0, 0 },
        FormatCase { 2, kKVSamplesAreFloat, false, true, 12, kAudioUnitErr_FormatNotSupported, 0, 0 }));

} // namespace
