/*
 * Checks rows, effects, parameters and envelopes through their interface objects, looking at
 * values, ownership and raised messages. Objects are mostly made with create, which fills in
 * defaults, while wrap around a bare inner object shows the state without them. Retain counts are
 * compared as exact numbers: the test's own reference counts as one, and a container or envelope
 * that holds the object adds another. An extra reference taken in the middle of a test would
 * therefore break the counts that follow. Window behaviour is observed through counters on a fake
 * window placed straight into an effect's state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Document/CEffect.h"
#include "Document/CParameterList.h"
#include "Document/Envelope.h"
#include "Document/EnvelopePoint.h"
#include "Document/LoopEffect.h"
#include "Document/LoopParameter.h"
#include "Document/LoopParameterList.h"
#include "Document/LoopRow.h"
#include "Document/LoopTimeslice.h"
#include "Document/Tests/InterfaceFixture.h"
#include "Foundation/ApplicationActivity.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/WeakRef.h"
#include "Plinthe/Support/LoopConstants.h"
#include "Plinthe/Support/LoopPreferences.h"

using foundation::Ref;
using interfacetest::FakeWindow;
using interfacetest::reasonOf;

namespace {

// kDelay and kOtherDelay differ only in their last two fields and are expected to count as the
// same component. kReverb has another subtype and is expected to differ from both.
constexpr ComponentDescription kDelay { FourCharCode("aufx"), FourCharCode("dely"), FourCharCode("tsyn"), 0, 0 };
constexpr ComponentDescription kOtherDelay { FourCharCode("aufx"), FourCharCode("dely"), FourCharCode("tsyn"), 1, 1 };
constexpr ComponentDescription kReverb { FourCharCode("aufx"), FourCharCode("rvb2"), FourCharCode("tsyn"), 0, 0 };

float preference(const char* key) { return LoopPreferences::floatForKey(key); }

// An effect whose custom window is open.
Ref<LoopEffect> effectWithWindow(Ref<FakeWindow>& window)
{
    // The window goes directly into the effect's state, with no view being opened. The caller
    // keeps its own reference, so the counters can still be read after the effect has let go of
    // the window.
    Ref<LoopEffect> effect = LoopEffect::create("Delay", kDelay);
    window = Ref<FakeWindow>(new FakeWindow);
    effect->customWindowState().window = window;
    return effect;
}

} // namespace

TEST(LoopRowInterface, NewRowHasTheStandardParametersAndEnvelopes)
{
    Ref<LoopRow> row = LoopRow::create("Drums");
    EXPECT_EQ(row->name(), "Drums");
    EXPECT_EQ(row->description(), "name=Drums");
    LoopParameterList* list = row->parameters();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->row(), row.get());

    struct Expected {
        std::uint32_t parameterID;
        const char* name;
        float value;
        float minimum;
        float maximum;
        std::uint32_t unitType;
    };
    // Listed in list order, which is not ID order: ID 4 comes last, so index 4 gives ID 5 and
    // index 6 gives ID 4. Code that uses an index as an ID would pick the wrong parameter from
    // index 4 on.
    const Expected expected[] = {
        { 0, "Volume", preference(LoopDefaultRowGainKey), preference(LoopMinimumGainKey),
            preference(LoopMaximumGainKey), 13 },
        { 1, "Pan", preference(LoopDefaultRowPanKey), preference(LoopMinimumPanKey), preference(LoopMaximumPanKey),
            18 },
        { 2, "Mute", 0.0f, 0.0f, 1.0f, 2 },
        { 3, "Solo", 0.0f, 0.0f, 1.0f, 2 },
        { 5, "Transpose", preference(LoopDefaultTransposeKey), preference(LoopMinimumTransposeKey),
            preference(LoopMaximumTransposeKey), 10 },
        { 6, "Tempo", preference(LoopDefaultTempoKey), preference(LoopMinimumTempoKey), preference(LoopMaximumTempoKey),
            22 },
        { 4, "Bypass", 0.0f, 0.0f, 1.0f, 2 },
    };
    // Fatal on a mismatch, because the loop dereferences each entry and an index past the end of a
    // list gives null.
    ASSERT_EQ(list->numberOfParameters(), std::size(expected));
    for (std::uint32_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].name);
        LoopParameter* parameter = list->parameterAtIndex(i);
        EXPECT_EQ(parameter->parameterID(), expected[i].parameterID);
        EXPECT_EQ(parameter->name(), expected[i].name);
        EXPECT_EQ(parameter->value(), expected[i].value);
        EXPECT_EQ(parameter->minimumValue(), expected[i].minimum);
        EXPECT_EQ(parameter->maximumValue(), expected[i].maximum);
        EXPECT_EQ(parameter->unitType(), expected[i].unitType);
        EXPECT_EQ(parameter->owner(), list);
        // The list must hold each parameter exactly once; a second hold would keep it alive after
        // removal.
        EXPECT_EQ(list->holdCount(parameter), 1u);
    }

    ASSERT_EQ(row->numberOfEnvelopes(), 2u);
    EXPECT_EQ(row->numberOfVisibleEnvelopes(), 2u);
    Envelope* volume = row->envelopeAtIndex(0);
    Envelope* pan = row->envelopeAtIndex(1);
    EXPECT_EQ(volume->parameter(), list->parameterByID(0));
    EXPECT_EQ(pan->parameter(), list->parameterByID(1));
    EXPECT_EQ(volume->primaryLabel(), "Volume");
    EXPECT_EQ(pan->primaryLabel(), "Pan");
    EXPECT_EQ(volume->minimumValue(), preference(LoopMinimumGainKey));
    EXPECT_EQ(volume->initialValue(), preference(LoopDefaultRowGainKey));
    EXPECT_EQ(pan->initialValue(), preference(LoopDefaultRowPanKey));
    EXPECT_EQ(volume->row(), row.get());
    EXPECT_EQ(row->envelopeForParameterID(1), pan);
    EXPECT_EQ(row->envelopeForParameter(list->parameterByID(0)), volume);
    // Transpose is in the parameter list but has no envelope yet, so the lookup gives null and
    // does not create one.
    EXPECT_EQ(row->envelopeForParameterID(5), nullptr);

    // Held once by the row; parameters 0 and 1 also by their envelopes.
    EXPECT_EQ(list->retainCount(), 1);
    EXPECT_EQ(volume->retainCount(), 1);
    EXPECT_EQ(list->parameterByID(0)->retainCount(), 2);
    EXPECT_EQ(list->parameterByID(2)->retainCount(), 1);
    ASSERT_NE(row->scriptTimeslice(), nullptr);
    EXPECT_EQ(row->scriptTimeslice()->owner(), row.get());
}

TEST(LoopRowInterface, DefaultAndWrappedRows)
{
    EXPECT_EQ(LoopRow::create()->name(), "");
    // Wrapping a bare inner row adds none of the standard contents. Callers must therefore expect
    // a null parameter list here, and reading a parameter value gives 0 instead of failing.
    Ref<LoopRow> wrapped = LoopRow::wrap(loop::CRowRef(new loop::CRow(zeltrix::CString("Bass"))));
    EXPECT_EQ(wrapped->name(), "Bass");
    EXPECT_EQ(wrapped->scriptTimeslice(), nullptr);
    EXPECT_EQ(wrapped->parameters(), nullptr);
    EXPECT_EQ(wrapped->numberOfEnvelopes(), 0u);
    EXPECT_EQ(wrapped->parameterValue(0), 0.0f);
    // Wrapping the same inner row again must give back the existing interface object, so that
    // pointer comparison keeps working as identity.
    EXPECT_EQ(LoopRow::wrap(wrapped->rowRef()), wrapped);
}

TEST(LoopRowInterface, ResetKeepsParameterValuesAndClosesEffectWindows)
{
    Ref<LoopRow> row = LoopRow::create("Keys");
    // Set before the reset to show that resetState rebuilds the envelopes and drops the effects
    // but leaves parameter values alone.
    row->setParameterValue(0, -6.0f);
    Ref<FakeWindow> firstWindow;
    Ref<FakeWindow> secondWindow;
    Ref<LoopEffect> first = effectWithWindow(firstWindow);
    Ref<LoopEffect> second = effectWithWindow(secondWindow);
    row->appendEffect(first.get());
    row->appendEffect(second.get());
    Ref<Envelope> extra = Envelope::create(0.0f, 1.0f, 0.0f);
    // Bound to the Mute parameter, this becomes the row's third envelope, after volume and pan.
    // The reset must bring the count back from 3 to 2.
    extra->setParameter(row->parameters()->parameterByID(2));
    row->appendEnvelope(extra.get());
    // One reference is the test's and one is the row's. After the reset only the test's is left.
    EXPECT_EQ(first->retainCount(), 2);
    EXPECT_EQ(first->row(), row.get());

    row->resetState();
    EXPECT_EQ(row->numberOfEffects(), 0u);
    EXPECT_EQ(row->numberOfEnvelopes(), 2u);
    // The two that remain are the ones for IDs 0 and 1, in the same order as in a new row.
    EXPECT_EQ(row->envelopeAtIndex(0)->parameterID(), 0u);
    EXPECT_EQ(row->envelopeAtIndex(1)->parameterID(), 1u);
    EXPECT_EQ(row->parameterValue(0), -6.0f);
    EXPECT_EQ(firstWindow->closeCount, 1);
    EXPECT_EQ(secondWindow->closeCount, 1);
    // The reset also clears the window from the effect's state, so a removed effect does not claim
    // to have its interface open.
    EXPECT_FALSE(first->userOpenedCustomUI());
    EXPECT_EQ(first->retainCount(), 1);
    EXPECT_EQ(extra->retainCount(), 1);
    // The link back to the row must go as well, since the effect can outlive its place in the
    // chain.
    EXPECT_EQ(first->row(), nullptr);
}

TEST(LoopRowInterface, EffectChainKeepsOneHoldPerEffect)
{
    Ref<LoopRow> row = LoopRow::create("Lead");
    std::vector<Ref<LoopEffect>> effects;
    for (const char* name : { "A", "B", "C" }) {
        effects.push_back(LoopEffect::create(name, kReverb));
        row->appendEffect(effects.back().get());
    }
    // An index equal to the count is already out of range and gives null: 3 effects, or 2
    // envelopes.
    EXPECT_EQ(row->effectAtIndex(3), nullptr);
    EXPECT_EQ(row->envelopeAtIndex(2), nullptr);

    // Moving A from 0 to 2 turns A, B, C into B, C, A. The index is the place in the finished
    // chain, and the move must not leave a second hold on A or lose the only one.
    row->moveEffect(effects[0].get(), 2);
    EXPECT_EQ(row->numberOfEffects(), 3u);
    EXPECT_EQ(row->effectAtIndex(2), effects[0].get());
    EXPECT_EQ(row->holdCount(effects[0].get()), 1u);
    EXPECT_EQ(row->arrayWithEffects().size(), 3u);

    // B is first after the move, so its removal returns 0, the index it had.
    EXPECT_EQ(row->removeEffect(effects[1].get()), 0u);
    // An effect that is not in the chain is reported with the count as its index, here 2, and not
    // with a negative number.
    EXPECT_EQ(row->indexOfEffect(effects[1].get()), row->numberOfEffects());
    EXPECT_EQ(effects[1]->retainCount(), 1);
}

TEST(LoopRowInterface, RemovingWhatTheRowDoesNotHoldRaisesTheInnerMessage)
{
    Ref<LoopRow> row = LoopRow::create("Pad");
    Ref<FakeWindow> window;
    Ref<LoopEffect> stranger = effectWithWindow(window);
    Ref<Envelope> envelope = Envelope::create();
    // A refused removal has to fail before it touches anything: the retain counts stay at 1 and
    // the stranger's window stays open.
    EXPECT_EQ(reasonOf([&] { row->removeEffect(stranger.get()); }), "effect doesn't exist");
    EXPECT_EQ(reasonOf([&] { row->removeEnvelope(envelope.get()); }), "envelope doesn't exist");
    EXPECT_EQ(stranger->retainCount(), 1);
    EXPECT_EQ(envelope->retainCount(), 1);
    EXPECT_EQ(window->closeCount, 0);
    EXPECT_EQ(row->numberOfEnvelopes(), 2u);
}

TEST(LoopParameterInterface, StoresValuesAsGiven)
{
    Ref<LoopParameter> tempo = LoopParameter::create(6, "Tempo", 120.0f, 60.0f, 240.0f, 22);
    EXPECT_EQ(tempo->value(), 120.0f);
    // 500 lies above the maximum of 240 and is stored all the same. The range describes the
    // parameter and does not limit it, so a caller that needs a value in range must clamp it
    // first.
    tempo->setValue(500.0f);
    EXPECT_EQ(tempo->value(), 500.0f);
    EXPECT_EQ(tempo->description(), "name: Tempo id=6, value=500.00, min=60.00, max=240.00, type=22");
    EXPECT_EQ(LoopParameter::create()->name(), "");
}

TEST(LoopParameterInterface, IntegralUnits)
{
    // Pairs of unit type and expected answer. The range is 0 to 1 throughout, so the result can
    // depend only on the unit.
    const std::pair<std::uint32_t, bool> cases[] = { { 1, true }, { 2, true }, { 10, true }, { 11, true }, { 18, true },
        { 0, false }, { 13, false }, { 22, false } };
    for (const auto& [unit, integral] : cases)
        EXPECT_EQ(LoopParameter::create(0, "p", 0, 0, 1, unit)->isIntegral(), integral) << unit;
}

TEST(LoopParameterInterface, EqualityByIDAndComponent)
{
    // The two volumes hold 0 and 3 and still compare equal, because the current value takes no
    // part in the comparison.
    Ref<LoopParameter> rowVolume = LoopParameter::create(0, "Volume", 0, -96, 6, 13);
    Ref<LoopParameter> otherRowVolume = LoopParameter::create(0, "Volume", 3, -96, 6, 13);
    Ref<LoopEffect> delay = LoopEffect::create("Delay", kDelay);
    Ref<LoopEffect> otherDelay = LoopEffect::create("Delay 2", kOtherDelay);
    Ref<LoopEffect> reverb = LoopEffect::create("Reverb", kReverb);
    Ref<LoopParameter> delayParameter = LoopParameter::create(0, "Time", 0, 0, 1, 0);
    // This parameter gets its effect by joining the effect's list, the two others by setEffect.
    // Both ways must lead the comparison to the right component.
    delay->parameters()->appendParameter(delayParameter.get());
    Ref<LoopParameter> otherDelayParameter = LoopParameter::create(0, "Time", 0, 0, 1, 0);
    otherDelayParameter->setEffect(otherDelay.get());
    Ref<LoopParameter> reverbParameter = LoopParameter::create(0, "Size", 0, 0, 1, 0);
    reverbParameter->setEffect(reverb.get());

    EXPECT_TRUE(rowVolume->isEqualToParameter(otherRowVolume.get()));
    EXPECT_FALSE(rowVolume->isEqualToParameter(nullptr));
    EXPECT_FALSE(rowVolume->isEqualToParameter(LoopParameter::create(1, "Pan", 0, -1, 1, 18).get()));
    // Both have ID 0, but only one belongs to an effect. The answer has to be the same from either
    // side.
    EXPECT_FALSE(rowVolume->isEqualToParameter(delayParameter.get()));
    EXPECT_FALSE(delayParameter->isEqualToParameter(rowVolume.get()));
    // Two separate effects of the same component: parameters with the same ID match even though
    // the effect objects differ.
    EXPECT_TRUE(delayParameter->isEqualToParameter(otherDelayParameter.get()));
    EXPECT_FALSE(delayParameter->isEqualToParameter(reverbParameter.get()));
}

TEST(LoopParameterInterface, ListLookupsAndOwnership)
{
    Ref<LoopParameterList> list = LoopParameterList::create();
    // Both parameters deliberately share ID 7, so the lookup by ID has to choose between them.
    Ref<LoopParameter> first = LoopParameter::create(7, "First", 1.0f, 0, 10, 0);
    Ref<LoopParameter> second = LoopParameter::create(7, "Second", 2.0f, 0, 10, 0);
    list->appendParameter(first.get());
    // An index past the end appends: with one entry in the list, 99 puts the second parameter at
    // index 1.
    list->insertParameter(second.get(), 99);
    // With duplicate IDs the entry nearest the front wins.
    EXPECT_EQ(list->parameterByID(7), first.get());
    EXPECT_EQ(list->parameterAtIndex(1), second.get());
    EXPECT_EQ(list->parameterAtIndex(2), nullptr);
    // No parameter has ID 8, so reading gives 0. The write on the next line is dropped without an
    // exception, and both stored values stay as they were.
    EXPECT_EQ(list->parameterValue(8), 0.0f);
    list->setParameterValue(8, 5.0f);
    EXPECT_EQ(first->value(), 1.0f);
    EXPECT_EQ(second->value(), 2.0f);
    EXPECT_EQ(first->owner(), list.get());
    EXPECT_EQ(first->retainCount(), 2);

    // Returns the index the parameter had. Its owner is cleared and the list's hold released,
    // which takes the count from 2 to 1.
    EXPECT_EQ(list->removeParameter(first.get()), 0u);
    EXPECT_EQ(first->owner(), nullptr);
    EXPECT_EQ(first->retainCount(), 1);
    // Not found is reported as the current count, which is 1 now that only the second parameter is
    // left.
    EXPECT_EQ(list->indexOfParameter(first.get()), 1u);
    try {
        list->removeParameter(first.get());
        // Reached only if the second removal raises nothing.
        FAIL() << "removed twice";
    } catch (const foundation::Exception& exception) {
        EXPECT_EQ(exception.name(), "ZeltrixException");
        EXPECT_EQ(exception.reason(), "parameter doesn't exist");
    }
    // Still 1: the failed removal must not release a hold that the list no longer has.
    EXPECT_EQ(first->retainCount(), 1);
    // Only the text from the first space on is compared; what precedes it is left open.
    EXPECT_EQ(list->description().substr(list->description().find(' ')), " number of parameters=1");
}

TEST(LoopParameterInterface, CopyIsTheCallersWithTheSameSettings)
{
    Ref<LoopEffect> effect = LoopEffect::create("Delay", kDelay);
    Ref<LoopParameter> parameter = LoopParameter::create(3, "Feedback", 0.4f, 0.0f, 1.0f, 0);
    parameter->setEffect(effect.get());
    Ref<LoopParameter> copy = parameter->copy();
    EXPECT_EQ(copy->retainCount(), 1);
    // The copy has an inner parameter of its own, so a later change to one does not reach the
    // other.
    EXPECT_NE(copy->parameterRef(), parameter->parameterRef());
    EXPECT_EQ(copy->parameterID(), 3u);
    EXPECT_EQ(copy->name(), "Feedback");
    EXPECT_EQ(copy->value(), 0.4f);
    EXPECT_EQ(copy->maximumValue(), 1.0f);
    EXPECT_EQ(copy->unitType(), 0u);
    // The link to the effect is copied, but the place in a list is not. The copy has no owner
    // until it is appended somewhere.
    EXPECT_EQ(copy->localEffect(), effect.get());
    EXPECT_EQ(copy->owner(), nullptr);
}

TEST(LoopParameterInterface, EffectAndItsOwnParametersFreeEachOther)
{
    // The weak reference sees the interface object go without keeping it alive. The inner
    // reference keeps only the inner effect, so both can be examined after the block.
    foundation::WeakRef<LoopEffect> watched;
    loop::CEffectRef innerEffect;
    {
        Ref<LoopEffect> effect = LoopEffect::create("Delay", kDelay);
        watched.reset(effect.get());
        innerEffect = effect->effectRef();
        for (std::uint32_t id = 0; id < 3; ++id) {
            Ref<LoopParameter> parameter = LoopParameter::create(id, "p", 0, 0, 1, 0);
            // Each parameter names the effect, while the effect holds the parameter through its
            // list and again as displayable. If the parameter also retained the effect, this would
            // be a cycle and neither would be freed.
            parameter->setEffect(effect.get());
            effect->parameters()->appendParameter(parameter.get());
            effect->appendDisplayableParameter(parameter.get());
        }
        // Three linked parameters add nothing to the count: the only reference is the test's.
        EXPECT_EQ(effect->retainCount(), 1);
        EXPECT_EQ(effect->parameters()->parameterAtIndex(0)->effect(), effect.get());
    }
    EXPECT_EQ(watched.get(), nullptr);
    // The inner effect outlives its interface object, so its pointer back must be cleared or it
    // would dangle.
    EXPECT_EQ(innerEffect->getObjectiveCWrapper(), nullptr);
    // The inner parameters still name a live inner effect.
    EXPECT_EQ(innerEffect->getParameterList()->getParameterAtIndex(0)->getLocalEffect(), innerEffect.getPtr());
}

TEST(LoopEffectInterface, NewEffectDefaults)
{
    Ref<LoopEffect> effect = LoopEffect::create("Delay", kDelay);
    EXPECT_EQ(effect->name(), "Delay");
    ASSERT_NE(effect->parameters(), nullptr);
    EXPECT_EQ(effect->parameters()->numberOfParameters(), 0u);
    // The list knows its effect from the start, which lets a parameter find the effect through the
    // list it is in.
    EXPECT_EQ(effect->parameters()->effect(), effect.get());
    EXPECT_EQ(effect->numberOfDisplayableParameters(), 0u);
    EXPECT_EQ(effect->displayableParameterAtIndex(0), nullptr);
    EXPECT_FALSE(effect->hasCustomUI());
    EXPECT_FALSE(effect->userOpenedCustomUI());
    EXPECT_EQ(effect->componentDescription().componentSubType, kDelay.componentSubType);
    // The two descriptions differ in their last two fields only, and these do not take part in the
    // comparison.
    EXPECT_TRUE(effect->isSameComponent(LoopEffect::create("Other", kOtherDelay).get()));
    EXPECT_NE(effect->description().find(" Delay, number of parameters=0"), std::string::npos);
}

TEST(LoopEffectInterface, PresetByNumberOrName)
{
    Ref<LoopEffect> effect = LoopEffect::create();
    // A preset is either a number or a name, and -1 is the number for no preset chosen.
    EXPECT_EQ(effect->preset(), LoopEffect::Preset(-1));
    effect->setPreset(LoopEffect::Preset(3));
    EXPECT_EQ(effect->preset(), LoopEffect::Preset(3));
    effect->setPreset(LoopEffect::Preset(std::string("Warm")));
    EXPECT_EQ(effect->preset(), LoopEffect::Preset(std::string("Warm")));
    // Choosing a name sets the number back to -1, so the earlier 3 cannot linger beside it.
    EXPECT_EQ(effect->effectRef()->getPresetID(), -1);
    // An empty optional drops the name as well and returns to the state of a new effect.
    effect->setPreset(std::nullopt);
    EXPECT_EQ(effect->preset(), LoopEffect::Preset(-1));
}

TEST(LoopEffectInterface, CustomWindowHidingSavesTheFirstFrame)
{
    Ref<LoopEffect> effect = LoopEffect::create();
    // Without a window there is nothing to hide, so the request leaves the flag false.
    effect->setIsCustomEffectWindowHidden(true);
    EXPECT_FALSE(effect->isCustomEffectWindowHidden());

    Ref<FakeWindow> window(new FakeWindow);
    // Having a window in this state is what counts as an opened custom interface; no separate flag
    // is set here.
    effect->customWindowState().window = window;
    EXPECT_TRUE(effect->userOpenedCustomUI());
    // Hiding closes the window, so the frame has to be kept by the effect. It is read back below
    // from the effect, not from the window.
    effect->hideCustomEffectWindow();
    EXPECT_TRUE(effect->isCustomEffectWindowHidden());
    EXPECT_EQ(effect->customWindowFrame(), window->frameValue);
    EXPECT_EQ(window->closeCount, 1);

    Ref<FakeWindow> reopened(new FakeWindow);
    // A different frame from the first window's, so the check below can tell which one was kept.
    // The first saved frame stays.
    reopened->frameValue = { 1, 2, 3, 4 };
    effect->customWindowState().window = reopened;
    effect->hideCustomEffectWindow();
    EXPECT_EQ(effect->customWindowFrame(), window->frameValue);
    // Hiding again while already hidden must not close the window a second time; the counter stays
    // at 1.
    effect->hideCustomEffectWindow();
    EXPECT_EQ(reopened->closeCount, 1);
}

TEST(LoopEffectInterface, WindowFollowsTheApplicationUntilTheEffectGoes)
{
    auto& center = foundation::NotificationCenter::defaultCenter();
    // Declared outside the block so that its counters can be read after the effect is destroyed.
    Ref<FakeWindow> window(new FakeWindow);
    {
        Ref<LoopEffect> effect = LoopEffect::create();
        effect->customWindowState().window = window;
        // The effect listens by itself once it has a window: resigning orders the window out, and
        // becoming active orders it to the front.
        center.post(foundation::ApplicationWillResignActiveNotification);
        center.post(foundation::ApplicationDidBecomeActiveNotification);
        EXPECT_EQ(window->orderOutCount, 1);
        EXPECT_EQ(window->orderFrontCount, 1);
    }
    EXPECT_EQ(window->closeCount, 1);
    // The effect is gone, so this must reach no one. The counter staying at 1 shows that the
    // effect stopped observing when it was destroyed.
    center.post(foundation::ApplicationWillResignActiveNotification);
    EXPECT_EQ(window->orderOutCount, 1);
}

TEST(EnvelopeInterface, RangeAndOnePointFromCreation)
{
    // The arguments are minimum, maximum and initial value. The initial value is not just a
    // setting: it becomes the value of a first point at position 0.
    Ref<Envelope> envelope = Envelope::create(-96.0f, 6.0f, 0.0f);
    ASSERT_EQ(envelope->numberOfEnvelopePoints(), 1u);
    EnvelopePoint* point = envelope->envelopePointAtIndex(0);
    EXPECT_EQ(point->position(), 0.0);
    EXPECT_EQ(point->curve(), 0);
    EXPECT_EQ(point->value(), 0.0f);
    EXPECT_EQ(envelope->minimumValue(), -96.0f);
    EXPECT_EQ(envelope->maximumValue(), 6.0f);
    EXPECT_TRUE(envelope->visible());
    EXPECT_FALSE(envelope->hasCenterValue());
    ASSERT_NE(envelope->backgroundColor(), nullptr);
    EXPECT_EQ(envelope->backgroundColor()->red(), LoopEnvelopeBackgroundColor.red);
    EXPECT_EQ(envelope->parameter(), nullptr);
    EXPECT_EQ(envelope->unitType(), 0u);
    EXPECT_EQ(envelope->defaultCurveType(), 0);
    EXPECT_EQ(envelope->row(), nullptr);
    // Writes through to the first point, so the point fetched earlier shows the new value.
    envelope->setInitialValue(-3.0f);
    EXPECT_EQ(point->value(), -3.0f);

    // A bare inner envelope has no points, and the initial value is read from the first one, so
    // asking for it raises instead of returning 0.
    Ref<Envelope> wrapped = Envelope::wrap(loop::CEnvelopeRef(new loop::CEnvelope()));
    EXPECT_FALSE(wrapped->visible());
    EXPECT_EQ(wrapped->backgroundColor(), nullptr);
    EXPECT_EQ(
        reasonOf([&] { wrapped->initialValue(); }), "Invalid parameter not satisfying: [self numberOfObjects] > 0");
    EXPECT_EQ(reasonOf([&] { wrapped->setParameter(nullptr); }), "Invalid parameter not satisfying: parameter");
}

TEST(EnvelopeInterface, CenterValueAndCurveFollowTheParameter)
{
    Ref<LoopRow> row = LoopRow::create("Row");
    LoopParameterList* rowParameters = row->parameters();
    Ref<LoopEffect> effect = LoopEffect::create("Delay", kDelay);
    // These two reuse row IDs 0 and 6 and the units 13 and 22, but belong to an effect. They show
    // that neither ID nor unit alone makes an envelope a volume or tempo envelope.
    Ref<LoopParameter> effectVolume = LoopParameter::create(0, "Level", 0, 0, 1, 13);
    effect->parameters()->appendParameter(effectVolume.get());
    Ref<LoopParameter> effectTempo = LoopParameter::create(6, "Sync", 0, 0, 1, 22);
    effect->parameters()->appendParameter(effectTempo.get());

    struct Case {
        LoopParameter* parameter;
        bool hasCenter;
        float center;
        std::uint8_t curve;
        bool tempo;
    };
    // Only row volume and pan have a center. Mute and Transpose start with curve 3, but Pan keeps
    // curve 0 although its unit 18 is integral too, so the curve does not follow from isIntegral
    // alone.
    const Case cases[] = {
        { rowParameters->parameterByID(0), true, preference(LoopDefaultRowGainKey), 0, false },
        { rowParameters->parameterByID(1), true, preference(LoopDefaultRowPanKey), 0, false },
        { rowParameters->parameterByID(2), false, 0, 3, false },
        { rowParameters->parameterByID(5), false, 0, 3, false },
        { rowParameters->parameterByID(6), false, 0, 0, true },
        { effectVolume.get(), false, 0, 0, false },
        { effectTempo.get(), false, 0, 0, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parameter->name());
        Ref<Envelope> envelope = Envelope::create(0, 1, 0);
        envelope->setParameter(c.parameter);
        EXPECT_EQ(envelope->hasCenterValue(), c.hasCenter);
        // The center is compared only where one exists; for the other cases its value is left
        // open.
        if (c.hasCenter) {
            EXPECT_EQ(envelope->centerValue(), c.center);
        }
        EXPECT_EQ(envelope->defaultCurveType(), c.curve);
        EXPECT_EQ(envelope->isTempoEnvelope(), c.tempo);
        EXPECT_EQ(envelope->isIntegral(), c.parameter->isIntegral());
    }
    Ref<Envelope> envelope = Envelope::create(0, 1, 0);
    envelope->setParameter(effectVolume.get());
    EXPECT_EQ(envelope->effect(), effect.get());
    // The three holds are the test's reference, the effect's parameter list and the envelope.
    EXPECT_EQ(effectVolume->retainCount(), 3);
    // Replacing the parameter must release the old one, which takes its count from 3 to 2.
    envelope->setParameter(rowParameters->parameterByID(3));
    EXPECT_EQ(effectVolume->retainCount(), 2);
    // This envelope was not appended to the row. It finds the row through its parameter, which
    // sits in the row's list.
    EXPECT_EQ(envelope->row(), row.get());
}

TEST(EnvelopePointInterface, DescriptionToolTipAndCopy)
{
    Ref<EnvelopePoint> point = EnvelopePoint::create(2.0, 3, 0.5f);
    EXPECT_NE(point->description().find("pos=2.000000, val=0.50, curve=sudden, sel=0"), std::string::npos);
    // An unknown curve is stored as given and shows up as invalid only in the text. The copy below
    // carries the 7 along too.
    point->setCurve(7);
    EXPECT_NE(point->description().find("curve=invalid"), std::string::npos);
    // Without a formatter the value is written with two decimals.
    EXPECT_EQ(point->toolTip(nullptr), "0.50");
    struct Percent : ValueFormatter {
        // Rounds to a whole percentage: 0.5 times 100 gives 50, shown as 50%.
        std::string valueToString(float value) const override { return std::to_string(std::lround(value * 100)) + "%"; }
    } percent;
    EXPECT_EQ(point->toolTip(&percent), "50%");

    Ref<Envelope> envelope = Envelope::create();
    // Set before the point is added, as the point is expected to name this envelope as its owner.
    envelope->setIsPrimaryOwner(true);
    envelope->addObject(point.get());
    point->setLocked(true);
    Ref<SequencedObject> copied = point->copy();
    // The copy comes back as the base type, so the cast also checks that the copy kept its class.
    auto* copy = dynamic_cast<EnvelopePoint*>(copied.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->locked());
    EXPECT_EQ(copy->value(), 0.5f);
    EXPECT_EQ(copy->curve(), 7);
    EXPECT_EQ(copy->position(), 2.0);
    // The locked state is copied but the owner is not, so the copy can be added to another
    // envelope.
    EXPECT_EQ(copy->owner(), nullptr);
    EXPECT_EQ(point->owner(), envelope.get());
}

TEST(EnvelopePointInterface, DescriptionGivesSecondsInASong)
{
    Ref<LoopModel> model = interfacetest::makeModel();
    Ref<Envelope> envelope = Envelope::create();
    envelope->setIsPrimaryOwner(true);
    // The model gives the envelope a tempo, and the point reaches it through its owner. At 120 BPM
    // a beat lasts half a second, so position 4 is described as 2 seconds.
    envelope->setModel(model.get());
    Ref<EnvelopePoint> point = EnvelopePoint::create(4.0, 0, 1.0f);
    envelope->addObject(point.get());
    EXPECT_NE(point->description().find("pos=4.000000, sec=2.000000 val=1.00, curve=lin"), std::string::npos);
}
