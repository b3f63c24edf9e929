// Modules learning units, parameters caching and pushing values, and the levels collector.
#include "Mixer/Tests/GraphsTestFixture.h"

#include <cmath>
#include <cstring>

#include "Audio/AudioUnitCalls.h"
#include "Mixer/Model/Error.h"
#include "Mixer/Units/BuiltInUnits.h"

using namespace graphstest;

namespace {

// One row of the learning test. A null firstName marks a unit without parameters, so the loop does
// not ask for index 0 there.
struct Learned {
    ComponentDescription description;
    UInt32 parameters;
    const char* firstName;
    UInt32 features;
};

TEST(ModuleTest, LearnsParametersAndFeaturesOfBuiltInAndTestUnits)
{
    // Must come before the first Initialize, because a module finds its unit through the component
    // registration.
    RegisterTestUnits();
    const Learned cases[] = {
        { BuiltIn(kAudioUnitType_Effect, kMeterSubtype), 7, "Meter", KVModule::kFeatureBypass },
        { BuiltIn(kAudioUnitType_Mixer, kVolumeLevelSubtype), 1, "level", KVModule::kFeatureBypass },
        { BuiltIn(kAudioUnitType_Mixer, kPassThroughSubtype), 0, nullptr, 0 },
        { TestGainDescription(), 2, "gain", KVModule::kFeatureBypass | KVModule::kFeatureSupportedChannels },
    };
    for (const Learned& expected : cases) {
        // A fresh module for each row, so nothing learned from one unit can carry over to the
        // next.
        KVModule module;
        module.Initialize(expected.description);
        EXPECT_EQ(module.CountParameters(), expected.parameters) << expected.description.componentSubType;
        if (expected.firstName) {
            EXPECT_EQ(module.GetIndexedParameter(0)->CopyName(), expected.firstName);
        }
        // The rows do not state tail time, so that bit is masked out. A unit may report it or not
        // without failing the row.
        EXPECT_EQ(module.GetFeatureSupport() & ~KVModule::kFeatureTailTime, expected.features)
            << expected.description.componentSubType;
        // Initialize learns from a unit but leaves the module outside any graph. Installing is a
        // separate step.
        EXPECT_FALSE(module.IsInstalled());
    }
    // Starts at 1 so that a node count call that fails and writes nothing cannot pass for an empty
    // graph.
    UInt32 stagingNodes = 1;
    AUGraphGetNodeCount(KVModule::GetStagingGraph(), &stagingNodes);
    EXPECT_EQ(stagingNodes, 0u) << "learning leaves nothing in the staging graph";

    // No component is registered under this subtype, so Initialize has to throw instead of leaving
    // a module with zero parameters.
    KVModule missing;
    EXPECT_THROW(missing.Initialize({ kAudioUnitType_Effect, FourCharCode("none"), kTestMaker, 0, 0 }), KVError);
}

// A unit that names its one parameter only once initialised, as some makers' units do.
struct ShyUnit {
    // Set by the initialise selector and read by the parameter list query, which is refused until
    // then.
    bool initialized = false;
    static ComponentResult Entry(ComponentParameters* params, void* storage)
    {
        auto* self = static_cast<ShyUnit*>(storage);
        switch (params->what) {
        case kComponentOpenSelect:
            // At open there is no storage yet, so self is not usable in this case. The object made
            // here comes back as storage on later calls, and the close selector deletes it.
            SetComponentInstanceStorage(ComponentArguments<ComponentOpenArgs>(params)->instance, new ShyUnit);
            return noErr;
        case kComponentCloseSelect:
            delete self;
            return noErr;
        case kAudioUnitInitializeSelect:
            self->initialized = true;
            return noErr;
        case kAudioUnitGetPropertyInfoSelect: {
            auto* args = ComponentArguments<AudioUnitGetPropertyInfoArgs>(params);
            // Only the parameter list has property info. The refusal of everything else is why the
            // module ends up with no feature bits.
            if (args->inID != kAudioUnitProperty_ParameterList)
                return kAudioUnitErr_InvalidProperty;
            // This status tells the caller that the list exists but needs an initialised unit,
            // unlike kAudioUnitErr_InvalidProperty, which would mean there is no list.
            if (!self->initialized)
                return kAudioUnitErr_Uninitialized;
            *args->outDataSize = sizeof(AudioUnitParameterID);
            return noErr;
        }
        case kAudioUnitGetPropertySelect: {
            auto* args = ComponentArguments<AudioUnitGetPropertyArgs>(params);
            // The value query does not check initialized. The size query above is the one that
            // holds back a caller asking too early.
            if (args->inID == kAudioUnitProperty_ParameterList) {
                *static_cast<AudioUnitParameterID*>(args->outData) = 42;
                return noErr;
            }
            if (args->inID == kAudioUnitProperty_ParameterInfo && args->inElement == 42) {
                // Zeroing first leaves the flags and range at 0. Only the name and the default are
                // filled in, and the test reads back just those two.
                AudioUnitParameterInfo info {};
                std::strcpy(info.name, "shy");
                info.defaultValue = 0.5f;
                std::memcpy(args->outData, &info, sizeof(info));
                return noErr;
            }
            return kAudioUnitErr_InvalidProperty;
        }
        default:
            return badComponentSelector;
        }
    }
};

TEST(ModuleTest, UnitThatMustBeInitialisedFirstIsLearnedAfterInitialising)
{
    const ComponentDescription shy { kAudioUnitType_Effect, FourCharCode("shy "), kTestMaker, 0, 0 };
    // A function-local static registers the component once per process, so repeating the test does
    // not register it again.
    static const bool registered
        = RegisterComponent(&shy, ShyUnit::Entry, registerComponentGlobal, "Shy", nullptr) != nullptr;
    ASSERT_TRUE(registered);
    KVModule module;
    module.Initialize(shy);
    ASSERT_EQ(module.CountParameters(), 1u);
    // The parameter sits at index 0 but has ID 42, which shows that index and ID are kept apart.
    EXPECT_EQ(module.GetIndexedParameter(0)->GetParameterID(), 42u);
    EXPECT_EQ(module.GetIndexedParameter(0)->CopyName(), "shy");
    // Nothing set a value, so the current value is the default that the unit reported, 0.5.
    EXPECT_EQ(module.GetIndexedParameter(0)->GetCurrentValue(), 0.5f);
    EXPECT_EQ(module.GetFeatureSupport(), 0u);
}

TEST(ModuleTest, ParameterDescriptionsAndNotifiers)
{
    // The module is in no graph, so the values below live in its parameters and not in a unit.
    std::unique_ptr<KVModule> module(GraphRig::NewGain(1.0f));
    KVParameter* gain = module->GetIndexedParameter(kGain);
    KVParameter* offset = module->GetIndexedParameter(kOffset);
    Float32 minimum = 0, maximum = 0, defaultValue = 0;
    UInt32 unit = 0, flags = 0;
    gain->GetRangeInfo(minimum, maximum, defaultValue, unit, flags);
    // The numbers are those TestGain::GetParameterInfo fills in for gain: 0 to 4, default 1, in
    // linear gain units.
    EXPECT_EQ(std::make_tuple(minimum, maximum, defaultValue, unit), std::make_tuple(0.0f, 4.0f, 1.0f, 14u));
    EXPECT_TRUE(gain->IsRealtime());
    EXPECT_FALSE(offset->IsRealtime()) << "flag bit 24";
    EXPECT_FALSE(gain->HasValueNames()) << "not an indexed parameter";
    EXPECT_TRUE(KVParameter::ParameterExists(gain));
    // TestGain has the indices 0 and 1, so 2 is the first one out of range.
    EXPECT_THROW(module->GetIndexedParameter(2), KVError);

    struct Heard {
        std::vector<Float32> values;
        static void Notify(void* refCon, Float32 value) { static_cast<Heard*>(refCon)->values.push_back(value); }
    } heard;
    KVValueNotifierUPP notifier = NewKVValueNotifierUPP(Heard::Notify);
    gain->AddNotifier(notifier, &heard);
    EXPECT_EQ(heard.values, std::vector<Float32> { 1.0f }) << "told the current value at once";
    gain->SetCurrentValue(2.0f);
    EXPECT_EQ(heard.values, (std::vector<Float32> { 1.0f, 2.0f }));
    // A notifier is identified by its function and its refCon together. The same function with
    // another refCon matches nothing and removes nothing.
    EXPECT_FALSE(gain->RemoveNotifier(notifier, &module));
    EXPECT_TRUE(gain->RemoveNotifier(notifier, &heard));
    EXPECT_FALSE(gain->RemoveNotifier(notifier, &heard));
    // Sent after the removal, so the list must stay at its two values.
    gain->SetCurrentValue(3.0f);
    EXPECT_EQ(heard.values.size(), 2u);

    EXPECT_THROW(gain->PostValueAtTime(1.0f, 100.0), KVError) << "a module in no graph has no queue";
    // Deletes the module and its parameters with it. From here gain is a stale pointer, fit only
    // for the existence test and not to be dereferenced.
    module.reset();
    EXPECT_FALSE(KVParameter::ParameterExists(gain));
}

TEST(ModuleTest, UninstalledModulesCacheValuesAndInstallingPushesThem)
{
    GraphRig rig;
    KVModule* gain = GraphRig::NewGain(1.0f);
    const AudioStreamBasicDescription format = gain->GetOutputFormat();
    EXPECT_EQ(format.mSampleRate, 44100.0);
    EXPECT_EQ(format.mChannelsPerFrame, 2u);
    EXPECT_EQ(format.mBitsPerChannel, 32u);
    EXPECT_EQ(format.mFormatFlags, kAudioFormatFlagsNativeFloatPacked | kAudioFormatFlagIsNonInterleaved);

    gain->GetIndexedParameter(kGain)->SetCurrentValue(0.75f);
    // A marker outside the gain range of 0 to 4, so an unwanted write would show.
    Float32 read = -1.0f;
    gain->GetParameterValue(kGain, kAudioUnitScope_Global, 0, read);
    EXPECT_EQ(read, -1.0f) << "reads leave the value alone while not installed";

    // Installing creates the unit and pushes the cached values into it. The test does not delete
    // gain after handing it to the chain.
    rig.chain.AddModule(gain);
    ASSERT_TRUE(gain->IsInstalled());
    auto sets = TestGain::Of(gain->GetUnit())->Sets();
    // One set for each of the two parameters, with gain first and at offset 0.
    ASSERT_GE(sets.size(), 2u);
    EXPECT_EQ(sets[0].id, kGain);
    EXPECT_EQ(sets[0].value, 0.75f);
    EXPECT_EQ(sets[0].offset, 0u);
    EXPECT_EQ(gain->GetIndexedParameter(kGain)->GetCurrentValueFromAudioUnit(), 0.75f);

    // The pairs come from TestGain::SupportedNumChannels. 5 in and 2 out matches { -1, 2 }, and 1
    // in and 1 out matches { 1, 1 }.
    EXPECT_TRUE(gain->SupportsChannels(5, 2)) << "-1 takes any input count";
    EXPECT_TRUE(gain->SupportsChannels(1, 1));
    // { -1, 2 } needs two outputs and { 1, 1 } needs one input, so 2 in and 1 out matches no pair.
    EXPECT_FALSE(gain->SupportsChannels(2, 1));
    EXPECT_FALSE(gain->SupportsChannels(2, 6)) << "-2 is no wildcard";
    EXPECT_EQ(gain->CopyName(), std::optional<std::string>("Test Gain"));
    EXPECT_EQ(gain->CalculateTimeBasedProperty(kAudioUnitProperty_Latency), 0.0);
}

TEST(ModuleTest, MisuseChangesNothing)
{
    GraphRig rig;
    KVModule loose;
    loose.Initialize(BuiltIn(kAudioUnitType_Mixer, kPassThroughSubtype));
    // A module that was learned but not installed has nothing to uninstall and no input to
    // disconnect. Both calls throw.
    EXPECT_THROW(loose.Uninstall(), KVError);
    EXPECT_THROW(loose.DisconnectInput(), KVError);
    try {
        // The rig has already installed pass, so a second install is refused. ADD_FAILURE runs
        // only if the call returns normally.
        rig.pass.Install(&rig.owner, nullptr);
        ADD_FAILURE();
    } catch (const KVError& error) {
        EXPECT_STREQ(error.Expression(), "! mIsInstalled");
        EXPECT_STREQ(error.File(), "Model/Module");
    }
    try {
        // Building the rig connected this module to the chain's tail. An input has to be
        // disconnected before it can be connected again.
        rig.sequenceTime.ConnectInputTo(&rig.pass);
        ADD_FAILURE();
    } catch (const KVError& error) {
        EXPECT_STREQ(error.Expression(), "! mIsConnected");
    }
    // The refused calls above must leave loose usable. Installed with a null input it is
    // unconnected, so ConnectInputTo is allowed.
    loose.Install(&rig.owner, nullptr);
    EXPECT_NO_THROW(loose.ConnectInputTo(&rig.pass));
}

TEST(ModuleTest, LevelsCollectorKeepsTheLastEightRenders)
{
    KVModule::LevelsCollector collector;
    Float32 left[4] = { 0.1f, 0.7f, -0.9f, 0.2f };
    // All samples lie below zero, so a signed maximum that starts at 0 stays at 0. Metering by
    // magnitude would give 0.5.
    Float32 negative[4] = { -0.5f, -0.1f, -0.3f, -0.2f };
    AudioBufferListN<2> data;
    data->mBuffers[0] = { 1, sizeof(left), left };
    data->mBuffers[1] = { 1, sizeof(negative), negative };
    AudioTimeStamp stamp {};

    UInt32 channels = 2;
    Float32 values[2] = { -1, -1 };
    EXPECT_TRUE(collector.GetPastMeterValues(0, 10, channels, values)) << "empty records sit at time 0";
    EXPECT_EQ(channels, 0u);

    // Nine renders go into eight records, at times 0, 100 and so on to 800. The ninth takes the
    // place of the one at time 0.
    for (int i = 0; i < 9; ++i) {
        stamp.mSampleTime = 100.0 * i;
        // Raises the peak a little each time. In the last render it is 0.1 * 8 = 0.8, above the
        // 0.2 that is the largest of the other samples.
        left[1] = 0.1f * Float32(i);
        collector.PostRender(8, stamp, 0, 4, *data.list());
    }
    // The count goes in as the capacity of values and comes out as the channels found, so it is
    // set again before each query.
    channels = 2;
    // The window spans all kept records, so the answer is the largest peak among them.
    ASSERT_TRUE(collector.GetPastMeterValues(0, 1e9, channels, values));
    EXPECT_EQ(channels, 2u);
    EXPECT_FLOAT_EQ(values[0], 0.8f);
    EXPECT_EQ(values[1], 0.0f) << "signed maxima: negative buffers meter 0";
    channels = 2;
    // Only the render at time 0 fell into this window. The oldest one left starts at 100.
    EXPECT_FALSE(collector.GetPastMeterValues(0, 50, channels, values)) << "the first render was overwritten";

    data->mNumberBuffers = 1;
    // Far from the earlier times, so the window from 1990 to 2010 meets this one-channel record
    // and no two-channel one.
    stamp.mSampleTime = 2000.0;
    collector.PostRender(8, stamp, 0, 4, *data.list());
    channels = 2;
    ASSERT_TRUE(collector.GetPastMeterValues(1990, 2010, channels, values));
    EXPECT_EQ(channels, 1u) << "lowered to the record's channel count";
}

TEST(ModuleTest, MeteringAModuleInTheGraph)
{
    GraphRig rig;
    KVModule* meter = new KVModule;
    meter->Initialize(BuiltIn(kAudioUnitType_Effect, kMeterSubtype));
    rig.chain.AddModule(meter);
    meter->GetIndexedParameter(5)->SetCurrentValue(1.0f);
    meter->EnableMetering();
    // Read before Cycle, which moves the next frame on by the number of frames rendered.
    const Float64 start = rig.NextFrame();
    const auto& left = rig.Cycle();
    Float32 expected = 0.0f;
    // Frames 1000 to 1511 of the test signal run from 0.001 to 0.512, so the peak is the last
    // sample.
    for (UInt32 i = 0; i < GraphRig::kFrames; ++i)
        expected = std::max(expected, left[i]);
    ASSERT_GT(expected, 0.1f);
    UInt32 channels = 2;
    Float32 values[2] = {};
    // The window covers only the first few frames, whose samples stay near 0.01. The result is
    // still the peak of the whole buffer, because a record describes one render and is not split.
    ASSERT_TRUE(meter->GetPastMeterValues(start + 0.5, start + 10.7, channels, values));
    EXPECT_EQ(channels, 2u);
    EXPECT_FLOAT_EQ(values[0], expected);
    // GraphRig::Supply multiplies the signal by the buffer index plus one, so the right channel is
    // twice the left.
    EXPECT_FLOAT_EQ(values[1], 2.0f * expected);
    meter->DisableMetering();
}

} // namespace
