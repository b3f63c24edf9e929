/*
 * Keeps the ordered row instances of a pattern and tells each one when it joins or leaves, so that
 * its links to pattern and song follow the list. Insertion and removal both end by invalidating
 * the audible duration, which getAudibleDuration works out again on the next request. Section
 * selection is not stored here but passed on to, or asked of, the row instances.
 */
#include "Document/CPattern.h"

#include <algorithm>

#include "Document/CLoopModel.h"
#include "Document/CRowInstance.h"
#include "Plinthe/Support/LoopConstants.h"
#include "Zeltrix/CException.h"

namespace loop {

const CPatternRef kNullPatternRef;

CPattern::CPattern()
    : m_model(nullptr)
    , m_duration(kDefaultPatternDuration)
    , m_audibleDuration(-1.0)
    , m_transpose(kDefaultTranspose)
    , m_needsUIRefresh(false)
{
}

CPattern::CPattern(const zeltrix::CString& name)
    : CPattern()
{
    m_name = name;
}

CPattern::~CPattern()
{
    // One that has since been handed to another pattern keeps that pattern and its song.
    for (const CRowInstanceRef& rowInstance : m_rowInstances) {
        if (rowInstance->getPattern() == this) {
            rowInstance->setPattern(CPatternRef());
            rowInstance->setModel(CLoopModelRef());
        }
    }
}

void CPattern::setModel(const CLoopModelRef& model)
{
    m_model = model.getPtr();
    for (const CRowInstanceRef& rowInstance : m_rowInstances)
        rowInstance->setModel(model);
}

void CPattern::setDuration(double duration)
{
    if (duration > 0.0)
        m_duration = duration;
    // A zero, negative or NaN argument fails the test above and leaves the old duration, so this
    // fallback acts only if the stored value was itself not positive. Writing it as a negated
    // comparison also catches NaN.
    if (!(m_duration > 0.0))
        m_duration = 120.0;
}

double CPattern::getAudibleDuration()
{
    // A negative value marks the cache as stale. Zero is a valid cached result, the one for a
    // pattern without sections.
    if (const double cached = m_audibleDuration.load(std::memory_order_relaxed); cached >= 0.0)
        return cached;
    double end = 0.0;
    for (const CRowInstanceRef& rowInstance : m_rowInstances) {
        const unsigned count = rowInstance->getNumberOfObjects();
        // Only the last object is looked at, so the order of objects in a row instance decides
        // which end counts.
        if (count != 0)
            end = std::max(end, rowInstance->getObjectAtIndex(count - 1)->getEnd());
    }
    // The main pattern also has to cover the patterns placed in the song. If its rows end at 8 and
    // 12 and the last pattern instance ends at 16, the result is 16; in another pattern the same
    // rows give 12.
    if (m_model && m_model->getMainSequence().getPtr() == this) {
        const CSequenceRef& patternSequence = m_model->getPatternSequence();
        if (patternSequence && patternSequence->getNumberOfObjects() != 0)
            end = std::max(end, patternSequence->getObjectAtIndex(patternSequence->getNumberOfObjects() - 1)->getEnd());
    }
    m_audibleDuration.store(end, std::memory_order_relaxed);
    return end;
}

const CRowInstanceRef& CPattern::getRowInstanceAtIndex(unsigned index) const
{
    return index < m_rowInstances.size() ? m_rowInstances[index] : kNullRowInstanceRef;
}

void CPattern::appendRowInstance(const CRowInstanceRef& rowInstance)
{
    insertRowInstanceAtIndex(rowInstance, getNumberOfRowInstances());
}

void CPattern::insertRowInstanceAtIndex(const CRowInstanceRef& rowInstance, unsigned index)
{
    if (!rowInstance)
        throw zeltrix::CParamException("rowInstance is null");
    if (index > m_rowInstances.size())
        index = getNumberOfRowInstances();
    // The instance is in the list before didAddToPattern runs, and still in it when
    // willRemoveFromPattern runs on removal.
    m_rowInstances.insert(m_rowInstances.begin() + index, rowInstance);
    rowInstance->didAddToPattern(CPatternRef(this));
    invalidateAudibleDuration();
}

unsigned CPattern::removeRowInstance(const CRowInstanceRef& rowInstance)
{
    // An absent instance gives the list's size, which the call below rejects by throwing, so no
    // check is needed here.
    const unsigned index = findRowInstance(rowInstance);
    removeRowInstanceAtIndex(index);
    return index;
}

void CPattern::removeRowInstanceAtIndex(unsigned index)
{
    if (index >= m_rowInstances.size())
        throw zeltrix::CParamException("rowInstance doesn't exist");
    // Keeps the instance alive until the function ends, even if the list held its last reference.
    const CRowInstanceRef held = m_rowInstances[index];
    held->willRemoveFromPattern();
    m_rowInstances.erase(m_rowInstances.begin() + index);
    invalidateAudibleDuration();
}

unsigned CPattern::findRowInstance(const CRowInstanceRef& rowInstance) const
{
    return static_cast<unsigned>(
        std::find(m_rowInstances.begin(), m_rowInstances.end(), rowInstance) - m_rowInstances.begin());
}

unsigned CPattern::indexOfRowInstance(const CRowInstanceRef& rowInstance) const
{
    const unsigned index = findRowInstance(rowInstance);
    return index < m_rowInstances.size() ? index : 0;
}

bool CPattern::containsRowInstance(const CRowInstanceRef& rowInstance) const
{
    return findRowInstance(rowInstance) < m_rowInstances.size();
}

void CPattern::selectAllSections()
{
    for (const CRowInstanceRef& rowInstance : m_rowInstances)
        rowInstance->selectAllObjects();
}

void CPattern::deselectAllSections()
{
    for (const CRowInstanceRef& rowInstance : m_rowInstances)
        rowInstance->deselectAllObjects();
}

// First means first in row order, not earliest in time: a selected section in row 0 wins over an
// earlier one in row 1.
const CSequencedObjectRef& CPattern::getFirstSelectedSection() const
{
    for (const CRowInstanceRef& rowInstance : m_rowInstances) {
        if (rowInstance->getNumberOfSelectedObjects() != 0)
            return rowInstance->getFirstSelectedObject();
    }
    return kNullObjectRef;
}

} // namespace loop
