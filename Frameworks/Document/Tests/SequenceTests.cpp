/*
 * Checks a sequence as an indexed list of objects that keeps three things in step: position order,
 * the owner of each object and the number of selected objects. Some edits place an object by its
 * position, others trust the caller's index, and the tests pin down which is which. Index queries
 * that find nothing answer the object count, so a result must be compared with the count before it
 * is used. Selection changes travel from the object to its owner, which updates its count. The
 * last test mixes the edits at random and compares the sequence with a plain vector after each
 * one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "Document/CSequence.h"
#include "Document/CSequencedObject.h"
#include "Zeltrix/CException.h"

using loop::CSequence;
using loop::CSequencedObject;
using loop::CSequencedObjectRef;
using loop::CSequenceRef;

namespace {

// The selected flag is set before the object has an owner, so a sequence that takes it in must
// count it on arrival.
CSequencedObjectRef object(double position, double duration = 0.0, bool selected = false)
{
    CSequencedObjectRef made(new CSequencedObject(position, duration));
    made->setSelected(selected);
    return made;
}

std::vector<double> positions(const CSequence& sequence)
{
    std::vector<double> result;
    for (unsigned i = 0; i < sequence.getNumberOfObjects(); ++i)
        result.push_back(sequence.getObjectAtIndex(i)->getPosition());
    return result;
}

// Appending does not sort, so the spans keep the order given. Tests rely on this to build
// sequences that overlap or run backwards.
CSequenceRef sequenceOf(std::initializer_list<std::pair<double, double>> spans)
{
    CSequenceRef sequence(new CSequence());
    for (const auto& [position, duration] : spans)
        sequence->appendObject(object(position, duration));
    return sequence;
}

} // namespace

TEST(Sequence, AddObjectKeepsPositionOrderAndPlacesTiesLast)
{
    CSequenceRef sequence(new CSequence());
    const CSequencedObjectRef firstAtFour = object(4);
    const CSequencedObjectRef secondAtFour = object(4);
    sequence->addObject(firstAtFour);
    sequence->addObject(object(0));
    sequence->addObject(secondAtFour);
    sequence->addObject(object(2));

    EXPECT_EQ(positions(*sequence), (std::vector<double> { 0, 2, 4, 4 }));
    // Positions alone cannot tell the two objects at 4 apart, so the references are compared.
    EXPECT_EQ(sequence->getObjectAtIndex(2), firstAtFour);
    EXPECT_EQ(sequence->getObjectAtIndex(3), secondAtFour);
    // The owner check answers the first bad index, or the object count when every owner is right;
    // 4 means all is well.
    EXPECT_EQ(sequence->validateOwners(), 4u);
}

// Many objects added at once land where adding them one by one puts them: in position order, ties after
// the objects already there and in the order given; into a sequence out of order too.
TEST(Sequence, AddObjectsPlacesEachWhereAddObjectWould)
{
    // A fixed seed makes a failure repeatable. The generator's raw output is set by the C++
    // standard, while the library's distributions are not, so the remainder is used directly.
    std::mt19937 random(20261218);
    for (const int count : { 0, 1, 7, 300 })
        for (const bool ordered : { true, false }) {
            SCOPED_TRACE(std::to_string(count) + (ordered ? " to a sequence in order" : " to one out of order"));
            CSequenceRef oneByOne(new CSequence());
            CSequenceRef atOnce(new CSequence());
            // The duration tells the objects apart; appended, they may stand out of order.
            for (int i = 0; i < 5; ++i) {
                // The unordered start holds positions 5, 4, 3, 2, 1.
                const double position = ordered ? i : 5 - i;
                oneByOne->appendObject(object(position, 1000 + i));
                atOnce->appendObject(object(position, 1000 + i));
            }
            std::vector<CSequencedObjectRef> batch;
            for (int i = 0; i < count; ++i) {
                // Six possible positions, 0 to 2.5 in half beats, force many ties in the batch of
                // 300.
                const double position = double(random() % 6) / 2.0;
                // Each sequence gets its own object with equal values, since an object has only
                // one owner. The durations are below 300 here and from 1000 up for the first five,
                // so no two objects within a sequence share one.
                oneByOne->addObject(object(position, i));
                batch.push_back(object(position, i));
            }
            atOnce->addObjects(batch);
            // The loop below indexes both sequences, so differing counts must end the test here.
            ASSERT_EQ(atOnce->getNumberOfObjects(), oneByOne->getNumberOfObjects());
            for (unsigned i = 0; i < atOnce->getNumberOfObjects(); ++i) {
                EXPECT_EQ(atOnce->getObjectAtIndex(i)->getPosition(), oneByOne->getObjectAtIndex(i)->getPosition())
                    << i;
                EXPECT_EQ(atOnce->getObjectAtIndex(i)->getDuration(), oneByOne->getObjectAtIndex(i)->getDuration())
                    << i;
            }
            EXPECT_EQ(atOnce->validateOwners(), atOnce->getNumberOfObjects());
        }
    CSequenceRef refused(new CSequence());
    // The empty reference comes second, so a batch that was added piece by piece would leave the
    // first object behind.
    EXPECT_THROW(refused->addObjects({ object(1), CSequencedObjectRef() }), zeltrix::CParamException);
    EXPECT_EQ(refused->getNumberOfObjects(), 0u) << "a batch with an empty reference adds nothing";
}

TEST(Sequence, InsertPastTheEndAppendsAndLookupsPastTheEndAnswerTheEmptyReference)
{
    CSequenceRef sequence = sequenceOf({ { 0, 1 }, { 1, 1 }, { 2, 1 } });
    const CSequencedObjectRef late = object(0.5);
    // Index 100 is cut back to the end. The object at 0.5 then stands after the one at 2, because
    // inserting by index does not look at positions.
    sequence->insertObjectAtIndex(late, 100);
    EXPECT_EQ(sequence->indexOfObject(late), 3u);
    // With four objects, 4 is the first index past the end.
    EXPECT_TRUE(sequence->getObjectAtIndex(4).isNull());
    EXPECT_TRUE(sequence->removeObjectAtIndex(4).isNull());
    EXPECT_TRUE(sequence->replaceObjectAtIndex(4, object(9)).isNull());
    EXPECT_EQ(sequence->getNumberOfObjects(), 4u);
    // Objects are found by identity. This new one shares position 1 with a member but is not in
    // the sequence, so the answer is the count, 4.
    EXPECT_EQ(sequence->indexOfObject(object(1)), 4u);
    EXPECT_EQ(sequence->removeObject(object(1)), 4u);
}

TEST(Sequence, SelectedCountFollowsInsertRemoveReplaceAndRemoveAll)
{
    CSequenceRef sequence = sequenceOf({ { 0, 1 }, { 2, 1 } });
    const CSequencedObjectRef selected = object(1, 0, true);
    sequence->addObject(selected);
    EXPECT_EQ(sequence->getNumberOfSelectedObjects(), 1);
    EXPECT_EQ(sequence->getFirstSelectedObject(), selected);

    // Selecting through the object itself must reach the owner, whose count goes from 1 to 2.
    sequence->getObjectAtIndex(0)->setSelected(true);
    EXPECT_EQ(sequence->getNumberOfSelectedObjects(), 2);
    EXPECT_EQ(sequence->getFirstSelectedObjectIndex(), 0u);
    EXPECT_EQ(sequence->getLastSelectedObjectIndex(), 1u);

    // A selected object leaves and an unselected one takes its place, so the count drops from 2 to
    // 1.
    const CSequencedObjectRef old = sequence->replaceObjectAtIndex(1, object(1));
    EXPECT_EQ(old, selected);
    EXPECT_EQ(old->getOwner(), nullptr);
    EXPECT_EQ(sequence->getNumberOfSelectedObjects(), 1);

    const CSequencedObjectRef removed = sequence->removeObjectAtIndex(0);
    EXPECT_EQ(sequence->getNumberOfSelectedObjects(), 0);
    EXPECT_TRUE(sequence->getFirstSelectedObject().isNull());

    // These references keep the objects alive after the sequence lets go of them, so their cleared
    // owners can be read.
    std::vector<CSequencedObjectRef> held { sequence->getObjectAtIndex(0), sequence->getObjectAtIndex(1) };
    sequence->selectAllObjects();
    EXPECT_EQ(sequence->getNumberOfSelectedObjects(), 2);
    sequence->removeAllObjects();
    EXPECT_EQ(sequence->getNumberOfSelectedObjects(), 0);
    EXPECT_EQ(sequence->getNumberOfObjects(), 0u);
    for (const CSequencedObjectRef& each : held)
        EXPECT_EQ(each->getOwner(), nullptr);
}

TEST(Sequence, MoveObjectLandsAfterObjectsAtTheSamePosition)
{
    struct Case {
        double to;
        unsigned index;
        std::vector<double> order;
    };
    // The expected index is the final one, with the object already taken out of its old place.
    // Moving 0 to 3 leaves 2 and 4, and the object lands between them at index 1; moving it to 4
    // puts it behind the object already there, at index 2.
    for (const Case& c : std::vector<Case> {
             { 3, 1, { 2, 3, 4 } }, { 4, 2, { 2, 4, 4 } }, { -1, 0, { -1, 2, 4 } }, { 9, 2, { 2, 4, 9 } } }) {
        CSequenceRef sequence = sequenceOf({ { 0, 0 }, { 2, 0 }, { 4, 0 } });
        const CSequencedObjectRef moved = sequence->getObjectAtIndex(0);
        // Passing the sequence's own element: the move must keep it alive.
        EXPECT_EQ(sequence->moveObject(sequence->getObjectAtIndex(0), c.to), c.index) << c.to;
        EXPECT_EQ(positions(*sequence), c.order) << c.to;
        EXPECT_EQ(sequence->getObjectAtIndex(c.index), moved);
    }

    CSequenceRef sequence = sequenceOf({ { 0, 0 } });
    const CSequencedObjectRef stranger = object(1);
    // An object outside the sequence gives the count, 1, yet its position is still changed.
    EXPECT_EQ(sequence->moveObject(stranger, 5), 1u);
    EXPECT_EQ(stranger->getPosition(), 5.0);
}

TEST(Sequence, ObjectIndexAtPosition)
{
    CSequenceRef sequence = sequenceOf({ { 0, 2 }, { 4, 1 } });
    struct Case {
        double x;
        unsigned char relativeTo;
        unsigned index;
    };
    // Inside an object the three settings agree. In the gap at 3, setting 0 answers the object
    // before, 1 answers the count for none, and 2 answers the object after. Ends belong to an
    // object, so 2 finds index 0 and 5 finds index 1. An unlisted setting such as 7 has results of
    // its own: 1 at position 3 and the count at -1.
    for (const Case& c :
        std::vector<Case> { { 1, 0, 0 }, { 1, 1, 0 }, { 1, 2, 0 }, { 3, 0, 0 }, { 3, 1, 2 }, { 3, 2, 1 }, { -1, 0, 2 },
            { -1, 1, 2 }, { -1, 2, 0 }, { -1, 7, 2 }, { 3, 7, 1 }, { 2, 1, 0 }, { 5, 1, 1 }, { 6, 2, 2 } })
        EXPECT_EQ(sequence->getObjectIndexAtPosition(c.x, c.relativeTo), c.index)
            << "x=" << c.x << " relativeTo=" << int(c.relativeTo);

    // A run of overlapping objects that all reach x answers its earliest member.
    CSequenceRef overlapping = sequenceOf({ { 0, 10 }, { 1, 10 }, { 2, 10 } });
    // The objects end at 10, 11 and 12. Taking the last one that starts before 5 would wrongly
    // give 2.
    EXPECT_EQ(overlapping->getObjectIndexAtPosition(5, 2), 0u);
}

TEST(Sequence, BeatRangesJoinOnlyExactlyAbuttingObjects)
{
    struct Case {
        std::vector<std::pair<double, double>> spans;
        std::vector<BeatRange> ranges;
    };
    // Spans 0 to 4 and 4 to 6 join into 0 to 6. An overlap stays as two ranges, and an object of
    // length 0 adds none. In the backward case the visit goes 3 to 4, then 4 to 6, which join,
    // then 8 to 9.
    const std::vector<Case> cases {
        { {}, {} },
        { { { 0, 4 }, { 4, 2 }, { 8, 1 } }, { { 0, 6 }, { 8, 9 } } },
        { { { 0, 4 }, { 2, 1 } }, { { 0, 4 }, { 2, 3 } } },
        { { { 0, 0 }, { 3, 1 } }, { { 3, 4 } } },
        // Positions that run backwards are visited from the last index.
        { { { 8, 1 }, { 4, 2 }, { 3, 1 } }, { { 3, 6 }, { 8, 9 } } },
    };
    for (const Case& c : cases) {
        CSequenceRef sequence(new CSequence());
        for (const auto& [position, duration] : c.spans)
            sequence->appendObject(object(position, duration));
        EXPECT_EQ(sequence->computeBeatRangeList(), c.ranges);
    }
}

TEST(Sequence, ValidationAnswersTheFirstBadIndex)
{
    CSequenceRef good = sequenceOf({ { 0, 2 }, { 2, 2 }, { 5, 1 } });
    // A gap, here from 4 to 5, is no error; a good sequence answers its count.
    EXPECT_EQ(good->validate(), 3u);
    EXPECT_EQ(good->validatePositions(), 3u);
    EXPECT_EQ(good->validateOwners(), 3u);

    CSequenceRef overlapping = sequenceOf({ { 0, 2 }, { 2, 2 }, { 3, 1 }, { 1, 0 } });
    // Index 2 starts at 3, before index 1 ends at 4, which only the full check minds. The position
    // check looks at order alone and stops at index 3, where the position falls from 3 to 1.
    EXPECT_EQ(overlapping->validate(), 2u);
    EXPECT_EQ(overlapping->validatePositions(), 3u);

    CSequenceRef other(new CSequence());
    other->appendObject(good->getObjectAtIndex(1));
    other->appendObject(object(7));
    // The shared object still belongs to the first sequence, so index 0 is the first bad one
    // although the object after it is fine.
    EXPECT_EQ(other->validateOwners(), 0u);
}

TEST(Sequence, OnlyAPrimaryOwnerSetsAndClearsOwners)
{
    CSequenceRef primary = sequenceOf({ { 0, 1 } });
    CSequenceRef secondary(new CSequence());
    // The role is set while the sequence is empty, so it never claims an object.
    secondary->setIsPrimaryOwner(false);
    const CSequencedObjectRef shared = primary->getObjectAtIndex(0);
    const CSequencedObjectRef loose = object(3);

    secondary->appendObject(shared);
    secondary->appendObject(loose);
    EXPECT_EQ(shared->getOwner(), primary.getPtr());
    EXPECT_EQ(loose->getOwner(), nullptr);
    // Replacing and removing in a secondary sequence must leave the primary's claim on the object
    // alone.
    secondary->replaceObjectAtIndex(0, object(0));
    secondary->removeAllObjects();
    EXPECT_EQ(shared->getOwner(), primary.getPtr());

    // The primary owner clears the owners when it goes away.
    primary = CSequenceRef();
    EXPECT_EQ(shared->getOwner(), nullptr);
}

TEST(Sequence, DeselectAllWithNothingSelectedTouchesNoObject)
{
    CSequenceRef owner = sequenceOf({ { 0, 1 } });
    const CSequencedObjectRef foreign = owner->getObjectAtIndex(0);
    CSequenceRef viewer(new CSequence());
    viewer->setIsPrimaryOwner(false);
    viewer->appendObject(foreign);
    // The object tells its owner, not the viewer, so the viewer's count stays 0.
    foreign->setSelected(true);
    // These counts are the condition under test: the viewer holds a selected object but counts
    // none.
    ASSERT_EQ(viewer->getNumberOfSelectedObjects(), 0);
    ASSERT_EQ(owner->getNumberOfSelectedObjects(), 1);
    // With a count of 0 the call must leave the objects alone, so the flag set through the other
    // owner survives.
    viewer->deselectAllObjects();
    EXPECT_TRUE(foreign->getSelected());
}

TEST(Sequence, EmptyReferencesAreRefused)
{
    CSequenceRef sequence = sequenceOf({ { 0, 1 } });
    EXPECT_THROW(sequence->addObject(CSequencedObjectRef()), zeltrix::CParamException);
    EXPECT_THROW(sequence->appendObject(CSequencedObjectRef()), zeltrix::CParamException);
    EXPECT_THROW(sequence->insertObjectAtIndex(CSequencedObjectRef(), 0), zeltrix::CParamException);
    EXPECT_THROW(sequence->moveObject(CSequencedObjectRef(), 2), zeltrix::CParamException);
    EXPECT_THROW(sequence->replaceObjectAtIndex(0, CSequencedObjectRef()), zeltrix::CParamException);
    // One object left shows that the refused calls changed nothing, including the replace, which
    // must refuse before it gives up the old object.
    EXPECT_EQ(sequence->getNumberOfObjects(), 1u);
}

// Drives a sequence with random edits and compares it after every step with a
// plain list that follows the documented rules.
TEST(Sequence, RandomEditsMatchAReferenceModel)
{
    // Position and selection are kept here as separate copies, so a wrong change inside the object
    // itself shows up in the comparison.
    struct Entry {
        CSequencedObjectRef object;
        double position;
        bool selected;
    };
    std::mt19937 random(20261214);
    // Answers 0 to n - 1; n must be above 0, as the remainder by 0 is undefined.
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    // Twelve values, 0 to 5.5 in half beats, make ties common.
    const auto randomPosition = [&] { return static_cast<double>(pick(12)) / 2.0; };

    CSequenceRef sequence(new CSequence());
    std::vector<Entry> reference;
    std::vector<CSequencedObjectRef> departed;
    // The reference list stays sorted, so counting the entries at or before x gives the index just
    // after the ties, and the strict count below gives the index of the first tie.
    const auto upperBound = [&](double x) {
        return static_cast<unsigned>(
            std::count_if(reference.begin(), reference.end(), [&](const Entry& e) { return e.position <= x; }));
    };
    const auto lowerBound = [&](double x) {
        return static_cast<unsigned>(
            std::count_if(reference.begin(), reference.end(), [&](const Entry& e) { return e.position < x; }));
    };

    for (int step = 0; step < 4000; ++step) {
        const int n = static_cast<int>(reference.size());
        const int operation = pick(9);
        // An empty list always gets an object, which also keeps n above 0 for the branches that
        // pick an existing index.
        if (operation <= 1 || n == 0) {
            const CSequencedObjectRef made = object(randomPosition(), 0, pick(3) == 0);
            sequence->addObject(made);
            reference.insert(reference.begin() + upperBound(made->getPosition()),
                { made, made->getPosition(), made->getSelected() });
        } else if (operation == 2) {
            // Any index that keeps the order; past the end when it lands last.
            const CSequencedObjectRef made = object(randomPosition(), 0, pick(2) == 0);
            const unsigned low = lowerBound(made->getPosition());
            const unsigned high = upperBound(made->getPosition());
            // For positions 1, 2, 2, 3 and a new object at 2, low is 1 and high is 3, so indexes
            // 1, 2 and 3 all keep the order.
            unsigned index = low + static_cast<unsigned>(pick(static_cast<int>(high - low + 1)));
            // Only an object that lands last may ask for up to two places too far. Elsewhere a
            // larger index would break the order. The reference list still uses the true index.
            const unsigned asked = index == reference.size() ? index + static_cast<unsigned>(pick(3)) : index;
            sequence->insertObjectAtIndex(made, asked);
            reference.insert(reference.begin() + index, { made, made->getPosition(), made->getSelected() });
        } else if (operation == 3) {
            const unsigned current = static_cast<unsigned>(pick(n));
            const double to = randomPosition();
            const unsigned bound = upperBound(to);
            // The bound counts the moving object when it stands before it, so taking it out shifts
            // the target down by one. With 0, 2, 4, moving index 0 to 3 gives bound 2 and result
            // 1; moving index 2 to 1 gives bound 1 and stays 1.
            const unsigned expected = current < bound ? bound - 1 : bound;
            ASSERT_EQ(sequence->moveObject(reference[current].object, to), expected);
            Entry moved = reference[current];
            moved.position = to;
            reference.erase(reference.begin() + current);
            reference.insert(reference.begin() + expected, moved);
        } else if (operation == 4) {
            // The range includes n and n + 1, both past the end, where removal must answer an
            // empty reference.
            const unsigned index = static_cast<unsigned>(pick(n + 2));
            const CSequencedObjectRef removed = sequence->removeObjectAtIndex(index);
            if (index < reference.size()) {
                ASSERT_EQ(removed, reference[index].object);
                departed.push_back(removed);
                reference.erase(reference.begin() + index);
            } else {
                ASSERT_TRUE(removed.isNull());
            }
        } else if (operation == 5) {
            const unsigned index = static_cast<unsigned>(pick(n + 1));
            // Replacing does not sort, so the new object takes over the old position to keep the
            // list in order.
            const double position = index < reference.size() ? reference[index].position : 0.0;
            const CSequencedObjectRef made = object(position, 0, pick(2) == 0);
            const CSequencedObjectRef old = sequence->replaceObjectAtIndex(index, made);
            if (index < reference.size()) {
                ASSERT_EQ(old, reference[index].object);
                departed.push_back(old);
                reference[index] = { made, position, made->getSelected() };
            } else {
                ASSERT_TRUE(old.isNull());
                // A replacement past the end must not claim the object it was offered.
                ASSERT_EQ(made->getOwner(), nullptr);
            }
        } else if (operation == 6) {
            const unsigned index = static_cast<unsigned>(pick(n));
            const bool selected = pick(2) == 0;
            // The change goes through the object, so the sequence learns of it only by way of the
            // owner link.
            reference[index].object->setSelected(selected);
            reference[index].selected = selected;
        } else if (operation == 7) {
            if (pick(2) == 0) {
                sequence->selectAllObjects();
                for (Entry& e : reference)
                    e.selected = true;
            } else {
                sequence->deselectAllObjects();
                for (Entry& e : reference)
                    e.selected = false;
            }
        } else if (pick(40) == 0) {
            // Reached in about one step of 360, so the list has time to grow between clearings.
            // Other steps with this operation change nothing and only repeat the checks.
            sequence->removeAllObjects();
            for (const Entry& e : reference)
                departed.push_back(e.object);
            reference.clear();
        }

        ASSERT_EQ(sequence->getNumberOfObjects(), reference.size()) << "step " << step;
        // Counted afresh at each step to catch drift in the number the sequence keeps up to date.
        int selectedCount = 0;
        for (unsigned i = 0; i < reference.size(); ++i) {
            ASSERT_EQ(sequence->getObjectAtIndex(i), reference[i].object) << "step " << step << " index " << i;
            ASSERT_EQ(reference[i].object->getSelected(), reference[i].selected);
            ASSERT_EQ(reference[i].object->getPosition(), reference[i].position);
            selectedCount += reference[i].selected ? 1 : 0;
        }
        ASSERT_EQ(sequence->getNumberOfSelectedObjects(), selectedCount) << "step " << step;
        ASSERT_EQ(sequence->validateOwners(), sequence->getNumberOfObjects()) << "step " << step;
        ASSERT_EQ(sequence->validatePositions(), sequence->getNumberOfObjects()) << "step " << step;
        for (const CSequencedObjectRef& gone : departed) {
            // For an object that is not in the sequence the lookup answers the count, and such an
            // object must have no owner left.
            if (sequence->indexOfObject(gone) == sequence->getNumberOfObjects()) {
                ASSERT_EQ(gone->getOwner(), nullptr) << "step " << step;
            }
        }
        // Dropping the 32 oldest entries keeps the check above short and lets those objects go.
        if (departed.size() > 64)
            departed.erase(departed.begin(), departed.begin() + 32);
    }
}
