// The song's effects kept in step with the real engine: creating, synchronising, moving and
// removing engine effects, parameter values and their conversions, and resets.
#include <cmath>
#include <limits>

#include "Document/LoopParameterList.h"
#include "Document/SongArchive.h"
#include "Engine/IEngine.h"
#include "Foundation/HostServices.h"
#include "Foundation/ParameterAssertion.h"
#include "Middleman/MatchMaker.h"
#include "Morvena/Categories/AUExtras.h"
#include "Morvena/EffectUtilities.h"
#include "Morvena/Tests/MorvenaRig.h"
#include "Plinthe/Support/LoopConstants.h"
#include "TestSupport/WaitUntil.h"

namespace morvenatest {
namespace {

// The rig leaves the song unbound, so a test decides for itself when the engine is built by
// calling bindSong. Some work needs the time before that: setting a tempo for the first
// synchronisation to find, or trying calls while no engine runs.
class EngineBinding : public MorvenaRig {
protected:
    // The song at this tempo, as the Configuration reads it at the playhead.
    void setTempo(float tempo)
    {
        setSongTempo(tempo);
        // Without a current model there is no playhead to read the tempo at, so the check is
        // skipped when a test sets the tempo before binding. A failed assertion here returns from
        // this helper only; the calling test goes on.
        if (configuration->currentModel()) {
            ASSERT_FLOAT_EQ(configuration->currentTempo(), tempo);
        }
    }
    // Runs the body and hands back the text of the precondition that failed, so that a test can
    // tell which check stopped the call. Only ParameterAssertion is caught; another exception
    // passes through to the test.
    template <class Body> static std::string failedCondition(Body&& body)
    {
        try {
            body();
        } catch (const foundation::ParameterAssertion& failure) {
            return failure.condition();
        }
        return "";
    }
};

TEST_F(EngineBinding, SynchronisesParametersFromTheEngineOnce)
{
    // The engine has to exist before addEffect, which makes the engine effect and reads the
    // parameters from it at once. The tempo has to be set by then too, because the Tempo parameter
    // takes its first value from it.
    bindSong();
    setTempo(120.0f);
    LoopEffect* effect = addEffect(row(1), kPresetUnit, "Preset Gain");
    LoopParameterList* list = effect->parameters();
    ASSERT_EQ(list->numberOfParameters(), std::uint32_t(kPresetUnitParameterCount));

    struct Expected {
        const char* name;
        std::uint32_t unit;
        float minimum, maximum, value;
    };
    // Rows stand in the order of the parameter IDs, since the loop uses one index for both.
    // Tempo's 54 comes from the 120 BPM set above: 60 BPM is 0 and 200 BPM is 126, so 120 lies at
    // (120 - 60) * 126 / 140 = 54.
    const Expected expected[kPresetUnitParameterCount] = {
        { "Drive", kAudioUnitParameterUnit_Generic, 0.0f, 1.0f, 0.5f },
        { "Tempo", kAudioUnitParameterUnit_BPM, 0.0f, 126.0f, 54.0f },
        { "Shape", kAudioUnitParameterUnit_Indexed, 0.0f, 3.0f, 1.0f },
        { "Meter", kAudioUnitParameterUnit_Generic, 0.0f, 1.0f, 0.0f },
        { "Backwards", kAudioUnitParameterUnit_Generic, 5.0f, 5.0f, 5.0f },
        { "Steps", kAudioUnitParameterUnit_Indexed, 0.0f, 3.0f, 0.0f },
        { "Rate", kAudioUnitParameterUnit_Generic, 0.0f, 10.0f, 2.0f },
        { "Delay", kAudioUnitParameterUnit_Milliseconds, 0.0f, 1000.0f, 250.0f },
    };
    for (std::uint32_t i = 0; i < kPresetUnitParameterCount; ++i) {
        LoopParameter* p = parameter(effect, i);
        // Stops the test before a missing parameter would be dereferenced below.
        ASSERT_TRUE(p);
        EXPECT_EQ(p->parameterID(), i);
        EXPECT_EQ(p->name(), expected[i].name);
        EXPECT_EQ(p->unitType(), expected[i].unit) << p->name();
        EXPECT_EQ(p->minimumValue(), expected[i].minimum) << p->name();
        EXPECT_EQ(p->maximumValue(), expected[i].maximum) << p->name();
        EXPECT_EQ(p->value(), expected[i].value) << p->name();
        EXPECT_EQ(p->effect(), effect);
    }
    // The unit itself: a value out of range and one that is not a number gave way to the default,
    // the tempo took its place on the index scale.
    EXPECT_EQ(unitValue(effect, kDrive), 0.5f);
    EXPECT_EQ(unitValue(effect, kRate), 2.0f);
    EXPECT_EQ(unitValue(effect, kTempo), 54.0f);
    EXPECT_EQ(unitValue(effect, kBackwards), 5.0f) << "outside the range collapsed onto its maximum";

    // Eight parameters less the meter leaves seven. The assertion guards the loop after it, which
    // fetches exactly seven by index.
    ASSERT_EQ(effect->numberOfDisplayableParameters(), 7u) << "the read-only meter is not displayed";
    for (std::uint32_t i = 0; i < 7; ++i)
        EXPECT_NE(effect->displayableParameterAtIndex(i)->name(), "Meter");

    // A list that holds parameters is never rebuilt.
    parameter(effect, kDrive)->setValue(0.25f);
    // The list now holds 0.25 where the first synchronisation had brought 0.5, so a list filled
    // again from the defaults would show in the value. The call must not make a second engine
    // effect either, hence the count of one on the track.
    EffectUtilities::synchronizeWithEngine(effect);
    EXPECT_EQ(list->numberOfParameters(), std::uint32_t(kPresetUnitParameterCount));
    EXPECT_EQ(parameter(effect, kDrive)->value(), 0.25f);
    EXPECT_EQ(engineEffectCount(1), 1u);
    // Given back: the engine's own threads may hold it for a moment, but never keep it.
    const bool given = testsupport::waitUntil([&] { return song->tryLock(); });
    EXPECT_TRUE(given) << "the song's lock is given back";
    // A successful tryLock leaves the lock with this test, so it has to be released again, but
    // only if it was really taken.
    if (given)
        song->unlock();
}

TEST_F(EngineBinding, TempoParametersSynchroniseToTheSongTempo)
{
    struct Case {
        float tempo;
        float tempoIndex;
    };
    // Songs go from 20 to 999 BPM; the index stands for 60 to 200 only, and stays on its scale.
    for (const Case c :
        { Case { 120.0f, 54.0f }, Case { 60.0f, 0.0f }, Case { 200.0f, 126.0f }, Case { loop::kMinimumTempo, 0.0f },
            Case { 59.0f, 0.0f }, Case { 201.0f, 126.0f }, Case { loop::kMaximumTempo, 126.0f } }) {
        // Tempo first, then the engine, then the effect: the value under test is the one chosen
        // during the effect's first synchronisation. Since no model is current yet, setTempo skips
        // its own check in this loop.
        setTempo(c.tempo);
        bindSong();
        LoopEffect* effect = addEffect(row(0), kPresetUnit, "Preset Gain");
        EXPECT_FLOAT_EQ(parameter(effect, kTempo)->value(), c.tempoIndex) << c.tempo << " BPM";
        // The document's value and the unit's are compared separately, because the index has to
        // reach both. For 201 BPM the scale would run past its end, so both stay at 126; for 59
        // both stay at 0.
        EXPECT_FLOAT_EQ(unitValue(effect, kTempo), c.tempoIndex) << c.tempo << " BPM";
        // Row 0 is emptied and the model released, so the next tempo meets a new effect and a
        // newly built engine. The effect pointer must not be used after this.
        row(0)->removeEffect(effect);
        configuration->releaseCurrentModel();
    }
    // The index scale belongs to the range 0 to 126. With 40 to 300 the tempo itself is the value:
    // 120 stays 120, and 999 is held at the maximum of 300.
    EXPECT_EQ(EffectUtilities::linkedTempoValue(120.0f, 40.0f, 300.0f), 120.0f) << "other ranges take the tempo";
    EXPECT_EQ(EffectUtilities::linkedTempoValue(999.0f, 40.0f, 300.0f), 300.0f) << "within their range";
}

TEST_F(EngineBinding, TempoLinkedValuesShowTheTempoTheyStandFor)
{
    bindSong();
    setTempo(120.0f);
    LoopEffect* effect = addEffect(row(0), kPresetUnit, "Preset Gain");
    LoopParameter* tempo = parameter(effect, kTempo);
    ASSERT_EQ(tempo->value(), 54.0f);
    ASSERT_TRUE(tempo->tempoLinked()) << "tempos, seconds and milliseconds follow the song's tempo";
    // The tempo at link time is the base that later changes are measured against. Song and link
    // tempo are equal here, so the box shows the plain meaning of the stored index.
    tempo->setTempoAtLinkTime(120.0f);
    EXPECT_FLOAT_EQ(EffectUtilities::getTextBoxValueForParameter(effect, tempo), 120.0f)
        << "54 on the index is 120 BPM";
    // Only the song's tempo changes; nothing writes to the parameter. The shown value is worked
    // out when it is asked for.
    setTempo(150.0f);
    EXPECT_FLOAT_EQ(EffectUtilities::getTextBoxValueForParameter(effect, tempo), 150.0f)
        << "the linked tempo follows the song";

    LoopParameter* delay = parameter(effect, kDelay);
    delay->setTempoAtLinkTime(120.0f);
    // The song still runs at 150 BPM, so 250 ms linked at 120 BPM shows as 250 * 120 / 150 = 200
    // ms.
    EXPECT_FLOAT_EQ(EffectUtilities::getTextBoxValueForParameter(effect, delay), 250.0f * 120.0f / 150.0f)
        << "a time shrinks as the tempo rises";
    EXPECT_EQ(EffectUtilities::getTextBoxValueForParameter(effect, parameter(effect, kRate)), 2.0f)
        << "not linked: the engine's value";

    configuration->startTransport();
    ASSERT_TRUE(configuration->playingTimeline());
    // Link tempo and song tempo still differ, as they did when 200 was expected above. Only the
    // running transport makes the difference, which is why the line before insists that it is
    // running.
    EXPECT_EQ(EffectUtilities::getTextBoxValueForParameter(effect, delay), 250.0f) << "while playing, the plain value";
    configuration->stopTransport();
}

TEST_F(EngineBinding, WrappedEffectsConvertTextBoxValuesThroughTheirPrivateProperties)
{
    bindSong();
    LoopEffect* chorus = addEffect(row(0), kChorus, "Chorus");
    LoopEffect* plain = addEffect(row(0), kPresetUnit, "Preset Gain");
    AudioUnit unit = EffectUtilities::engineEffect(chorus)->getAudioUnit();
    // Asks the unit directly, to have an answer that does not come through EffectUtilities. The
    // one buffer works both ways: the value to convert goes in with the request and the converted
    // value replaces it.
    auto exchange = [&](AudioUnitPropertyID property, AudioUnitElement element, Float32 value) {
        UInt32 size = sizeof value;
        EXPECT_EQ(AudioUnitGetProperty(unit, property, kAudioUnitScope_Global, element, &value, &size), noErr);
        return value;
    };
    // Makes sure that the loop has parameters to compare and cannot pass by doing nothing.
    ASSERT_GT(chorus->parameters()->numberOfParameters(), 2u);
    int converted = 0;
    for (std::uint32_t i = 0; i < chorus->parameters()->numberOfParameters(); ++i) {
        LoopParameter* p = parameter(chorus, i);
        const float position = p->value();
        const float shown = EffectUtilities::getTextBoxValueFromParameterValue(chorus, position, p);
        // The list counts from 0 and the wrapped unit from 1, so list index 0 is asked for as
        // element 1. Floats are compared exactly, as both sides should be the unit's own answer to
        // the same question.
        EXPECT_EQ(shown, exchange(45680, i + 1, position)) << p->name();
        EXPECT_EQ(EffectUtilities::getParameterValueFromTextBoxValue(chorus, shown, p), exchange(45679, i + 1, shown))
            << p->name();
        EXPECT_EQ(EffectUtilities::getTextBoxValueForParameter(chorus, p), exchange(45678, i + 1, position))
            << p->name();
        // Adds one for each parameter whose shown value differs from its position. If conversion
        // merely returned its input on both sides, the comparisons above would still agree; the
        // check after the loop rules that out.
        converted += shown != position;
    }
    EXPECT_GT(converted, 0) << "positions and shown values differ for some parameter";

    // An effect that is not wrapped passes values through in both directions. They are not fitted
    // to the range either: 0.75 comes back unchanged even for Backwards, whose range is 5 to 5.
    for (std::uint32_t i = 0; i < kPresetUnitParameterCount; ++i) {
        EXPECT_EQ(EffectUtilities::getTextBoxValueFromParameterValue(plain, 0.75f, parameter(plain, i)), 0.75f);
        EXPECT_EQ(EffectUtilities::getParameterValueFromTextBoxValue(plain, 0.75f, parameter(plain, i)), 0.75f);
    }
    // The chorus does convert values, yet a parameter that sits in no effect's list has no place
    // to be addressed by, so 3.0 must come back as it went in.
    Ref<LoopParameter> loose = LoopParameter::create();
    EXPECT_EQ(EffectUtilities::getParameterValueFromTextBoxValue(chorus, 3.0f, loose.get()), 3.0f)
        << "a parameter of no effect converts nothing";
}

TEST_F(EngineBinding, AWrappedEffectHidingParametersIsAddressedByTheEnginesIndexes)
{
    bindSong();
    LoopEffect* tape = addEffect(row(2), kTapeDelay, "Tape Delay");
    UInt32 size = 0;
    Boolean writable = false;
    AudioUnit unit = EffectUtilities::engineEffect(tape)->getAudioUnit();
    // Only the size of the unit's parameter list is needed, so the IDs themselves are not fetched.
    ASSERT_EQ(
        AudioUnitGetPropertyInfo(unit, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, &size, &writable),
        noErr);
    // The size is in bytes, and dividing it by the size of one ID gives the number of parameters
    // the unit has. The document's list must be three shorter, the parameters that are left out of
    // it.
    EXPECT_EQ(tape->parameters()->numberOfParameters() + 3, size / sizeof(AudioUnitParameterID));
    for (std::uint32_t i = 0; i < tape->parameters()->numberOfParameters(); ++i)
        EXPECT_FALSE(parameter(tape, i)->name().empty());
}

TEST_F(EngineBinding, ASongsEffectsBindToTheEngineOnceWhenItIsOpened)
{
    bindSong();
    LoopEffect* chorus = addEffect(row(0), kChorus, "Chorus");
    addEffect(row(0), kPresetUnit, "Preset Gain");
    addEffect(song->masterRow(), kChorus, "Master Chorus");
    parameter(chorus, 1)->setValue(parameter(chorus, 1)->maximumValue());
    // The document's value and the engine's are set by separate calls. The archive below is made
    // from the song, so it is the value set in the line above that has to survive.
    EffectUtilities::setEngineValue(chorus, parameter(chorus, 1)->maximumValue(), 1);
    EXPECT_EQ(engineEffectCount(0), 2u);

    // Archived while the first song is still bound. That song stays alive in the rig after its
    // engine is released, so chorus can still be compared with its restored counterpart.
    Ref<LoopModel> reopened = SongArchive::songWithData(SongArchive::archivedData(*song));
    configuration->releaseCurrentModel();
    // Making the song current is all that is done here: no makeEngineEffect call follows, so the
    // engine effects counted below came from the binding itself.
    configuration->setCurrentModel(reopened.get());
    LoopRow* first = reopened->rowAtIndex(0);
    ASSERT_EQ(first->numberOfEffects(), 2u);
    EXPECT_EQ(engineEffectCount(0), 2u) << "one engine effect per effect of the song";
    LoopEffect* restored = first->effectAtIndex(0);
    // Another synchronisation of an effect that is already bound must find its engine effect and
    // not add one; the count stays at two.
    EffectUtilities::synchronizeWithEngine(restored);
    EXPECT_EQ(engineEffectCount(0), 2u);
    EXPECT_EQ(restored->parameters()->numberOfParameters(), chorus->parameters()->numberOfParameters());
    // unitValue takes the unit's own ID, so the parameter at list index 1 is read with ID 2.
    EXPECT_EQ(unitValue(restored, 2), parameter(chorus, 1)->maximumValue())
        << "the stored value reached the unit (a wrapped unit counts its parameters from 1)";
    EXPECT_TRUE(EffectUtilities::engineEffect(reopened->masterRow()->effectAtIndex(0)));
}

TEST_F(EngineBinding, EffectsMoveAndLeaveTheirChains)
{
    bindSong();
    LoopEffect* a = addEffect(row(1), kChorus, "A");
    LoopEffect* b = addEffect(row(1), kPresetUnit, "B");
    // The unit handles are kept to tell moving from rebuilding. An effect that was removed and
    // made anew would have the right place in the chain but a different unit.
    const AudioUnit unitA = EffectUtilities::engineEffect(a)->getAudioUnit();
    const AudioUnit unitB = EffectUtilities::engineEffect(b)->getAudioUnit();
    // The engine's chain and the song's row are reordered by two calls, and neither stands in for
    // the other. Both have to be given the same index, or the two orders drift apart.
    EffectUtilities::moveEffectToRowAtIndex(b, 0);
    row(1)->moveEffect(b, 0);
    EXPECT_EQ(EffectUtilities::engineEffect(b)->getAudioUnit(), unitB);
    EXPECT_EQ(EffectUtilities::engineEffect(a)->getAudioUnit(), unitA);
    loop::IEngineTrackRef track = configuration->matchMaker()->getTrackForRow(1);
    EXPECT_EQ(track->getEffectAtIndex(0)->getAudioUnit(), unitB) << "the engine's chain has the song's order";

    // Back down again, the engine first as the editing interface does it.
    EffectUtilities::moveEffectToRowAtIndex(b, 1);
    row(1)->moveEffect(b, 1);
    EXPECT_EQ(track->getEffectAtIndex(0)->getAudioUnit(), unitA);
    EXPECT_EQ(track->getEffectAtIndex(1)->getAudioUnit(), unitB);

    // The engine effect goes first, while the effect still has its row. After the row has let go
    // of it, the pointer is not used again.
    EffectUtilities::removeEngineEffect(a);
    row(1)->removeEffect(a);
    EXPECT_EQ(engineEffectCount(1), 1u);

    LoopEffect* master = addEffect(song->masterRow(), kPresetUnit, "Master");
    ASSERT_TRUE(EffectUtilities::engineEffect(master));
    // Effects of the master row belong to no track. They are found through the configuration and
    // counted in the engine's own effect vector, which has to be empty again at the end.
    EXPECT_EQ(
        configuration->engineEffectAtIndex(0)->getAudioUnit(), EffectUtilities::engineEffect(master)->getAudioUnit());
    EffectUtilities::removeEngineEffect(master);
    song->masterRow()->removeEffect(master);
    EXPECT_FALSE(configuration->getEngine()->getEffectVector()->size());
}

TEST_F(EngineBinding, ResetsThroughTheDocumentOrAtOnce)
{
    bindSong();
    LoopEffect* effect = addEffect(row(0), kPresetUnit, "Preset Gain");
    // Puts 0.9 into both the unit and the document, so that the checks below can tell which of the
    // two a reset has touched.
    EffectUtilities::setEngineValue(effect, 0.9f, kDrive);
    parameter(effect, kDrive)->setValue(0.9f);
    {
        // While this object lives it is the song's document, and the reset is handed to it as a
        // request. It only writes the request down, so both values stay at 0.9. At the end of the
        // block it detaches itself, and the same call afterwards takes effect at once.
        RecordingDocument document(song.get());
        EffectUtilities::resetParameterAtIndex(effect, kDrive);
        EXPECT_EQ(document.log, (std::vector<std::string> { "change Drive to 0.5" }));
        EXPECT_EQ(parameter(effect, kDrive)->value(), 0.9f) << "the document makes the change";
        EXPECT_EQ(unitValue(effect, kDrive), 0.9f);
    }
    setTempo(100.0f);
    EffectUtilities::resetParameterAtIndex(effect, kDrive);
    EffectUtilities::resetParameterAtIndex(effect, kDelay);
    EXPECT_EQ(parameter(effect, kDrive)->value(), 0.5f);
    EXPECT_EQ(unitValue(effect, kDrive), 0.5f);
    EXPECT_EQ(parameter(effect, kDelay)->tempoAtLinkTime(), 100.0f) << "linked anew at the current tempo";
    // The unit has eight parameters, so index 40 finds none and the call stops at its
    // precondition.
    EXPECT_EQ(failedCondition([&] { EffectUtilities::resetParameterAtIndex(effect, 40); }), "parameter");

    // A whole reset: back to the default preset, then every parameter's default.
    Ref<LoopEffectPresetManager> manager = managerFor(effect);
    ASSERT_EQ(manager->defaultPresetID(), 0);
    EffectUtilities::setEngineValue(effect, 0.8f, kDrive);
    EffectUtilities::setEngineValue(effect, 3.0f, kShape);
    EffectUtilities::reset(effect);
    // The cast picks the number alternative of the preset, which can hold either a number or a
    // string.
    EXPECT_EQ(effect->preset(), LoopEffect::Preset(std::int32_t(0)));
    EXPECT_EQ(unitValue(effect, kDrive), 0.5f);
    EXPECT_EQ(unitValue(effect, kShape), 1.0f);
    EXPECT_EQ(parameter(effect, kShape)->value(), 1.0f);
}

TEST_F(EngineBinding, IndexedParametersTellTheirValues)
{
    bindSong();
    LoopEffect* effect = addEffect(row(0), kPresetUnit, "Preset Gain");
    LoopParameter* shape = parameter(effect, kShape);
    LoopParameter* steps = parameter(effect, kSteps);
    const std::vector<std::string> names { "Sine", "Square", "Saw", "Noise" };
    EXPECT_EQ(AUExtras::indexedParameterValueStrings(shape), names);
    EXPECT_EQ(shape->indexedValueStrings(), names) << "kept in the parameter";
    EXPECT_EQ(AUExtras::numberOfIndexedValues(shape), 4);
    EXPECT_FALSE(AUExtras::indexedParameterValueStrings(steps));
    // Without names the count comes from the range: 3 - 0 + 1 = 4.
    EXPECT_EQ(AUExtras::numberOfIndexedValues(steps), 4) << "range 0..3 without names";

    // Releasing the model takes the engine away but not the song, which the rig still holds, so
    // the parameter pointers stay usable. What is answered from here on can only come from the
    // document.
    configuration->releaseCurrentModel();
    ASSERT_FALSE(configuration->getEngine());
    EXPECT_EQ(AUExtras::numberOfIndexedValues(steps), 0) << "no engine runs";
    EXPECT_EQ(AUExtras::indexedParameterValueStrings(shape), names) << "the names were kept";
}

TEST_F(EngineBinding, FailedPreconditionsNameTheirCondition)
{
    // Belongs to no row and has no engine effect. Merely asking for its engine effect gives
    // nothing, while the calls that need one stop, each at its own condition.
    Ref<LoopEffect> loose = LoopEffect::create("Loose", kPresetUnit);
    EXPECT_EQ(failedCondition([&] { EffectUtilities::makeEngineEffect(loose.get()); }), "row");
    EXPECT_FALSE(EffectUtilities::engineEffect(loose.get()));
    EXPECT_EQ(failedCondition([&] { EffectUtilities::synchronizeWithEngine(loose.get()); }), "engineEffect");
    EXPECT_EQ(failedCondition([&] { EffectUtilities::setEngineValue(loose.get(), 1.0f, 0); }), "effect");

    // The engine's own failures pass through: no engine effect is made for a unit that is not there.
    bindSong();
    // The effect is appended by hand because addEffect would go on to make the engine effect
    // outside the expected throw. It has a row, so the precondition on the row holds and the
    // failure comes from further down.
    Ref<LoopEffect> gone = LoopEffect::create("Gone", { kAudioUnitType_Effect, 9999, kWrapped, 0, 0 });
    row(0)->appendEffect(gone.get());
    EXPECT_THROW(EffectUtilities::makeEngineEffect(gone.get()), std::exception);
    // The failed attempt must leave nothing half made in the track.
    EXPECT_EQ(engineEffectCount(0), 0u);
    row(0)->removeEffect(gone.get());

    // Only the shared pointer is cleared; the rig keeps its own reference, so the configuration
    // lives on. It has to be put back before the test ends, as the rig's teardown still has a
    // bound song to release.
    foundation::HostServices::setConfiguration(nullptr);
    EXPECT_EQ(failedCondition([&] { EffectUtilities::engineEffect(loose.get()); }), "configuration");
    foundation::HostServices::setConfiguration(configuration.get());
}

} // namespace
} // namespace morvenatest
