#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Engine/CEngineEffect.h"
#include "Engine/CEngineMasterEffect.h"
#include "Engine/CEngineMasterRecorder.h"
#include "Engine/CEngineParameter.h"
#include "Engine/CEngineRecorder.h"
#include "Engine/CEngineTrackSoloParameter.h"
#include "Engine/Tests/EngineTrackFixture.h"
#include "Engine/Tests/MixingTestEffect.h"
#include "Mixer/Model/Track.h"
#include "Mixer/Units/BuiltInUnits.h"

using namespace mixingtest;

namespace {

using CEngineRef = zeltrix::CSharedObjectRef<loop::CEngine>;
using CEngineTrackRef = zeltrix::CSharedObjectRef<loop::CEngineTrack>;

// Counts what the solo parameters ask of the engine.
class SoloCountingEngine : public loop::CEngine {
public:
    void soloPreview(bool solo) override
    {
        ++(solo ? soloed : unsoloed);
        CEngine::soloPreview(solo);
    }
    int soloed = 0;
    int unsoloed = 0;
};

ComponentDescription effect(OSType subtype, OSType manufacturer = kTestManufacturer, UInt32 flags = 0)
{
    return { kAudioUnitType_Effect, subtype, manufacturer, flags, kUndersizedFlag };
}

template <class Call> std::string failureOf(Call&& call)
{
    try {
        call();
    } catch (const zeltrix::CException& error) {
        return error.getMessage();
    }
    return "no failure";
}

class EngineMixingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MixingTestEffect::registerAll();
        engine = new SoloCountingEngine();
        engine->setTempoChange(120.0f);
        track = trackOf(engine->newTrack(loop::CAudioSectionRef()));
    }

    static CEngineTrackRef trackOf(const loop::IEngineTrackRef& track)
    {
        return CEngineTrackRef(dynamic_cast<loop::CEngineTrack*>(track.getPtr()));
    }

    // The mixer track of the engine's index-th track, in order of making.
    KVTrack* mixerTrack(UInt32 index = 0)
    {
        KVTrack* found = nullptr;
        EXPECT_EQ(KVMixerGetIndexedTrack(engine->getMasterMixer(), index, &found), 0);
        return found;
    }

    KVModuleChain* preFaderChain(UInt32 index = 0)
    {
        KVModuleChain* chain = nullptr;
        EXPECT_EQ(KVTrackGetPreLevelInserts(mixerTrack(index), &chain), 0);
        return chain;
    }

    static KVModule* moduleOf(const loop::IEngineEffectRef& effect)
    {
        return dynamic_cast<loop::CEngineEffect*>(effect.getPtr())->getModule();
    }

    // The modules of the chain in order, as the mixer holds them.
    static std::vector<KVModule*> modulesIn(KVModuleChain* chain)
    {
        UInt32 count = 0;
        EXPECT_EQ(KVModuleChainCountModules(chain, &count), 0);
        std::vector<KVModule*> modules(count);
        for (UInt32 i = 0; i < count; ++i)
            EXPECT_EQ(KVModuleChainGetIndexedModule(chain, i, &modules[i]), 0);
        return modules;
    }

    loop::IEngineEffectRef addEffect(OSType subtype, OSType manufacturer = kTestManufacturer, UInt32 flags = 0)
    {
        ComponentDescription description = effect(subtype, manufacturer, flags);
        return track->newEffectAtChainEnd(&description);
    }

    KVParameter* pannerParameter(UInt32 index)
    {
        KVModule* panner = nullptr;
        EXPECT_EQ(KVTrackGetPanModule(mixerTrack(), &panner), 0);
        KVParameter* parameter = nullptr;
        EXPECT_EQ(KVModuleGetIndexedParameter(panner, index, &parameter), 0);
        return parameter;
    }

    static float mixerValue(KVParameter* parameter)
    {
        Float32 value = -1.0f;
        EXPECT_EQ(KVParameterGetCurrentValue(parameter, &value), 0);
        return value;
    }

    zeltrix::CSharedObjectRef<SoloCountingEngine> engine;
    CEngineTrackRef track;
};

TEST_F(EngineMixingTest, VolumeShowsTheLinearGainOfThePannerInDecibels)
{
    loop::IEngineParameterRef volume = track->getTrackParam(loop::kEngineTrackParamVolume);
    KVParameter* gain = pannerParameter(1);

    ASSERT_EQ(KVParameterSetCurrentValue(gain, 0.5f), 0);
    EXPECT_NEAR(volume->getValue(), -6.0206f, 1e-3f);
    ASSERT_EQ(KVParameterSetCurrentValue(gain, 0.0f), 0);
    EXPECT_FLOAT_EQ(volume->getValue(), -96.0f);

    volume->setValue(-6.0206f);
    EXPECT_NEAR(mixerValue(gain), 0.5f, 1e-4f);

    unsigned long unit = 0;
    volume->getRange(nullptr, nullptr, nullptr, &unit);
    EXPECT_EQ(unit, 13u);
}

TEST_F(EngineMixingTest, PanShowsHundredths)
{
    loop::IEngineParameterRef pan = track->getTrackParam(loop::kEngineTrackParamPan);
    KVParameter* position = pannerParameter(0);

    ASSERT_EQ(KVParameterSetCurrentValue(position, 0.333f), 0);
    EXPECT_FLOAT_EQ(pan->getValue(), 33.0f);
    pan->setValue(50.0f);
    EXPECT_FLOAT_EQ(mixerValue(position), 0.5f);
}

TEST_F(EngineMixingTest, TrackOffersItsFiveParametersOnce)
{
    EXPECT_EQ(track->getNumParameters(), 5);
    for (int index = 0; index < 5; ++index) {
        loop::IEngineParameterRef parameter = track->getIndexedParameter(index);
        ASSERT_TRUE(parameter.isValid()) << index;
        EXPECT_EQ(parameter, track->getIndexedParameter(index)) << index;
    }
    EXPECT_TRUE(track->getIndexedParameter(5).isNull());
    EXPECT_TRUE(track->getIndexedParameter(-1).isNull());
}

TEST_F(EngineMixingTest, ScheduledValueTakesEffectAtTheBeatsSample)
{
    loop::IEngineParameterRef pan = track->getTrackParam(loop::kEngineTrackParamPan);
    pan->scheduleSetValueAtBeat(-100.0f, 2.0);
    EXPECT_FLOAT_EQ(pan->getValue(), 0.0f);

    // Beat 2 at 120 beats per minute is sample 44100.
    engine->setManualPullTimeRange(0.0, 4.0);
    engine->setManualPullMode(true);
    double position = 0.0;
    while (position + 1024.0 <= 44100.0 && engine->manualPullABuffer(nullptr, &position)) { }
    EXPECT_FLOAT_EQ(pan->getValue(), 0.0f) << "at sample " << position;
    while (engine->manualPullABuffer(nullptr, &position)) { }
    EXPECT_FLOAT_EQ(pan->getValue(), -100.0f);
    engine->setManualPullMode(false);
}

TEST_F(EngineMixingTest, TrackMeterReadsDecibelsOnlyWhileMetering)
{
    float levels[5] = { 1, 1, 1, 1, 1 };
    int count = 5;
    track->getMeterLevels(&count, levels);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(std::vector<float>(levels, levels + 5), std::vector<float>(5, 0.0f));

    // One meter per channel of the stereo track.
    track->setMeterEnable(true);
    count = 2;
    track->getMeterLevels(&count, levels);
    EXPECT_EQ(count, 2);
    EXPECT_FLOAT_EQ(levels[0], -96.0f) << "silence";
    EXPECT_FLOAT_EQ(levels[1], -96.0f) << "silence";
    track->setMeterEnable(false);

    count = 0;
    EXPECT_EQ(failureOf([&] { track->getMeterLevels(&count, levels); }),
        "CEngineTrack::getMeterLevels num meters to fill < 1???");
    count = 1;
    EXPECT_EQ(failureOf([&] { track->getMeterLevels(&count, nullptr); }), "Error: outMeterLevelArray is null!");
}

TEST_F(EngineMixingTest, ParametersAndEffectsOfADeletedTrackDoNothing)
{
    loop::IEngineParameterRef volume = track->getTrackParam(loop::kEngineTrackParamVolume);
    loop::IEngineParameterRef bypass = track->getTrackParam(loop::kEngineTrackParamEffectChainBypass);
    loop::IEngineEffectRef kept = addEffect(kTwoParameterEffect);
    loop::IEngineParameterRef effectLevel = kept->getIndexedParameter(0);
    // Still held here, as a client may hold it, the track outlives its mixer track.
    engine->deleteTrack(track);

    // The effect's unit went with the mixer track's chain.
    EXPECT_EQ(kept->getAudioUnit(), nullptr);
    EXPECT_EQ(kept->countParameters(), 0u);
    kept->setBypass(true);
    effectLevel->setValue(0.0f);

    // Their mixer parameters died with the mixer track; nothing may reach them.
    volume->setValue(0.0f);
    volume->scheduleSetValueAtBeat(0.0f, 1.0);
    EXPECT_EQ(volume->getValue(), 0.0f);
    EXPECT_FALSE(volume->getIsRealTime());
    bypass->setValue(1.0f);
    EXPECT_EQ(bypass->getValue(), 0.0f);
}

TEST_F(EngineMixingTest, SoloingTracksSolosThePreviewOnceForAll)
{
    engine->getTrackForPreview(loop::CAudioSectionRef());
    CEngineTrackRef second = trackOf(engine->newTrack(loop::CAudioSectionRef()));
    loop::IEngineParameterRef firstSolo = track->getTrackParam(loop::kEngineTrackParamSolo);
    loop::IEngineParameterRef secondSolo = second->getTrackParam(loop::kEngineTrackParamSolo);
    loop::IEngineParameterRef previewSolo = engine->getPreviewTrack()->getTrackParam(loop::kEngineTrackParamSolo);

    firstSolo->setValue(1.0f);
    firstSolo->setValue(1.0f);
    secondSolo->setValue(1.0f);
    EXPECT_EQ(loop::CEngineTrackSoloParameter::getNumSoloedTracks(), 2);
    EXPECT_EQ(engine->soloed, 1);
    EXPECT_EQ(previewSolo->getValue(), 1.0f);

    firstSolo->setValue(0.0f);
    EXPECT_EQ(engine->unsoloed, 0);
    secondSolo->setValue(0.0f);
    EXPECT_EQ(engine->unsoloed, 1);
    EXPECT_EQ(previewSolo->getValue(), 0.0f);

    // The preview's own solo is a plain parameter.
    previewSolo->setValue(1.0f);
    EXPECT_EQ(loop::CEngineTrackSoloParameter::getNumSoloedTracks(), 0);
    EXPECT_EQ(dynamic_cast<loop::CEngineTrackSoloParameter*>(previewSolo.getPtr()), nullptr);
}

TEST_F(EngineMixingTest, SoloCountNeitherGoesNegativeNorKeepsTracksThatAreGone)
{
    loop::IEngineParameterRef solo = track->getTrackParam(loop::kEngineTrackParamSolo);
    // A solo that automation set does not count, so clearing it must not uncount.
    solo->scheduleSetValueAtBeat(1.0f, 0.0);
    solo->setValue(0.0f);
    EXPECT_EQ(loop::CEngineTrackSoloParameter::getNumSoloedTracks(), 0);

    solo->setValue(1.0f);
    EXPECT_EQ(loop::CEngineTrackSoloParameter::getNumSoloedTracks(), 1);
    track = nullptr;
    engine = nullptr;
    EXPECT_EQ(loop::CEngineTrackSoloParameter::getNumSoloedTracks(), 0);
}

TEST_F(EngineMixingTest, MutingSwitchesTheMixerTrackAtTheTransportTimeAndResetsEffects)
{
    addEffect(kTwoParameterEffect);
    addEffect(kLongTailEffect);
    loop::CAudioSectionRef loop = enginetest::memorySection(2, 2);
    track->newAudioSection(loop);
    track->cueAudioSectionAtBeat(loop, 0.0, 0.0, 0.0, false, 1.0, 1.0);
    auto* mixer = static_cast<KVTrack*>(mixerTrack());
    ASSERT_TRUE(mixer->IsEnabled());
    loop::IEngineParameterRef mute = track->getTrackParam(loop::kEngineTrackParamMute);

    int resets = MixingTestEffect::resetCount();
    mute->setValue(1.0f);
    EXPECT_FALSE(mixer->IsEnabled());
    EXPECT_EQ(MixingTestEffect::resetCount() - resets, 2);
    EXPECT_EQ(mute->getValue(), 1.0f);
    mute->setValue(0.0f);
    EXPECT_TRUE(mixer->IsEnabled());

    // While playing the switch waits for the transport's sample time.
    engine->setTransportSampleTime(4096.0);
    mute->setValue(1.0f);
    EXPECT_TRUE(mixer->IsEnabled());
}

TEST_F(EngineMixingTest, UnmutingLeavesATrackCuedToSilenceOff)
{
    loop::IEngineParameterRef mute = track->getTrackParam(loop::kEngineTrackParamMute);
    loop::CAudioSectionRef loop = enginetest::memorySection(2, 2);
    track->newAudioSection(loop);
    auto* mixer = static_cast<KVTrack*>(mixerTrack());

    track->cueAudioSectionAtBeat(loop::CAudioSectionRef(), 0.0, 0.0, 0.0, false, 1.0, 1.0);
    mute->setValue(1.0f);
    mute->setValue(0.0f);
    EXPECT_FALSE(mixer->IsEnabled());

    mute->setValue(1.0f);
    track->cueAudioSectionAtBeat(loop, 0.0, 0.0, 0.0, false, 1.0, 1.0);
    EXPECT_FALSE(mixer->IsEnabled()) << "a cue must not undo the user's mute";
    mute->setValue(0.0f);
    EXPECT_TRUE(mixer->IsEnabled());
}

TEST_F(EngineMixingTest, MutingThePreviewUnsolosItWhileTracksAreSoloed)
{
    loop::IEngineTrackRef preview = engine->getTrackForPreview(loop::CAudioSectionRef());
    loop::IEngineParameterRef previewMute = preview->getTrackParam(loop::kEngineTrackParamMute);
    previewMute->setValue(1.0f);
    EXPECT_EQ(engine->unsoloed, 0) << "nothing is soloed";

    track->getTrackParam(loop::kEngineTrackParamSolo)->setValue(1.0f);
    previewMute->setValue(1.0f);
    EXPECT_EQ(engine->unsoloed, 1);
    EXPECT_EQ(preview->getTrackParam(loop::kEngineTrackParamSolo)->getValue(), 0.0f);
    previewMute->setValue(0.0f);
    EXPECT_EQ(preview->getTrackParam(loop::kEngineTrackParamSolo)->getValue(), 1.0f);
    track->getTrackParam(loop::kEngineTrackParamSolo)->setValue(0.0f);
}

TEST_F(EngineMixingTest, EffectsAreInsertedMovedAndDeletedInStepWithTheMixerChain)
{
    ComponentDescription longTail = effect(kLongTailEffect), shortTail = effect(kShortTailEffect);
    loop::IEngineEffectRef two = addEffect(kTwoParameterEffect);
    loop::IEngineEffectRef first = track->newEffectAtChainStart(&longTail);
    loop::IEngineEffectRef middle = track->newEffectAtIndex(&shortTail, 1);
    ASSERT_EQ(track->getNumEffects(), 3u);
    EXPECT_EQ(*track->getEffectVector(), (std::vector<loop::IEngineEffectRef> { first, middle, two }));
    EXPECT_EQ(
        modulesIn(preFaderChain()), (std::vector<KVModule*> { moduleOf(first), moduleOf(middle), moduleOf(two) }));

    track->moveEffectToIndex(two, 0);
    EXPECT_EQ(track->getEffectAtIndex(0), two);
    EXPECT_EQ(
        modulesIn(preFaderChain()), (std::vector<KVModule*> { moduleOf(two), moduleOf(first), moduleOf(middle) }));

    loop::IEngineParameterRef level = first->getIndexedParameter(0);
    track->deleteEffect(first);
    EXPECT_EQ(*track->getEffectVector(), (std::vector<loop::IEngineEffectRef> { two, middle }));
    EXPECT_EQ(modulesIn(preFaderChain()), (std::vector<KVModule*> { moduleOf(two), moduleOf(middle) }));
    // The deleted effect and its parameters no longer reach their destroyed unit.
    EXPECT_EQ(first->getAudioUnit(), nullptr);
    EXPECT_EQ(first->countParameters(), 0u);
    level->setValue(0.0f);
    EXPECT_EQ(level->getValue(), 0.0f);
}

TEST_F(EngineMixingTest, EffectChainMisuseIsRefused)
{
    loop::IEngineEffectRef one = addEffect(kTwoParameterEffect);
    CEngineTrackRef other = trackOf(engine->newTrack(loop::CAudioSectionRef()));
    ComponentDescription description = effect(kTwoParameterEffect);
    loop::IEngineEffectRef foreign = other->newEffectAtChainEnd(&description);

    struct Case {
        const char* name;
        std::function<void()> call;
        std::string message;
    } cases[] = {
        { "move past the end", [&] { track->moveEffectToIndex(one, 1); },
            "CEngineTrack::moveEffectToIndex given index is greater than num of effects in chain." },
        { "move an empty effect", [&] { track->moveEffectToIndex(loop::IEngineEffectRef(), 0); },
            "CEngineTrack::moveEffectToIndex given effect has a NULL module." },
        { "move another track's effect", [&] { track->moveEffectToIndex(foreign, 0); },
            "CEngineTrack::moveEffectToIndex given module is not part of the engine's effect chain." },
        { "delete another track's effect", [&] { track->deleteEffect(foreign); },
            "CEngineTrack::deleteEffect given effect is not part of the track's effect chain." },
        { "effect past the end", [&] { track->getEffectAtIndex(1); },
            "CEngineTrack::getEffectAtIndex given index is greater than num of effects in chain." },
        { "insert past the end", [&] { track->newEffectAtIndex(&description, 2); },
            "CEngineTrack::newEffectAtIndex given index is greater than num of effects in chain." },
    };
    for (const Case& entry : cases)
        EXPECT_EQ(failureOf(entry.call), entry.message) << entry.name;
    EXPECT_EQ(track->getNumEffects(), 1u);
    EXPECT_EQ(other->getNumEffects(), 1u);
    EXPECT_NE(foreign->getAudioUnit(), nullptr);
}

TEST_F(EngineMixingTest, ChainIntegrityNamesTheFirstDifference)
{
    loop::IEngineEffectRef one = addEffect(kTwoParameterEffect);
    loop::IEngineEffectRef two = addEffect(kLongTailEffect);
    EXPECT_NO_THROW(track->checkEffectChainIntegrity());

    // Reordered behind the track's back.
    ASSERT_EQ(KVModuleChainMoveModule(preFaderChain(), 1, moduleOf(one)), 0);
    EXPECT_EQ(failureOf([&] { track->checkEffectChainIntegrity(); }),
        "CEngineTrack::checkEffectChainIntegrity modules don't match at index 0");
    ASSERT_EQ(KVModuleChainMoveModule(preFaderChain(), 0, moduleOf(one)), 0);

    ComponentDescription description = effect(kNoTailEffect);
    KVModule* stranger = nullptr;
    ASSERT_EQ(KVModuleCreateFromAudioUnit(&description, &stranger), 0);
    ASSERT_EQ(KVModuleChainAddModule(preFaderChain(), stranger), 0);
    EXPECT_EQ(failureOf([&] { track->checkEffectChainIntegrity(); }),
        "CEngineTrack::checkEffectChainIntegrity vector size: 2 != KV chain size: 3");
    ASSERT_EQ(KVModuleChainRemoveModule(preFaderChain(), stranger), 0);
    KVModuleDestroy(stranger);
}

TEST_F(EngineMixingTest, TailTimeSumsTheChainAndCountsUnitsWithoutTailsAsZero)
{
    EXPECT_EQ(track->getTailTime(), 0.0);
    addEffect(kLongTailEffect);
    addEffect(kNoTailEffect);
    addEffect(kShortTailEffect);
    EXPECT_DOUBLE_EQ(track->getTailTime(), 0.75);
}

TEST_F(EngineMixingTest, FailedEffectInsertLeavesThePlayingTransportRunning)
{
    addEffect(kTwoParameterEffect);
    engine->startTimelinePlay();
    KVTransport* transport = nullptr;
    ASSERT_EQ(KVMixerGetTransport(engine->getMasterMixer(), &transport), 0);
    Boolean playing = false;
    ASSERT_EQ(KVTransportIsPlaying(transport, &playing), 0);
    ASSERT_TRUE(playing);

    ComponentDescription missing = effect(FourCharCode("gone"));
    EXPECT_EQ(
        failureOf([&] { track->newEffectAtChainEnd(&missing); }).rfind("KVModuleCreateFromAudioUnit failed with", 0),
        0u);
    ASSERT_EQ(KVTransportIsPlaying(transport, &playing), 0);
    EXPECT_TRUE(playing);
    EXPECT_EQ(track->getNumEffects(), 1u);
    engine->stopTimelinePlay();
}

TEST_F(EngineMixingTest, WrappedEffectsOfferTheirParametersThroughTheIndexMap)
{
    struct Case {
        OSType subtype;
        UInt32 flags;
        unsigned offered;
        std::vector<std::pair<unsigned, unsigned>> indices;
    } cases[] = {
        { 148, 0, 11, { { 0, 0 }, { 1, 1 }, { 2, 4 }, { 7, 9 }, { 8, 11 }, { 10, 13 } } },
        { 147, 0, 7, { { 0, 0 }, { 1, 3 }, { 3, 5 }, { 4, 7 }, { 6, 9 } } },
        { 149, 0, 4, { { 2, 2 } } },
        // Fewer parameters than it hides: none offered.
        { 148, kUndersizedFlag, 0, {} },
    };
    for (const Case& entry : cases) {
        loop::IEngineEffectRef wrapped = addEffect(entry.subtype, kWrappedManufacturer, entry.flags);
        auto* inner = dynamic_cast<loop::CEngineEffect*>(wrapped.getPtr());
        EXPECT_EQ(wrapped->countParameters(), entry.offered) << entry.subtype;
        EXPECT_TRUE(wrapped->getIndexedParameter(entry.offered).isNull()) << entry.subtype;
        for (auto [offered, unitIndex] : entry.indices)
            EXPECT_EQ(inner->convertVORNIndexIfNeeded(offered), unitIndex) << entry.subtype << " " << offered;
    }
}

TEST_F(EngineMixingTest, TextBoxValuesGoThroughTheWrappedEditorOnly)
{
    loop::IEngineEffectRef wrapped = addEffect(148, kWrappedManufacturer);
    // The test editor shows parameter × 10 + element, the element being the unit index + 1.
    EXPECT_FLOAT_EQ(wrapped->getTextBoxValueFromParameterValue(2, 3.0f), 35.0f);
    EXPECT_FLOAT_EQ(wrapped->getParameterValueFromTextBoxValue(2, 35.0f), 3.0f);
    wrapped->getIndexedParameter(1)->setValue(2.0f);
    EXPECT_FLOAT_EQ(wrapped->getTextBoxValueForParameter(1), 22.0f);
    EXPECT_FLOAT_EQ(wrapped->getTextBoxValueForParameter(11), 0.0f) << "no such parameter";
    int idles = MixingTestEffect::idleCount();
    wrapped->tickleVORNIdle();
    EXPECT_EQ(MixingTestEffect::idleCount(), idles + 1);

    loop::IEngineEffectRef plain = addEffect(kTwoParameterEffect);
    EXPECT_FLOAT_EQ(plain->getTextBoxValueFromParameterValue(1, 3.0f), 3.0f);
    EXPECT_FLOAT_EQ(plain->getParameterValueFromTextBoxValue(1, 35.0f), 35.0f);
    plain->tickleVORNIdle();
    EXPECT_EQ(MixingTestEffect::idleCount(), idles + 1);
}

TEST_F(EngineMixingTest, EffectParametersShowGainsInDecibelsAndKnowMeters)
{
    loop::IEngineEffectRef two = addEffect(kTwoParameterEffect);
    loop::IEngineParameterRef level = two->getIndexedParameter(0);
    level->setValue(0.0f);
    EXPECT_NEAR(level->getValue(), 0.0f, 1e-5f);
    std::string name;
    level->copyName(&name);
    EXPECT_EQ(name, "Level");
    EXPECT_FALSE(level->getIsMeter());

    loop::IEngineEffectRef meter = addEffect(kMeterSubtype, kBuiltInUnitManufacturer);
    EXPECT_TRUE(meter->getIndexedParameter(0)->getIsMeter());
    EXPECT_FALSE(meter->getIndexedParameter(5)->getIsMeter()) << "the gain is writable";
}

TEST_F(EngineMixingTest, BypassesOfEffectsAndOfTheChain)
{
    loop::IEngineEffectRef one = addEffect(kTwoParameterEffect);
    one->scheduleSetBypassAtBeat(true, 8.0);
    EXPECT_TRUE(one->getIsBypassed());
    one->setBypass(false);
    EXPECT_FALSE(one->getIsBypassed());

    loop::IEngineParameterRef chainBypass = track->getTrackParam(loop::kEngineTrackParamEffectChainBypass);
    chainBypass->setValue(1.0f);
    EXPECT_EQ(chainBypass->getValue(), 1.0f);
    EXPECT_TRUE(track->getEffectChainBypass());
    chainBypass->setValue(0.0f);
    EXPECT_EQ(chainBypass->getValue(), 0.0f);
}

TEST_F(EngineMixingTest, MasterEffectNeedsAnEngineAndSitsBeforeTheMasterLevel)
{
    ComponentDescription description = effect(kTwoParameterEffect);
    EXPECT_EQ(failureOf([&] { loop::CEngineMasterEffect(nullptr, &description, 0); }), "Error: m_engine is null!");

    loop::IEngineEffectRef master(new loop::CEngineMasterEffect(engine.getPtr(), &description, 0));
    KVModuleChain* chain = nullptr;
    ASSERT_EQ(KVMixerGetPreLevelInserts(engine->getMasterMixer(), &chain), 0);
    EXPECT_EQ(modulesIn(chain), (std::vector<KVModule*> { moduleOf(master) }));
    EXPECT_EQ(master->countParameters(), 2u);
    master->ownerIsInvalid();
    EXPECT_EQ(master->countParameters(), 0u);
}

// Collects what a recorder delivers.
struct Delivery {
    std::size_t bytes = 0;
    static void receive(void* context, const void*, SInt32 byteCount)
    {
        static_cast<Delivery*>(context)->bytes += std::size_t(byteCount);
    }
};

AudioStreamBasicDescription bigEndian16(UInt32 channels)
{
    AudioStreamBasicDescription format {};
    format.mSampleRate = 44100.0;
    format.mFormatID = FourCharCode("lpcm");
    format.mFormatFlags = kAudioFormatFlagIsBigEndian | kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
    format.mBytesPerPacket = format.mBytesPerFrame = 2 * channels;
    format.mFramesPerPacket = 1;
    format.mChannelsPerFrame = channels;
    format.mBitsPerChannel = 16;
    return format;
}

class EngineRecorderTest : public EngineMixingTest {
protected:
    // Renders the engine offline from beat 0 to the end beat; answers the frames rendered.
    double pull(double endBeat)
    {
        engine->setManualPullTimeRange(0.0, endBeat);
        engine->setManualPullMode(true);
        double position = 0.0;
        while (engine->manualPullABuffer(nullptr, &position)) { }
        engine->setManualPullMode(false);
        return position;
    }
};

TEST_F(EngineRecorderTest, RecordersDeliverTheFormatTheyWereAskedFor)
{
    track->enable();
    AudioStreamBasicDescription stereo = bigEndian16(2), mono = bigEndian16(1);
    Delivery mix, single;
    loop::IEngineRecorderRef master = engine->getEngineRecorder(&Delivery::receive, &mix, &stereo);
    loop::IEngineRecorderRef tap = track->getTrackRecorder(&Delivery::receive, &single, &mono);
    EXPECT_EQ(track->getTrackRecorder(&Delivery::receive, &mix, &stereo), tap) << "made once";
    master->startRecordingNow();
    tap->startRecordingNow();

    double frames = pull(1.0);
    ASSERT_EQ(frames, 22050.0);
    EXPECT_EQ(mix.bytes, 22050u * 4);
    EXPECT_EQ(single.bytes, 22050u * 2);
}

TEST_F(EngineRecorderTest, RecordingStartsAndStopsAtTheBeatsSamples)
{
    AudioStreamBasicDescription stereo = bigEndian16(2);
    Delivery mix;
    loop::IEngineRecorderRef master = engine->getEngineRecorder(&Delivery::receive, &mix, &stereo);
    // Beats 0.5 and 1.5 at 120 beats per minute are samples 11025 and 33075.
    master->scheduleRecordingStart(0.5);
    master->scheduleRecordingStop(1.5);
    pull(2.0);
    EXPECT_EQ(mix.bytes, (33075u - 11025u) * 4);
}

TEST_F(EngineRecorderTest, GainIsSetInDecibels)
{
    struct ExposedRecorder : loop::CEngineMasterRecorder {
        using CEngineMasterRecorder::CEngineMasterRecorder;
        KVParameter* gain() const { return m_gainParameter; }
    };
    AudioStreamBasicDescription stereo = bigEndian16(2);
    Delivery mix;
    zeltrix::CSharedObjectRef<ExposedRecorder> recorder(
        new ExposedRecorder(engine.getPtr(), engine->getMasterMixer(), &Delivery::receive, &mix, &stereo));
    recorder->setRecordingGaindB(0.0f);
    EXPECT_FLOAT_EQ(mixerValue(recorder->gain()), 1.0f);
    recorder->setRecordingGaindB(-6.0f);
    EXPECT_NEAR(mixerValue(recorder->gain()), 0.501f, 1e-3f);
}

TEST_F(EngineRecorderTest, RecorderWithoutAUnitRefusesToRecord)
{
    AudioStreamBasicDescription stereo = bigEndian16(2);
    Delivery none;
    loop::CEngineRecorder recorder(nullptr, nullptr, &Delivery::receive, &none, &stereo);
    EXPECT_EQ(failureOf([&] { recorder.startRecordingNow(); }), "Error: m_effectModule is null!");
    EXPECT_EQ(failureOf([&] { recorder.setRecordingGaindB(0.0f); }), "Error: m_effectModule is null!");
    EXPECT_EQ(failureOf([&] { recorder.beatsToSamples(1.0); }), "Error: m_track is null!");
}

TEST_F(EngineRecorderTest, TrackRecorderHeldPastItsTrackGoesQuiet)
{
    AudioStreamBasicDescription mono = bigEndian16(1);
    Delivery single;
    loop::IEngineRecorderRef tap = track->getTrackRecorder(&Delivery::receive, &single, &mono);
    engine->deleteTrack(track);
    track = nullptr;
    EXPECT_EQ(failureOf([&] { tap->startRecordingNow(); }), "Error: m_effectModule is null!");
}

} // namespace
