/*
 * Keeps a vector of object references in step with each object's owner pointer and the number of
 * selected objects. Lookups by position are binary searches through upperBound, so they are right
 * only while the list is in order. addObject and moveObject keep that order; inserting, replacing
 * or appending by index leaves it to the caller. Objects report selection changes to their owner,
 * which counts them in didSetObjectSelected.
 */
#include "Document/CSequence.h"

#include <algorithm>
#include <cmath>

#include "Zeltrix/CException.h"

namespace loop {

CSequence::CSequence()
    : m_model(nullptr)
    , m_selectedCount(0)
    , m_isPrimaryOwner(true)
{
}

CSequence::CSequence(const CLoopModelRef& model)
    : CSequence()
{
    m_model = model.getPtr();
}

CSequence::~CSequence()
{
    // Objects can outlive the list through other references, and their raw owner pointer would
    // then dangle.
    for (const CSequencedObjectRef& object : m_objects) {
        if (m_isPrimaryOwner && object->getOwner() == this)
            object->setOwner(CSequenceRef());
    }
}

void CSequence::requireObject(const CSequencedObjectRef& object)
{
    if (!object)
        throw zeltrix::CParamException("sequenced object is null");
}

void CSequence::setModel(const CLoopModelRef& model) { m_model = model.getPtr(); }

void CSequence::insertObjectAtIndex(const CSequencedObjectRef& object, unsigned index)
{
    requireObject(object);
    if (index > m_objects.size())
        index = static_cast<unsigned>(m_objects.size());
    m_objects.insert(m_objects.begin() + index, object);
    // An object that already has an owner keeps it, so it can be listed here while reporting its
    // selection to another sequence.
    if (m_isPrimaryOwner && !object->getOwner())
        object->setOwner(CSequenceRef(this));
    if (object->getSelected())
        ++m_selectedCount;
}

unsigned CSequence::moveObject(const CSequencedObjectRef& object, double position)
{
    requireObject(object);
    // Our own reference: the caller's may be the element we move.
    const CSequencedObjectRef held = object;
    const unsigned current = indexOfObject(held);
    const unsigned count = getNumberOfObjects();
    unsigned newIndex = count;
    if (current < count) {
        // The search runs before the position changes, while the list is still in order. An object
        // standing before the bound is itself counted in it, hence the minus one: with positions
        // 0, 4 and 8, moving the first to 5 gives bound 2 and new index 1, so the list becomes 4,
        // 5, 8.
        const unsigned bound = upperBound(position);
        newIndex = current < bound ? bound - 1 : bound;
    }
    held->setPosition(position);
    if (current < count && newIndex != current) {
        m_objects.erase(m_objects.begin() + current);
        m_objects.insert(m_objects.begin() + newIndex, held);
    }
    return newIndex;
}

CSequencedObjectRef CSequence::removeObjectAtIndex(unsigned index)
{
    if (index >= m_objects.size())
        return CSequencedObjectRef();
    CSequencedObjectRef object = m_objects[index];
    if (m_isPrimaryOwner && object->getOwner() == this)
        object->setOwner(CSequenceRef());
    if (object->getSelected())
        --m_selectedCount;
    m_objects.erase(m_objects.begin() + index);
    return object;
}

CSequencedObjectRef CSequence::replaceObjectAtIndex(unsigned index, const CSequencedObjectRef& object)
{
    requireObject(object);
    if (index >= m_objects.size())
        return CSequencedObjectRef();
    CSequencedObjectRef old = m_objects[index];
    m_objects[index] = object;
    // The old object is let go before the new one is taken, so replacing an owned object by itself
    // clears its owner and sets it again, and leaves the selected count as it was.
    if (m_isPrimaryOwner && old->getOwner() == this)
        old->setOwner(CSequenceRef());
    if (old->getSelected())
        --m_selectedCount;
    if (m_isPrimaryOwner && !object->getOwner())
        object->setOwner(CSequenceRef(this));
    if (object->getSelected())
        ++m_selectedCount;
    return old;
}

void CSequence::removeAllObjects()
{
    // Calls this class's version by name, so overrides in derived classes do not run for each
    // object.
    while (!m_objects.empty())
        CSequence::removeObjectAtIndex(getNumberOfObjects() - 1);
    m_selectedCount = 0;
}

const CSequencedObjectRef& CSequence::getObjectAtIndex(unsigned index) const
{
    // The reference can point into the vector, so it is good only until the list next changes.
    return index < m_objects.size() ? m_objects[index] : kNullObjectRef;
}

unsigned CSequence::indexOfObject(const CSequencedObjectRef& object) const
{
    const auto found = std::find(m_objects.begin(), m_objects.end(), object);
    return static_cast<unsigned>(found - m_objects.begin());
}

bool CSequence::objectSortCriterion(const CSequencedObjectRef& a, const CSequencedObjectRef& b)
{
    return a->getPosition() < b->getPosition();
}

unsigned CSequence::upperBound(double position) const
{
    // Finds the first object that starts after the position: with starts at 0, 4, 4 and 8,
    // position 4 gives 3 and position 9 gives 4.
    const auto bound = std::upper_bound(m_objects.begin(), m_objects.end(), position,
        [](double x, const CSequencedObjectRef& object) { return x < object->getPosition(); });
    return static_cast<unsigned>(bound - m_objects.begin());
}

unsigned CSequence::getObjectInsertIndex(const CSequencedObjectRef& object) const
{
    requireObject(object);
    return upperBound(object->getPosition());
}

unsigned CSequence::getObjectIndexAtPosition(double position, unsigned char relativeTo) const
{
    const unsigned count = getNumberOfObjects();
    const unsigned bound = upperBound(position);
    const auto reaches = [&](unsigned index) {
        const CSequencedObjectRef& object = m_objects[index];
        return object->getPosition() + object->getDuration() >= position;
    };
    // Take objects covering 0 to 4, 4 to 6 and 8 to 10. At position 7 the bound is 2: 0 gives
    // index 1, 1 gives 3 because nothing reaches 7, and 2 gives 2, the next object. At position 4,
    // 2 gives index 0, because an end exactly at the position counts as reaching it.
    switch (relativeTo) {
    case 0:
        return bound == 0 ? count : bound - 1;
    case 1:
        return bound != 0 && reaches(bound - 1) ? bound - 1 : count;
    default: {
        if (bound == 0)
            return relativeTo == 2 ? 0 : count;
        if (!reaches(bound - 1))
            return bound;
        unsigned index = bound - 1;
        while (index > 0 && reaches(index - 1))
            --index;
        return index;
    }
    }
}

std::vector<BeatRange> CSequence::computeBeatRangeList() const
{
    std::vector<BeatRange> ranges;
    if (m_objects.empty())
        return ranges;
    const bool forward = m_objects.front()->getPosition() < m_objects.back()->getPosition();
    BeatRange current { 0.0, 0.0 };
    const auto visit = [&](const CSequencedObjectRef& object) {
        const double position = object->getPosition();
        // Only an exact meeting of end and start joins two objects: 0 to 4, 4 to 8 and 10 to 12
        // give the ranges 0 to 8 and 10 to 12. An overlapping object starts a range of its own,
        // and an empty range, such as the initial one, is not stored.
        if (position != current.end) {
            if (current.start != current.end)
                ranges.push_back(current);
            current.start = position;
        }
        current.end = object->getEnd();
    };
    if (forward)
        std::for_each(m_objects.begin(), m_objects.end(), visit);
    else
        std::for_each(m_objects.rbegin(), m_objects.rend(), visit);
    if (current.start != current.end)
        ranges.push_back(current);
    return ranges;
}

void CSequence::addObject(const CSequencedObjectRef& object)
{
    insertObjectAtIndex(object, getObjectInsertIndex(object));
}

void CSequence::addObjects(std::vector<CSequencedObjectRef> objects)
{
    // All are checked before the first is added, so a null one leaves the sequence unchanged.
    for (const CSequencedObjectRef& object : objects)
        requireObject(object);
    // Sorted by position, each one's place is at or near the end and no object moves to make room. That is
    // the order adding them one after the other gives, on a sequence in order of positions that are numbers.
    const auto numbered = [](const CSequencedObjectRef& object) { return !std::isnan(object->getPosition()); };
    // NaN needs its own check: a less-than comparison with it is false, so it passes
    // validatePositions.
    if (validatePositions() == getNumberOfObjects() && std::all_of(m_objects.begin(), m_objects.end(), numbered)
        && std::all_of(objects.begin(), objects.end(), numbered))
        std::stable_sort(
            objects.begin(), objects.end(), [](const CSequencedObjectRef& a, const CSequencedObjectRef& b) {
                return a->getPosition() < b->getPosition();
            });
    m_objects.reserve(m_objects.size() + objects.size());
    for (const CSequencedObjectRef& object : objects)
        addObject(object);
}

void CSequence::appendObject(const CSequencedObjectRef& object) { insertObjectAtIndex(object, getNumberOfObjects()); }

// Returns the index the object had. To recognise an absent object, compare with the number of
// objects before the call: removing the last of three gives 2, which is also the new number.
unsigned CSequence::removeObject(const CSequencedObjectRef& object)
{
    const unsigned index = indexOfObject(object);
    if (index < m_objects.size())
        removeObjectAtIndex(index);
    return index;
}

void CSequence::didSetObjectSelected(const CSequencedObjectRef& object)
{
    if (object->getSelected())
        ++m_selectedCount;
    else
        --m_selectedCount;
}

void CSequence::selectAllObjects()
{
    for (const CSequencedObjectRef& object : m_objects)
        object->setSelected(true);
    // Set outright, because objects owned by another sequence do not report here.
    m_selectedCount = static_cast<std::int32_t>(m_objects.size());
}

void CSequence::deselectAllObjects()
{
    // For objects owned here, each change lowers the count through didSetObjectSelected, so the
    // loop can stop after the last selected one.
    for (std::size_t i = 0; i < m_objects.size() && m_selectedCount != 0; ++i)
        m_objects[i]->setSelected(false);
}

unsigned CSequence::getFirstSelectedObjectIndex() const
{
    for (unsigned i = 0; i < m_objects.size(); ++i) {
        if (m_objects[i]->getSelected())
            return i;
    }
    return getNumberOfObjects();
}

unsigned CSequence::getLastSelectedObjectIndex() const
{
    for (unsigned i = getNumberOfObjects(); i > 0; --i) {
        if (m_objects[i - 1]->getSelected())
            return i - 1;
    }
    return getNumberOfObjects();
}

const CSequencedObjectRef& CSequence::getFirstSelectedObject() const
{
    return getObjectAtIndex(getFirstSelectedObjectIndex());
}

const CSequencedObjectRef& CSequence::getLastSelectedObject() const
{
    return getObjectAtIndex(getLastSelectedObjectIndex());
}

unsigned CSequence::validate() const
{
    for (unsigned i = 1; i < m_objects.size(); ++i) {
        const CSequencedObjectRef& previous = m_objects[i - 1];
        // Neighbours may touch but not overlap: after an object covering 0 to 4, a start at 4
        // passes and a start at 3.5 is reported.
        if (previous->getPosition() + previous->getDuration() > m_objects[i]->getPosition())
            return i;
    }
    return getNumberOfObjects();
}

unsigned CSequence::validatePositions() const
{
    for (unsigned i = 1; i < m_objects.size(); ++i) {
        if (m_objects[i]->getPosition() < m_objects[i - 1]->getPosition())
            return i;
    }
    return getNumberOfObjects();
}

unsigned CSequence::validateOwners() const
{
    for (unsigned i = 0; i < m_objects.size(); ++i) {
        if (m_objects[i]->getOwner() != this)
            return i;
    }
    return getNumberOfObjects();
}

} // namespace loop
