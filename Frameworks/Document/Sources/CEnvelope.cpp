/*
 * Holds the value range and labels of one parameter's automation, and answers for the parameter's
 * ID and effect by asking the unowned m_parameter on each call, with fallbacks when none is set.
 */
#include "Document/CEnvelope.h"

#include "Document/CParameter.h"

namespace loop {

const CEnvelopeRef kNullEnvelopeRef;

CEnvelope::CEnvelope()
    : CEnvelope(0.0f, 0.0f)
{
}

CEnvelope::CEnvelope(float minimum, float maximum)
    : m_parameter(nullptr)
    , m_valueType(0)
    , m_minimumValue(minimum)
    , m_maximumValue(maximum)
{
}

CEnvelope::~CEnvelope() = default;

unsigned long CEnvelope::getParameterID() const { return m_parameter ? m_parameter->getID() : 9999; }

CEffect* CEnvelope::getEffect() const { return m_parameter ? m_parameter->getEffect() : nullptr; }

} // namespace loop
