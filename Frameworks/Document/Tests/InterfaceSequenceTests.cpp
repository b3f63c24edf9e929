/*
 * Checks what callers of the interface objects can rely on: who holds whom, which index a call
 * returns, and how they stay matched to the loop:: objects they wrap. Many tests start from a
 * FilledSequence, whose points are held once by the test and once by the sequence, so a retain
 * count of 2 means both still hold a point and 1 means the sequence has let go. Enumerators are
 * drained by asking for the next object until an empty Ref comes back. Calls expected to raise are
 * compared by their reason text through reasonOf.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Document/AudioSection.h"
#include "Document/CEnvelopePoint.h"
#include "Document/CSequence.h"
#include "Document/EnvelopePoint.h"
#include "Document/LoopPattern.h"
#include "Document/LoopPatternSelectedAudioSectionsEnumerator.h"
#include "Document/LoopSequence.h"
#include "Document/LoopSequenceSelectionEnumerator.h"
#include "Document/LoopTimeslice.h"
#include "Document/RowInstance.h"
#include "Document/SequencedObject.h"
#include "Document/Tests/InterfaceFixture.h"

using foundation::Ref;
using interfacetest::reasonOf;

namespace {

// A sequence of points at beats 0, 1, 2 ... held only by the sequence and by `points`.
struct FilledSequence {
    Ref<LoopSequence> sequence = LoopSequence::create();
    std::vector<Ref<EnvelopePoint>> points;

    // Point i sits at beat i and has value i, so FilledSequence(3) gives beats 0, 1, 2 with values
    // 0, 1, 2. Tests use the value to recognise a point after copying.
    explicit FilledSequence(int count)
    {
        // The flag is set before the first append, so each point joins a sequence that is already
        // the primary owner. The copy test expects the flag to carry over.
        sequence->setIsPrimaryOwner(true);
        for (int i = 0; i < count; ++i) {
            points.push_back(EnvelopePoint::create(i, 0, static_cast<float>(i)));
            sequence->appendObject(points.back().get());
        }
    }
};

// Returns plain pointers: the Ref in the loop lets go after each round, so the objects must be
// held elsewhere, as FilledSequence does, for as long as the result is used.
std::vector<SequencedObject*> drain(LoopSequenceSelectionEnumerator& enumerator)
{
    std::vector<SequencedObject*> objects;
    while (Ref<SequencedObject> object = enumerator.nextObject())
        objects.push_back(object.get());
    return objects;
}

} // namespace

TEST(LoopSequenceInterface, HoldsEachElementWhileItIsIn)
{
    FilledSequence filled(3);
    for (const auto& point : filled.points) {
        // One hold from the `points` vector and one from the sequence.
        EXPECT_EQ(point->retainCount(), 2);
        EXPECT_EQ(filled.sequence->holdCount(point.get()), 1u);
    }
    EXPECT_EQ(filled.sequence->objectAtIndex(1), filled.points[1].get());
    // Two lookups must give the same interface object, not a fresh one each time.
    EXPECT_EQ(filled.sequence->objectAtIndex(1), filled.sequence->objectAtIndex(1));
    EXPECT_EQ(filled.points[1]->owner(), filled.sequence.get());

    // The result is the index the object had, here 1.
    EXPECT_EQ(filled.sequence->removeObject(filled.points[1].get()), 1u);
    EXPECT_EQ(filled.points[1]->retainCount(), 1);
    EXPECT_EQ(filled.points[1]->owner(), nullptr);

    // With point 1 gone, the sequence holds points 0 and 2. The returned Ref takes over from the
    // sequence's hold, so the count stays 2: the vector and `removed`.
    Ref<SequencedObject> removed = filled.sequence->removeObjectAtIndex(0);
    EXPECT_EQ(removed, filled.points[0]);
    EXPECT_EQ(removed->retainCount(), 2);

    filled.sequence->removeAllObjects();
    EXPECT_EQ(filled.sequence->numberOfObjects(), 0u);
    EXPECT_EQ(filled.points[2]->retainCount(), 1);
}

// Each refused call has to leave contents, counts and holds as they were. The final checks would
// expose a call that failed but still changed something.
TEST(LoopSequenceInterface, OutOfRangeAndAbsentObjectsChangeNothing)
{
    FilledSequence filled(2);
    Ref<EnvelopePoint> stranger = EnvelopePoint::create(5.0, 0, 1.0f);

    EXPECT_EQ(filled.sequence->objectAtIndex(2), nullptr);
    EXPECT_FALSE(filled.sequence->removeObjectAtIndex(2));
    EXPECT_FALSE(filled.sequence->replaceObjectAtIndex(0, nullptr));
    EXPECT_FALSE(filled.sequence->replaceObjectAtIndex(7, stranger.get()));
    // An absent object is reported as the number of objects, here 2, which is one past the last
    // valid index. Callers must compare with the count before using the result.
    EXPECT_EQ(filled.sequence->removeObject(stranger.get()), 2u);
    EXPECT_EQ(filled.sequence->indexOfObject(stranger.get()), 2u);
    // Still 1, so neither the refused replacement nor the lookups left a hold on the stranger.
    EXPECT_EQ(stranger->retainCount(), 1);
    EXPECT_EQ(filled.sequence->numberOfObjects(), 2u);
    EXPECT_EQ(filled.sequence->objectAtIndex(0), filled.points[0].get());
}

TEST(LoopSequenceInterface, ReplacingMovesTheHoldToTheNewObject)
{
    FilledSequence filled(2);
    Ref<EnvelopePoint> replacement = EnvelopePoint::create(0.0, 0, 9.0f);
    Ref<SequencedObject> old = filled.sequence->replaceObjectAtIndex(0, replacement.get());
    EXPECT_EQ(old, filled.points[0]);
    EXPECT_EQ(filled.points[0]->retainCount(), 2); // ours and `old`
    // Held by the test and, since the replacement, by the sequence.
    EXPECT_EQ(replacement->retainCount(), 2);
    EXPECT_EQ(filled.sequence->objectAtIndex(0), replacement.get());
}

TEST(LoopSequenceInterface, KeepsTheFirstSongItIsGiven)
{
    Ref<LoopModel> first = interfacetest::makeModel();
    Ref<LoopModel> second = interfacetest::makeModel();
    Ref<LoopSequence> sequence = LoopSequence::create(first.get());
    EXPECT_EQ(sequence->model(), first.get());
    // Giving the same song again is allowed. Only a different one raises, and the sequence then
    // keeps the first.
    sequence->setModel(first.get());
    EXPECT_EQ(reasonOf([&] { sequence->setModel(second.get()); }),
        "Invalid parameter not satisfying: [self model] == nil || [self model] == model");
    EXPECT_EQ(sequence->model(), first.get());
}

TEST(LoopSequenceInterface, DescriptionListsEveryObject)
{
    EXPECT_EQ(LoopSequence::create()->description(), "#objects=0, #selected=0");
    FilledSequence filled(2);
    filled.points[1]->setSelected(true);
    const std::string text = filled.sequence->description();
    // Searching backwards from position 0 can match nowhere but at the start, so this is a "starts
    // with" test. The selected count of 1 also shows that selecting a point after it was appended
    // reaches the sequence.
    EXPECT_EQ(text.rfind("#objects=2, #selected=1\n\tobject 0: ", 0), 0u);
    EXPECT_NE(text.find("\n\tobject 1: "), std::string::npos);
    EXPECT_NE(text.find("curve=lin, sel=1"), std::string::npos);
}

TEST(LoopSequenceInterface, CopyHoldsCopiesOfTheObjects)
{
    Ref<LoopModel> model = interfacetest::makeModel();
    FilledSequence filled(2);
    filled.sequence->setModel(model.get());
    Ref<LoopSequence> copy = filled.sequence->copy();
    EXPECT_EQ(copy->model(), model.get());
    EXPECT_TRUE(copy->isPrimaryOwner());
    ASSERT_EQ(copy->numberOfObjects(), 2u);
    // A plain pointer, valid while `copy` holds the point.
    SequencedObject* copiedPoint = copy->objectAtIndex(1);
    EXPECT_NE(copiedPoint, filled.points[1].get());
    // Only the copied sequence holds the new point, unlike the original, which the test's vector
    // holds too.
    EXPECT_EQ(copiedPoint->retainCount(), 1);
    EXPECT_EQ(static_cast<EnvelopePoint*>(copiedPoint)->value(), 1.0f);
}

TEST(LoopSequenceInterface, ValidationChecksTheSelectedCount)
{
    FilledSequence filled(3);
    filled.sequence->selectAllObjects();
    filled.sequence->validate();
    filled.sequence->validateOwners();
    filled.sequence->validateSelection();
    // Selected behind the sequence's back: its count no longer matches.
    filled.points[0]->objectRef()->setOwner(loop::CSequenceRef());
    // With its owner cleared first, the point has no sequence to report to. Two points remain
    // selected while the sequence still counts three, and validateSelection raises on that
    // difference.
    filled.points[0]->setSelected(false);
    EXPECT_EQ(reasonOf([&] { filled.sequence->validateSelection(); }),
        "Invalid parameter not satisfying: numberOfSelectedObjects == expectedNumberOfSelectedObjects");
    // The cleared owner breaks this check as well, because its result no longer equals the object
    // count of 3.
    EXPECT_EQ(reasonOf([&] { filled.sequence->validateOwners(); }),
        "Invalid parameter not satisfying: result == [self numberOfObjects]");
}

TEST(LoopSequenceInterface, ElementsTheInnerLayerAddedGetTheirOwnInterfaceObject)
{
    Ref<LoopSequence> sequence = LoopSequence::create();
    // Appending through the inner sequence bypasses the interface layer, so no interface object
    // exists for the section until objectAtIndex asks for one. It must be of the class that
    // matches the inner object.
    sequence->sequenceRef()->appendObject(loop::CSequencedObjectRef(new loop::CAudioSection()));
    SequencedObject* object = sequence->objectAtIndex(0);
    ASSERT_NE(dynamic_cast<AudioSection*>(object), nullptr);
    EXPECT_EQ(sequence->objectAtIndex(0), object);
    // Two lookups still leave a single hold, so the later removal has just one to release.
    EXPECT_EQ(sequence->holdCount(object), 1u);

    sequence->sequenceRef()->appendObject(loop::CSequencedObjectRef(new loop::CEnvelopePoint(1.0, 0, 0.5f)));
    // This element is removed without having been looked up before. The interface object is made
    // on the way out, and `removed` is its one holder.
    Ref<SequencedObject> removed = sequence->removeObjectAtIndex(1);
    ASSERT_NE(dynamic_cast<EnvelopePoint*>(removed.get()), nullptr);
    EXPECT_EQ(removed->retainCount(), 1);
}

TEST(SequencedObjectInterface, PlainObjectHasNoOwnerAndCannotBeCopied)
{
    Ref<SequencedObject> object = SequencedObject::create();
    EXPECT_EQ(object->owner(), nullptr);
    EXPECT_EQ(object->position(), 0.0);
    EXPECT_EQ(object->duration(), 0.0);
    object->setPosition(2.0);
    object->setDuration(3.0);
    // The end is derived from position and duration: 2 + 3 = 5.
    EXPECT_EQ(object->endPosition(), 5.0);
    try {
        object->copy();
        // Reached only if copy() returns, which would mean the base class had accepted copying.
        FAIL() << "copied";
    } catch (const foundation::Exception& exception) {
        EXPECT_EQ(exception.name(), "ZeltrixException");
        EXPECT_EQ(exception.reason(), "SequencedObject subclass must implement copying");
    }
}

TEST(SequencedObjectInterface, InnerObjectOutlivingItsInterfaceObjectForgetsIt)
{
    loop::CAudioSectionRef kept;
    {
        Ref<AudioSection> section = AudioSection::create();
        kept = section->sectionRef();
        // While an interface object exists, wrapping its inner object returns that same one.
        EXPECT_EQ(AudioSection::wrap(kept), section);
    }
    // The inner object's pointer back must be cleared when the interface object goes, or the next
    // wrap would hand out a destroyed object.
    EXPECT_EQ(kept->getObjectiveCWrapper(), nullptr);
    Ref<AudioSection> again = AudioSection::wrap(kept);
    EXPECT_EQ(kept->getObjectiveCWrapper(), static_cast<foundation::Object*>(again.get()));
}

TEST(SelectionEnumerator, YieldsSelectedObjectsInIndexOrderThenNil)
{
    FilledSequence filled(5);
    filled.points[1]->setSelected(true);
    filled.points[3]->setSelected(true);
    Ref<LoopSequenceSelectionEnumerator> enumerator = filled.sequence->selectedObjectsEnumerator();
    EXPECT_EQ(drain(*enumerator), (std::vector<SequencedObject*> { filled.points[1].get(), filled.points[3].get() }));
    // A finished enumerator keeps answering with an empty Ref and does not start over.
    EXPECT_FALSE(enumerator->nextObject());

    filled.sequence->deselectAllObjects();
    EXPECT_TRUE(drain(*filled.sequence->selectedObjectsEnumerator()).empty());

    filled.points[4]->setSelected(true);
    std::vector<SequencedObject*> performed;
    filled.sequence->performOnSelectedObjects([&](SequencedObject& object) { performed.push_back(&object); });
    EXPECT_EQ(performed, std::vector<SequencedObject*> { filled.points[4].get() });
}

TEST(SelectionEnumerator, SurvivesTheSequenceShrinkingUnderIt)
{
    FilledSequence filled(3);
    filled.sequence->selectAllObjects();
    Ref<LoopSequenceSelectionEnumerator> enumerator = filled.sequence->selectedObjectsEnumerator();
    EXPECT_EQ(enumerator->nextObject(), filled.points[0]);
    // The enumerator has passed index 0 when the sequence becomes empty. The next call has to
    // notice the new size and end, though three objects were selected when it was created.
    filled.sequence->removeAllObjects();
    EXPECT_FALSE(enumerator->nextObject());
}

TEST(PatternSectionsEnumerator, WalksRowInstancesInRowOrder)
{
    Ref<LoopPattern> pattern = LoopPattern::create("Verse");
    // A pattern without row instances ends the walk at once.
    EXPECT_FALSE(LoopPatternSelectedAudioSectionsEnumerator::create(pattern.get())->nextObject());

    std::vector<Ref<AudioSection>> sections;
    // Each row gets two sections, so sections[row * 2 + i] is section i of that row: index 5 is
    // the second section of row 2.
    for (int row = 0; row < 3; ++row) {
        Ref<RowInstance> rowInstance = RowInstance::create();
        pattern->appendRowInstance(rowInstance.get());
        for (int i = 0; i < 2; ++i) {
            sections.push_back(AudioSection::create());
            sections.back()->setPosition(i * 4.0);
            rowInstance->addObject(sections.back().get());
        }
    }
    // Selected out of order, last row first, to show that the walk follows rows and positions
    // rather than the order of selection. Row 1 has nothing selected and must be stepped over
    // without ending the walk.
    for (int index : { 5, 0, 1 })
        sections[index]->setSelected(true);

    std::vector<SequencedObject*> walked;
    Ref<LoopPatternSelectedAudioSectionsEnumerator> enumerator = pattern->selectedSectionsEnumerator();
    while (Ref<SequencedObject> section = enumerator->nextObject())
        walked.push_back(section.get());
    EXPECT_EQ(walked, (std::vector<SequencedObject*> { sections[0].get(), sections[1].get(), sections[5].get() }));
    EXPECT_FALSE(enumerator->nextObject());
    EXPECT_EQ(pattern->firstSelectedSection(), sections[0].get());

    pattern->deselectAllSections();
    int calls = 0;
    pattern->performOnSelectedObjects([&](SequencedObject&) { ++calls; });
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(pattern->firstSelectedSection(), nullptr);
}

TEST(Timeslice, OwnerIsOptionalAndNotHeld)
{
    EXPECT_EQ(LoopTimeslice::create()->owner(), nullptr);
    Ref<LoopSequence> owner = LoopSequence::create();
    Ref<LoopTimeslice> timeslice = LoopTimeslice::create(owner.get());
    EXPECT_EQ(timeslice->owner(), owner.get());
    // Still just the test's own hold: the timeslice refers to its owner without keeping it alive,
    // so something else has to.
    EXPECT_EQ(owner->retainCount(), 1);
}
