/*
 * Describes a slice of time as a beat range together with a set of row instances from one pattern.
 * The two parts change independently, and the selection counts as empty while either has nothing
 * in it. Row instances are kept by reference in the order they were added; their indices are
 * looked up in the pattern when needed.
 */
#include "Verdanel/Recording/Timeline/Selection/BasicTimesliceSelection.h"

#include <algorithm>

#include "Document/LoopPattern.h"
#include "Document/RowInstance.h"
#include "Foundation/ParameterAssertion.h"
#include "Verdanel/Recording/Timeline/BasicTimelineConstants.h"

namespace {

// The base is initialized before the members, so this check also covers the pattern() call in the
// member initializers.
LoopModel* modelOf(RowInstance* rowInstance)
{
    FOUNDATION_REQUIRE(rowInstance);
    return rowInstance->model();
}

} // namespace

// The range starts with no length, so the selection is empty, despite its row instance, until the
// range is widened.
BasicTimesliceSelection::BasicTimesliceSelection(RowInstance* rowInstance, double position)
    : BasicLoopSelection(modelOf(rowInstance), kTimesliceBasicSelection)
    , m_pattern(rowInstance->pattern())
    , m_base(position)
    , m_range { position, position }
{
    FOUNDATION_REQUIRE(m_pattern);
    m_applicableRowInstances.reserve(m_pattern->numberOfRowInstances());
    includeRowInstance(rowInstance);
}

// The base stays at from even when the range is turned round: from 8 to 3 gives base 8 and range 3
// to 8.
void BasicTimesliceSelection::setRangeFrom(double from, double to)
{
    m_base = from;
    m_range = from < to ? BeatRange { from, to } : BeatRange { to, from };
}

// From a range of 4 to 8, position 2 gives 2 to 8 and position 10 gives 4 to 10, while 6 lies
// inside and shortens it to 4 to 6.
void BasicTimesliceSelection::extendToPosition(double position)
{
    if (position < m_range.start)
        m_range.start = position;
    else
        m_range.end = position;
    m_base = position;
}

// Row indices only mean something within one pattern, so a row instance of another is refused.
void BasicTimesliceSelection::requireOwnRowInstance(const RowInstance* rowInstance) const
{
    FOUNDATION_REQUIRE(rowInstance);
    FOUNDATION_REQUIRE_DESCRIBED(rowInstance->pattern() == m_pattern, "[rowInstance pattern] == m_pattern");
}

void BasicTimesliceSelection::includeRowInstance(RowInstance* rowInstance)
{
    requireOwnRowInstance(rowInstance);
    if (!appliesToRowInstance(rowInstance))
        m_applicableRowInstances.emplace_back(rowInstance);
}

void BasicTimesliceSelection::excludeRowInstance(RowInstance* rowInstance)
{
    requireOwnRowInstance(rowInstance);
    std::erase_if(
        m_applicableRowInstances, [&](const foundation::Ref<RowInstance>& r) { return r.get() == rowInstance; });
}

void BasicTimesliceSelection::extendToRowInstance(RowInstance* rowInstance)
{
    requireOwnRowInstance(rowInstance);
    std::uint32_t index = m_pattern->indexOfRowInstance(rowInstance);
    // Both ends are read before anything is added, as each addition would move them. With rows 2
    // and 3 selected, index 5 adds 5 and 4, and index 0 adds 0 and 1.
    const std::uint32_t first = firstSelectedRowIndex();
    const std::uint32_t last = lastSelectedRowIndex();
    while (index < first) {
        includeRowInstance(m_pattern->rowInstanceAtIndex(index));
        ++index;
    }
    while (index > last) {
        includeRowInstance(m_pattern->rowInstanceAtIndex(index));
        --index;
    }
}

bool BasicTimesliceSelection::appliesToRowInstance(const RowInstance* rowInstance) const
{
    return std::any_of(m_applicableRowInstances.begin(), m_applicableRowInstances.end(),
        [&](const foundation::Ref<RowInstance>& r) { return r.get() == rowInstance; });
}

// Compares the row behind each instance, not the instance itself.
bool BasicTimesliceSelection::appliesToRow(const LoopRow* row) const
{
    return std::any_of(m_applicableRowInstances.begin(), m_applicableRowInstances.end(),
        [&](const foundation::Ref<RowInstance>& r) { return r->row() == row; });
}

std::uint32_t BasicTimesliceSelection::firstSelectedRowIndex() const
{
    const std::uint32_t count = m_pattern->numberOfRowInstances();
    for (std::uint32_t index = 0; index < count; ++index)
        if (appliesToRowInstance(m_pattern->rowInstanceAtIndex(index)))
            return index;
    return count;
}

// The condition tests before it decrements, so the unsigned index gets to 0 without wrapping. With
// no row selected the result is the row count, as in firstSelectedRowIndex.
std::uint32_t BasicTimesliceSelection::lastSelectedRowIndex() const
{
    const std::uint32_t count = m_pattern->numberOfRowInstances();
    for (std::uint32_t index = count; index-- > 0;)
        if (appliesToRowInstance(m_pattern->rowInstanceAtIndex(index)))
            return index;
    return count;
}

// The range and base stay; having no row instances is enough for isEmpty.
void BasicTimesliceSelection::deselectAll() { m_applicableRowInstances.clear(); }

bool BasicTimesliceSelection::isEmpty() const
{
    return m_applicableRowInstances.empty() || m_range.start >= m_range.end;
}
