/*
 * Wraps the list editing of CSequence so that adding, removing and replacing sections also adjust
 * two tallies: the model's use count of each audio source and this object's number of long
 * one-shots. Both go through countIn and countOut, which act only while keepsCounts holds. Joining
 * a pattern supplies the model and counts what is already in the list; leaving counts it out
 * again. Edits also invalidate the pattern's audible duration.
 */
#include "Document/CRowInstance.h"

#include "Document/CAudioSection.h"
#include "Document/CLoopModel.h"
#include "Document/CPattern.h"
#include "Plinthe/Support/LoopConstants.h"

namespace loop {

const CRowInstanceRef kNullRowInstanceRef;

namespace {

// The source of an audio section; other objects have none.
const IAudioSourceRef* sourceOf(const CSequencedObjectRef& object)
{
    const auto* section = dynamic_cast<const CAudioSection*>(object.getPtr());
    return section ? &section->getAudioSource() : nullptr;
}

// An empty source is not long, and neither is one whose length exactly equals the threshold.
bool isLong(const IAudioSourceRef& source) { return source && source->getLengthInSeconds() > kLongOneShotThreshold; }

} // namespace

CRowInstance::CRowInstance()
    : m_row(nullptr)
    , m_pattern(nullptr)
    , m_numberOfLongOneShots(0)
{
}

CRowInstance::~CRowInstance() = default;

// Sections inserted while there is no model go uncounted; didAddToPattern counts them later.
bool CRowInstance::keepsCounts() const { return m_isPrimaryOwner && m_model; }

void CRowInstance::countIn(const CSequencedObjectRef& object)
{
    const IAudioSourceRef* source = sourceOf(object);
    if (!source || !keepsCounts())
        return;
    m_model->incrementAudioSourceUseCount(*source);
    if (isLong(*source))
        ++m_numberOfLongOneShots;
}

void CRowInstance::countOut(const CSequencedObjectRef& object)
{
    const IAudioSourceRef* source = sourceOf(object);
    if (!source || !keepsCounts())
        return;
    m_model->decrementAudioSourceUseCount(*source);
    // Stops at zero because the number is unsigned and would wrap round.
    if (isLong(*source) && m_numberOfLongOneShots > 0)
        --m_numberOfLongOneShots;
}

void CRowInstance::insertObjectAtIndex(const CSequencedObjectRef& object, unsigned index)
{
    requireObject(object);
    countIn(object);
    invalidateAudibleDuration();
    CSequence::insertObjectAtIndex(object, index);
}

unsigned CRowInstance::moveObject(const CSequencedObjectRef& object, double position)
{
    const unsigned index = CSequence::moveObject(object, position);
    invalidateAudibleDuration();
    return index;
}

CSequencedObjectRef CRowInstance::removeObjectAtIndex(unsigned index)
{
    CSequencedObjectRef removed = CSequence::removeObjectAtIndex(index);
    if (removed)
        countOut(removed);
    invalidateAudibleDuration();
    return removed;
}

CSequencedObjectRef CRowInstance::replaceObjectAtIndex(unsigned index, const CSequencedObjectRef& object)
{
    CSequencedObjectRef old = CSequence::replaceObjectAtIndex(index, object);
    // Past the end nothing was replaced, so nothing may be counted.
    if (old && old != object) {
        // Counting in first takes a source shared by both sections from n to n + 1 and back,
        // without a dip to n - 1.
        countIn(object);
        countOut(old);
    }
    invalidateAudibleDuration();
    return old;
}

void CRowInstance::removeAllObjects()
{
    // Calls the base version by name, so this class's override does not invalidate the pattern
    // once per object.
    while (getNumberOfObjects() != 0)
        countOut(CSequence::removeObjectAtIndex(getNumberOfObjects() - 1));
    m_selectedCount = 0;
    m_numberOfLongOneShots = 0;
    invalidateAudibleDuration();
}

void CRowInstance::setPattern(const CPatternRef& pattern)
{
    m_pattern = pattern.getPtr();
    if (m_pattern && m_pattern->getModel())
        setModel(CLoopModelRef(m_pattern->getModel()));
}

void CRowInstance::didAddToPattern(const CPatternRef& pattern)
{
    setPattern(pattern);
    if (!keepsCounts())
        return;
    for (const CSequencedObjectRef& object : m_objects)
        countIn(object);
}

void CRowInstance::willRemoveFromPattern()
{
    // Counting out needs the model, so it must come before the pointers are cleared.
    if (keepsCounts()) {
        for (const CSequencedObjectRef& object : m_objects)
            countOut(object);
    }
    m_pattern = nullptr;
    m_model = nullptr;
}

void CRowInstance::adjustNumberOfLongOneShots(int delta)
{
    if (!keepsCounts())
        return;
    // With 2 counted, a delta of -3 gives 0 and -1 gives 1. Widening to 64 bits before negating
    // keeps the most negative int valid.
    if (delta < 0 && static_cast<std::uint32_t>(-static_cast<std::int64_t>(delta)) > m_numberOfLongOneShots)
        m_numberOfLongOneShots = 0;
    else
        m_numberOfLongOneShots = static_cast<std::uint32_t>(m_numberOfLongOneShots + static_cast<std::int64_t>(delta));
}

void CRowInstance::invalidateAudibleDuration()
{
    if (m_pattern)
        m_pattern->invalidateAudibleDuration();
}

} // namespace loop
