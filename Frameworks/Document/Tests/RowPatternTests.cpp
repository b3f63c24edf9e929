/*
 * Checks how parameters, effects, envelopes, rows, row instances and patterns keep track of each
 * other and of the song. Two things recur: pointers back to an owner, which must be cleared when
 * an object is removed or its owner is destroyed, and figures derived from contents, such as
 * source use counts, long one-shot counts and audible duration. Changes travel upwards: a section
 * added to a row instance is counted in the song once a pattern links the two, and a tempo
 * envelope added to a row becomes the song's tempo map. The helpers build the smallest objects
 * that take part in this, and refused calls are checked by their message with expectParamError.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "Document/CAudioSection.h"
#include "Document/CEffect.h"
#include "Document/CEnvelope.h"
#include "Document/CParameter.h"
#include "Document/CParameterList.h"
#include "Document/CPatternInstance.h"
#include "Document/CRow.h"
#include "Document/Tests/SongFixture.h"
#include "Plinthe/Sources/CMemoryAudioSource.h"
#include "Plinthe/Support/LoopConstants.h"
#include "Zeltrix/CException.h"

using namespace loop;
using testsong::expectParamError;

namespace {

CParameterRef parameter(unsigned long ID, float value = 0.0f)
{
    CParameterRef made(new CParameter());
    made->setID(ID);
    made->setValue(value);
    return made;
}

// Packs four letters into one integer, first letter highest: "aufx" becomes 0x61756678. The array
// size of 5 is four letters plus the closing zero, so a literal of another length does not
// compile. Going through uint8_t keeps a negative char from spreading its sign into the higher
// bytes.
constexpr OSType fourCC(const char (&code)[5])
{
    return (OSType(std::uint8_t(code[0])) << 24) | (OSType(std::uint8_t(code[1])) << 16)
        | (OSType(std::uint8_t(code[2])) << 8) | OSType(std::uint8_t(code[3]));
}

// Effects made here differ only in subtype and flags, which is what the component matching tests
// vary. Each has a list with one parameter of ID 1, so index 0 of the list can be used directly.
CEffectRef effect(const char (&subtype)[5], UInt32 flags = 0)
{
    CEffectRef made(new CEffect(
        zeltrix::CSTR("fx"), ComponentDescription { fourCC("aufx"), fourCC(subtype), fourCC("orvn"), flags, 0 }));
    CParameterListRef list(new CParameterList());
    list->appendParameter(parameter(1));
    made->setParameterList(list);
    return made;
}

CEnvelopeRef envelopeFor(const CParameterRef& automated)
{
    CEnvelopeRef made(new CEnvelope(0, 1));
    made->setParameter(automated);
    return made;
}

// The kind is the same throughout, so length alone decides whether a source counts as a long
// one-shot: tests go above kLongOneShotThreshold for a long one and use 1 second for a short one.
IAudioSourceRef audio(double seconds)
{
    return IAudioSourceRef(new CMemoryAudioSource(4, seconds, IAudioSource::kKindLoop));
}

CAudioSectionRef section(const IAudioSourceRef& source, double position, double duration = 4.0)
{
    return CAudioSectionRef(new CAudioSection(source, position, duration));
}

} // namespace

TEST(Parameter, DefaultsCopiesAndTempoLinkedUnits)
{
    const CParameter fresh;
    // 9999 is the ID of a parameter that was given none. An envelope without a parameter reports
    // the same number.
    EXPECT_EQ(fresh.getID(), 9999u);
    EXPECT_TRUE(fresh.getName()->isEmpty());
    EXPECT_EQ(fresh.getValue(), 0.0f);
    EXPECT_EQ(fresh.getMinimumValue(), 0.0f);
    EXPECT_EQ(fresh.getMaximumValue(), 0.0f);
    EXPECT_FALSE(fresh.getAutomated());
    EXPECT_EQ(fresh.getTempoAtLinkTime(), kDefaultTempo);

    for (unsigned long unit : { 0ul, 1ul, 2ul, 4ul, 13ul, 22ul, 24ul, 25ul }) {
        CParameter p;
        p.setUnitType(unit);
        p.setTempoLinked(false);
        // Units 4, 22 and 24 report a tempo link even after it was switched off, so the unit type
        // overrides the stored flag. The other units listed follow the flag.
        EXPECT_EQ(p.getTempoLinked(), unit == 4 || unit == 22 || unit == 24) << unit;
    }

    CParameterRef original = parameter(7, 0.25f);
    original->setName(zeltrix::CSTR("Cutoff"));
    original->setUnitType(CParameter::kUnitDecibels);
    original->setMinimumValue(-1);
    original->setMaximumValue(2);
    original->setAutomated(true);
    original->setTempoAtLinkTime(90);
    CEffectRef local = effect("lpas");
    original->setEffect(local);
    CParameterListRef list(new CParameterList());
    list->appendParameter(original);

    // The copy takes ID, name, unit, value, range and local effect. Automation, link tempo and
    // owning list go back to their defaults, because they belong to the original's place in its
    // list. The original is given non-default values for all of them, so a field copied by mistake
    // would show.
    const CParameter copy(*original);
    EXPECT_EQ(copy.getID(), 7u);
    EXPECT_EQ(copy.getName(), original->getName()) << "the copy shares the name object";
    EXPECT_EQ(copy.getUnitType(), CParameter::kUnitDecibels);
    EXPECT_EQ(copy.getValue(), 0.25f);
    EXPECT_EQ(copy.getMinimumValue(), -1.0f);
    EXPECT_EQ(copy.getMaximumValue(), 2.0f);
    EXPECT_FALSE(copy.getAutomated());
    EXPECT_EQ(copy.getTempoAtLinkTime(), kDefaultTempo);
    EXPECT_EQ(copy.getOwner(), nullptr);
    EXPECT_EQ(copy.getLocalEffect(), local.getPtr());
}

TEST(Parameter, EffectIsTheLocalOneElseTheLists)
{
    CEffectRef owner = effect("dely");
    const CParameterRef& inList = owner->getParameterList()->getParameterAtIndex(0);
    // No local effect is set yet, so the answer comes through the list to the effect that owns it.
    EXPECT_EQ(inList->getEffect(), owner.getPtr());
    CEffectRef local = effect("revb");
    inList->setEffect(local);
    EXPECT_EQ(inList->getEffect(), local.getPtr());
    // With neither a local effect nor a list, the result is null and callers must check for it.
    EXPECT_EQ(CParameter().getEffect(), nullptr);
}

TEST(ParameterList, LookupsValuesAndRemoval)
{
    CParameterListRef list(new CParameterList());
    const CParameterRef first = parameter(3, 1.0f);
    // Shares ID 3 with `first`, to show that lookups by ID settle on the earlier entry.
    const CParameterRef twin = parameter(3, 2.0f);
    list->appendParameter(first);
    list->appendParameter(twin);
    list->insertParameterAtIndex(parameter(0, 5.0f), 0);
    // An index past the end appends. The IDs now run 0, 3, 3, 9.
    list->insertParameterAtIndex(parameter(9), 99);

    EXPECT_EQ(list->getNumberOfParameters(), 4u);
    EXPECT_EQ(list->getParameterAtIndex(0)->getID(), 0u);
    EXPECT_EQ(list->getParameterAtIndex(3)->getID(), 9u);
    EXPECT_TRUE(list->getParameterAtIndex(4).isNull());
    EXPECT_EQ(list->getParameterByID(3), first);
    EXPECT_TRUE(list->getParameterByID(42).isNull());
    EXPECT_EQ(list->getParameterValue(3), 1.0f);
    // An unknown ID reads as 0, which looks the same as a parameter whose value is 0. Use
    // getParameterByID to tell them apart.
    EXPECT_EQ(list->getParameterValue(42), 0.0f);
    // Setting an unknown ID is ignored without an error and adds nothing.
    list->setParameterValue(42, 8.0f);
    list->setParameterValue(3, 8.0f);
    EXPECT_EQ(first->getValue(), 8.0f);
    EXPECT_EQ(twin->getValue(), 2.0f);
    EXPECT_EQ(first->getOwner(), list.getPtr());

    // Returns the index it had: 1, because the parameter with ID 0 was inserted in front.
    EXPECT_EQ(list->removeParameter(first), 1u);
    EXPECT_EQ(first->getOwner(), nullptr);
    // Lookups answer an absent parameter with null or 0, but removing one raises.
    expectParamError([&] { list->removeParameter(first); }, "parameter doesn't exist");
    EXPECT_EQ(list->getNumberOfParameters(), 3u);

    // Drops the last reference to the list while the test still holds `twin`, so the list's
    // destruction has to clear the owner pointer.
    list = CParameterListRef();
    EXPECT_EQ(twin->getOwner(), nullptr) << "a destroyed list leaves no dangling owner";
}

TEST(Effect, DefaultsComponentMatchingAndListHandOver)
{
    const CEffect fresh;
    EXPECT_TRUE(fresh.getEnabled());
    EXPECT_FALSE(fresh.getExpanded());
    EXPECT_EQ(fresh.getPresetID(), -1);
    EXPECT_TRUE(fresh.getName()->isEmpty());
    EXPECT_EQ(fresh.getComponentDescription().componentType, 0u);
    EXPECT_EQ(fresh.getComponentDescription().componentFlagsMask, 0u);
    EXPECT_EQ(fresh.getParameterListenerRef(), nullptr);

    // Flags 1 and 2 differ, yet the components match: flags take no part in the comparison, while
    // the subtype does.
    EXPECT_TRUE(effect("lpas", 1)->isSameComponent(effect("lpas", 2)));
    EXPECT_FALSE(effect("lpas")->isSameComponent(effect("hpas")));
    EXPECT_FALSE(effect("lpas")->isSameComponent(CEffectRef()));

    CEffectRef bare(new CEffect());
    // A null list is accepted, and setRow below must cope with an effect that has none.
    bare->setParameterList(CParameterListRef());
    EXPECT_TRUE(bare->getParameterList().isNull());
    CRowRef row(new CRow());
    bare->setRow(row);
    EXPECT_EQ(bare->getRow(), row.getPtr());

    CEffectRef full = effect("dely");
    // The list was attached before the row was set, so the list's answer has to follow the
    // effect's current row.
    full->setRow(row);
    EXPECT_EQ(full->getParameterList()->getRow(), row.getPtr());
    EXPECT_EQ(full->getParameterList()->getEffect(), full.getPtr());

    // A replaced list, kept alive elsewhere, no longer names the effect.
    const CParameterListRef old = full->getParameterList();
    full->setParameterList(CParameterListRef(new CParameterList()));
    EXPECT_EQ(old->getEffect(), nullptr);
    // A parameter finds its effect through its list, so cutting the list loose cuts off its
    // parameters too.
    EXPECT_EQ(old->getParameterAtIndex(0)->getEffect(), nullptr);
}

TEST(Envelope, WithoutAParameterAndPointOrder)
{
    CEnvelopeRef envelope(new CEnvelope(-1, 1));
    EXPECT_EQ(envelope->getParameterID(), 9999u);
    EXPECT_EQ(envelope->getEffect(), nullptr);
    EXPECT_EQ(envelope->getMinimumValue(), -1.0f);
    EXPECT_EQ(envelope->getValueType(), 0);

    // Both points lie at position 2. Points at equal positions keep the order in which they were
    // added, so `first` stays in front.
    const CSequencedObjectRef first(new CEnvelopePoint(2, 0, 5.0f));
    const CSequencedObjectRef second(new CEnvelopePoint(2, 3, -7.0f));
    envelope->addObject(first);
    envelope->addObject(second);
    EXPECT_EQ(envelope->getObjectAtIndex(0), first);
    EXPECT_EQ(envelope->getObjectAtIndex(1), second);
    EXPECT_EQ(static_cast<CEnvelopePoint*>(second.getPtr())->getValue(), -7.0f) << "values are not clamped";

    CEffectRef owner = effect("dely");
    // ID and effect are both read through the parameter: 1 is the ID given by the effect helper,
    // and the effect is the owner of the parameter's list.
    envelope->setParameter(owner->getParameterList()->getParameterAtIndex(0));
    EXPECT_EQ(envelope->getParameterID(), 1u);
    EXPECT_EQ(envelope->getEffect(), owner.getPtr());
}

TEST(Row, EffectsMoveAndRemove)
{
    CRowRef row(new CRow(zeltrix::CString("Drums")));
    EXPECT_TRUE(row->getIsAudible());
    const CEffectRef a = effect("aaaa"), b = effect("bbbb"), c = effect("cccc");
    row->appendEffect(a);
    row->appendEffect(b);
    // Index 50 is past the end, so c is appended and the order is a, b, c.
    row->insertEffectAtIndex(c, 50);
    EXPECT_EQ(a->getRow(), row.getPtr());

    // The target index counts positions after a has been taken out: b, c remain, and inserting at
    // 2 gives b, c, a. Counting before the removal would give b, a, c instead.
    row->moveEffect(a, 2);
    EXPECT_EQ(row->getEffectAtIndex(0), b);
    EXPECT_EQ(row->getEffectAtIndex(1), c);
    EXPECT_EQ(row->getEffectAtIndex(2), a);
    EXPECT_TRUE(row->getEffectAtIndex(3).isNull());

    EXPECT_EQ(row->removeEffect(c), 1u);
    EXPECT_EQ(c->getRow(), nullptr);
    expectParamError([&] { row->removeEffect(c); }, "effect doesn't exist");
    // Moving an absent effect raises as removing one does. It is not inserted.
    expectParamError([&] { row->moveEffect(c, 0); }, "effect doesn't exist");
    expectParamError([&] { row->removeEnvelope(envelopeFor(parameter(0))); }, "envelope doesn't exist");
    EXPECT_THROW(row->appendEffect(CEffectRef()), zeltrix::CParamException);
    EXPECT_THROW(row->appendEnvelope(CEnvelopeRef()), zeltrix::CParamException);

    // Releases the last reference to the row while a is still held here, so a would be left
    // pointing at a destroyed row if the destructor did not clear it.
    row = CRowRef();
    EXPECT_EQ(a->getRow(), nullptr) << "a destroyed row leaves no dangling row pointer";
}

TEST(Row, EnvelopeLookupByParameterAndComponent)
{
    CRowRef row(new CRow());
    const CParameterRef volume = parameter(0);
    const CEffectRef first = effect("dely");
    // A separate effect of the same kind as `first`, with no envelope of its own in the row.
    const CEffectRef second = effect("dely");
    const CEffectRef other = effect("revb");
    const CEnvelopeRef volumeEnvelope = envelopeFor(volume);
    const CEnvelopeRef firstEnvelope = envelopeFor(first->getParameterList()->getParameterAtIndex(0));
    row->appendEnvelope(volumeEnvelope);
    row->appendEnvelope(firstEnvelope);

    EXPECT_EQ(row->getEnvelopeForParameter(volume), volumeEnvelope);
    EXPECT_EQ(row->getEnvelopeForParameterID(0), volumeEnvelope);
    EXPECT_TRUE(row->getEnvelopeForParameterID(1).isNull()) << "effect envelopes are not row envelopes";
    // A parameter of a second unit of the same kind finds the first unit's envelope.
    EXPECT_EQ(row->getEnvelopeForParameter(second->getParameterList()->getParameterAtIndex(0)), firstEnvelope);
    // The parameter ID is 1 here as well, but the component differs, so the ID alone is not enough
    // for a match.
    EXPECT_TRUE(row->getEnvelopeForParameter(other->getParameterList()->getParameterAtIndex(0)).isNull());
    // A parameter without an effect does not match an effect's envelope either, although both have
    // ID 1.
    EXPECT_TRUE(row->getEnvelopeForParameter(parameter(1)).isNull());
    EXPECT_TRUE(row->getEnvelopeForParameter(CParameterRef()).isNull());
}

TEST(Row, TheTempoEnvelopeBecomesTheSongsTempoMap)
{
    const CLoopModelRef song(new CLoopModel());
    CRowRef master(new CRow());
    song->setMasterRow(master);
    const CParameterRef tempo = parameter(CRow::kTempoParameter, 120);

    // A plain envelope cannot serve as the tempo map: refused before any change.
    expectParamError([&] { master->appendEnvelope(envelopeFor(tempo)); }, "the tempo envelope must be a tempo map");
    // The check has to come before the insertion. Otherwise the row would keep an envelope that
    // the song cannot use as its tempo map.
    EXPECT_EQ(master->getNumberOfEnvelopes(), 0u);

    CTempoMapRef map(new CTempoMap());
    map->setParameter(tempo);
    master->appendEnvelope(map);
    EXPECT_EQ(song->getTempoMap(), map);

    // Another row's tempo envelope may come and go without taking the song's map.
    CTempoMapRef stray(new CTempoMap());
    stray->setParameter(tempo);
    CRowRef other(new CRow());
    song->appendRow(other);
    other->appendEnvelope(stray);
    // Any row of the song hands its tempo envelope over, not just the master row, and the latest
    // one appended wins.
    EXPECT_EQ(song->getTempoMap(), stray);
    song->setTempoMap(map);
    // Removal clears the song's map only if it is the very envelope being removed. Here the map
    // was put back first, so it stays.
    other->removeEnvelope(stray);
    EXPECT_EQ(song->getTempoMap(), map);

    // 0 is the index the map had. This time it is the song's current map, so the song is left
    // without one.
    EXPECT_EQ(master->removeEnvelope(map), 0u);
    EXPECT_TRUE(song->getTempoMap().isNull());

    // Without a song nothing is handed over.
    CRowRef loose(new CRow());
    // The same kind of plain envelope that the master row refused is accepted here, since the type
    // matters only when there is a song to receive it.
    loose->appendEnvelope(envelopeFor(tempo));
    EXPECT_EQ(loose->getNumberOfEnvelopes(), 1u);
}

TEST(RowInstance, UseCountsAndLongOneShotsFollowSections)
{
    const CLoopModelRef song = testsong::makeSong();
    const auto [pattern, rowInstance] = testsong::addPattern(song);
    const IAudioSourceRef longSource = audio(kLongOneShotThreshold + 1);
    const IAudioSourceRef shortSource = audio(1);

    const CAudioSectionRef longSection = section(longSource, 0);
    rowInstance->addObject(longSection);
    rowInstance->addObject(section(shortSource, 4));
    EXPECT_EQ(rowInstance->getNumberOfLongOneShots(), 1u);
    // Uses are counted per source, keyed by its pointer, with one use for each section that plays
    // it.
    EXPECT_EQ(song->audioSourceUseCountMap().at(longSource.getPtr()), 1u);

    rowInstance->removeObject(longSection);
    EXPECT_EQ(rowInstance->getNumberOfLongOneShots(), 0u);
    // The entry is erased when its count reaches 0 and not kept with a 0, so presence in the map
    // means the source is in use.
    EXPECT_EQ(song->audioSourceUseCountMap().count(longSource.getPtr()), 0u);

    // Replacing counts the new section in and the old one out.
    rowInstance->replaceObjectAtIndex(0, section(longSource, 4));
    EXPECT_EQ(rowInstance->getNumberOfLongOneShots(), 1u);
    EXPECT_EQ(song->audioSourceUseCountMap().count(shortSource.getPtr()), 0u);
    // Past the end nothing is replaced and nothing counted.
    rowInstance->replaceObjectAtIndex(5, section(shortSource, 8));
    EXPECT_EQ(song->audioSourceUseCountMap().count(shortSource.getPtr()), 0u);

    // Three sections at 8, 12 and 16 share one source, which gives a count of 3 for that source.
    for (int i = 0; i < 3; ++i)
        rowInstance->addObject(section(shortSource, 8 + 4 * i));
    EXPECT_EQ(song->audioSourceUseCountMap().at(shortSource.getPtr()), 3u);
    // Clearing has to count out each of the four sections, long and short, or the song would go on
    // listing sources that no section uses.
    rowInstance->removeAllObjects();
    EXPECT_TRUE(song->audioSourceUseCountMap().empty());
    EXPECT_EQ(rowInstance->getNumberOfLongOneShots(), 0u);
    EXPECT_EQ(rowInstance->getNumberOfSelectedObjects(), 0);
}

TEST(RowInstance, AdjustingTheLongCountNeedsAPrimaryOwnerWithASong)
{
    const CLoopModelRef song = testsong::makeSong();
    const auto [pattern, rowInstance] = testsong::addPattern(song);
    rowInstance->adjustNumberOfLongOneShots(2);
    // 2 - 5 would be negative, so the count stops at 0. An unsigned count left to wrap would
    // become huge.
    rowInstance->adjustNumberOfLongOneShots(-5);
    EXPECT_EQ(rowInstance->getNumberOfLongOneShots(), 0u);
    // Starts from 0, not from -3: the part cut off before is forgotten, and 2 + 3 gives 5.
    rowInstance->adjustNumberOfLongOneShots(2);
    rowInstance->adjustNumberOfLongOneShots(3);
    EXPECT_EQ(rowInstance->getNumberOfLongOneShots(), 5u);

    // Belongs to no pattern and so has no song. Neither the direct adjustment nor a long section
    // changes its count.
    CRowInstanceRef loose(new CRowInstance());
    loose->adjustNumberOfLongOneShots(3);
    loose->addObject(section(audio(kLongOneShotThreshold + 1), 0));
    EXPECT_EQ(loose->getNumberOfLongOneShots(), 0u);

    CRowInstanceRef secondary(new CRowInstance());
    // Cleared before the row instance joins the pattern. It then has a song but is not the primary
    // owner, so its sections are left out of both the long count and the song's use counts.
    secondary->setIsPrimaryOwner(false);
    pattern->appendRowInstance(secondary);
    secondary->addObject(section(audio(kLongOneShotThreshold + 1), 0));
    EXPECT_EQ(secondary->getNumberOfLongOneShots(), 0u);
    EXPECT_TRUE(song->audioSourceUseCountMap().empty());
}

TEST(RowInstance, JoiningAndLeavingAPatternCountsItsSections)
{
    const CLoopModelRef song = testsong::makeSong();
    const auto [pattern, existing] = testsong::addPattern(song);
    const IAudioSourceRef source = audio(kLongOneShotThreshold + 5);
    CRowInstanceRef rowInstance(new CRowInstance());
    rowInstance->addObject(section(source, 0));
    rowInstance->addObject(section(source, 4));
    // Sections added before joining a pattern are not counted yet.
    EXPECT_TRUE(song->audioSourceUseCountMap().empty());

    // Joining has to count the sections already inside: two with the same long source, so 2 uses
    // and 2 long one-shots. Sections added later are counted as they arrive.
    pattern->appendRowInstance(rowInstance);
    EXPECT_EQ(rowInstance->getModel(), song.getPtr());
    EXPECT_EQ(rowInstance->getPattern(), pattern.getPtr());
    EXPECT_EQ(song->audioSourceUseCountMap().at(source.getPtr()), 2u);
    EXPECT_EQ(rowInstance->getNumberOfLongOneShots(), 2u);

    EXPECT_EQ(pattern->indexOfRowInstance(rowInstance), 1u);
    EXPECT_EQ(pattern->removeRowInstance(rowInstance), 1u);
    // The row instance still contains both sections, but leaving the pattern takes their uses out
    // of the song.
    EXPECT_TRUE(song->audioSourceUseCountMap().empty());
    EXPECT_EQ(rowInstance->getModel(), nullptr);
    EXPECT_EQ(rowInstance->getPattern(), nullptr);

    // Absent row instances: the index answers 0, as callers expect; contains tells the truth.
    EXPECT_EQ(pattern->indexOfRowInstance(rowInstance), 0u);
    EXPECT_FALSE(pattern->containsRowInstance(rowInstance));
    EXPECT_TRUE(pattern->containsRowInstance(existing));
    // `pattern` comes from a structured binding, which a C++17 lambda cannot capture by name,
    // hence the explicit `&pattern = pattern`.
    expectParamError([&, &pattern = pattern] { pattern->removeRowInstance(rowInstance); }, "rowInstance doesn't exist");
    // One row instance is left, so index 1 is past the end. Removal by index raises the same error
    // as removal of an absent object.
    expectParamError([&, &pattern = pattern] { pattern->removeRowInstanceAtIndex(1); }, "rowInstance doesn't exist");
    EXPECT_EQ(pattern->getNumberOfRowInstances(), 1u);
}

TEST(Pattern, AudibleDurationAndDuration)
{
    const CLoopModelRef song = testsong::makeSong();
    const auto [pattern, first] = testsong::addPattern(song);
    CRowInstanceRef second(new CRowInstance());
    pattern->appendRowInstance(second);
    // An empty row instance adds nothing to the audible duration and must not upset it.
    pattern->appendRowInstance(CRowInstanceRef(new CRowInstance()));
    first->addObject(section(audio(1), 4, 4));
    second->addObject(section(audio(1), 0, 4));
    second->addObject(section(audio(1), 8, 4));
    // The latest end over all row instances: 4 + 4 = 8 in the first, 8 + 4 = 12 in the second.
    EXPECT_EQ(pattern->getAudibleDuration(), 12.0);

    // Moves the section at 8 to 12, so its end becomes 12 + 4 = 16. Unlike the arrangement change
    // below, a move shows up in the next call.
    second->moveObject(second->getObjectAtIndex(1), 12);
    EXPECT_EQ(pattern->getAudibleDuration(), 16.0);

    // The main pattern also reaches the end of the pattern sequence.
    CSequenceRef arrangement(new CSequence());
    song->setPatternSequence(arrangement);
    // Starts at 10 and lasts 20, so the pattern sequence ends at 30.
    arrangement->addObject(CSequencedObjectRef(new CPatternInstance(pattern, 10, 20)));
    EXPECT_EQ(pattern->getAudibleDuration(), 16.0) << "cached until something invalidates it";
    // Drops the cached value, so the next call takes in the arrangement and gives 30.
    song->updateTempoMap();
    EXPECT_EQ(pattern->getAudibleDuration(), 30.0);

    const auto [other, otherRowInstance] = testsong::addPattern(song);
    otherRowInstance->addObject(section(audio(1), 0, 2));
    // The end of the arrangement counts for the main pattern alone, so this one stops with its own
    // section at 0 + 2 = 2.
    EXPECT_EQ(other->getAudibleDuration(), 2.0);

    EXPECT_EQ(pattern->getDuration(), kDefaultPatternDuration);
    pattern->setDuration(0);
    pattern->setDuration(-3);
    // Zero, negative and NaN durations are ignored and the old value stays. NaN needs care: it
    // compares false with everything, so a check that merely rejects values <= 0 would let it in.
    pattern->setDuration(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(pattern->getDuration(), kDefaultPatternDuration);
    pattern->setDuration(24);
    EXPECT_EQ(pattern->getDuration(), 24.0);
}

TEST(Pattern, SelectionAcrossRowInstances)
{
    const CLoopModelRef song = testsong::makeSong();
    const auto [pattern, first] = testsong::addPattern(song);
    CRowInstanceRef second(new CRowInstance());
    pattern->appendRowInstance(second);
    first->addObject(section(audio(1), 0));
    second->addObject(section(audio(1), 0));
    second->addObject(section(audio(1), 4));
    EXPECT_TRUE(pattern->getFirstSelectedSection().isNull());
    second->getObjectAtIndex(1)->setSelected(true);
    // The first row instance has no selection, so the search has to go on into the second one.
    EXPECT_EQ(pattern->getFirstSelectedSection(), second->getObjectAtIndex(1));
    pattern->selectAllSections();
    // With everything selected, the earlier row instance wins.
    EXPECT_EQ(pattern->getFirstSelectedSection(), first->getObjectAtIndex(0));
    EXPECT_EQ(second->getNumberOfSelectedObjects(), 2);
    pattern->deselectAllSections();
    EXPECT_TRUE(pattern->getFirstSelectedSection().isNull());
}
