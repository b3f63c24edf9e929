/*
 * Adds a pattern pointer to the position and duration of a sequenced object; the pointer is raw,
 * so the instance doesn't keep its pattern alive.
 */
#include "Document/CPatternInstance.h"

#include "Document/CPattern.h"

namespace loop {

CPatternInstance::CPatternInstance()
    : m_pattern(nullptr)
{
}

CPatternInstance::CPatternInstance(const CPatternInstance& other) = default;

CPatternInstance::CPatternInstance(const CPatternRef& pattern, double position, double duration)
    : CSequencedObject(position, duration)
    , m_pattern(pattern.getPtr())
{
}

CPatternInstance::~CPatternInstance() = default;

} // namespace loop
