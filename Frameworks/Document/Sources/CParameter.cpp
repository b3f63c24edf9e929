/*
 * Holds one parameter's state and works out two answers on demand: whether it is tempo-linked,
 * from its unit alone, and which effect it belongs to. Owner and effect are raw pointers, so a
 * parameter keeps neither alive.
 */
#include "Document/CParameter.h"

#include "Document/CParameterList.h"
#include "Plinthe/Support/LoopConstants.h"

namespace loop {

// Lookups that find nothing return a reference to this empty one instead of a temporary.
const CParameterRef kNullParameterRef;

CParameter::CParameter()
    : m_ID(9999)
    , m_name(new zeltrix::CString())
    , m_unitType(kUnitGeneric)
    , m_value(0.0f)
    , m_minimumValue(0.0f)
    , m_maximumValue(0.0f)
    , m_automated(false)
    , m_tempoLinked(false)
    , m_tempoAtLinkTime(kDefaultTempo)
    , m_owner(nullptr)
    , m_localEffect(nullptr)
{
}

CParameter::CParameter(const CParameter& other)
    : CObjectiveCWrappedObject(other)
    , m_ID(other.m_ID)
    , m_name(other.m_name)
    , m_unitType(other.m_unitType)
    , m_value(other.m_value)
    , m_minimumValue(other.m_minimumValue)
    , m_maximumValue(other.m_maximumValue)
    , m_automated(false)
    , m_tempoLinked(false)
    , m_tempoAtLinkTime(kDefaultTempo)
    , m_owner(nullptr)
    , m_localEffect(other.m_localEffect)
{
}

CParameter::~CParameter() = default;

void CParameter::setAutomated(bool automated)
{
    m_automated = automated;
    m_tempoLinked = automated;
}

bool CParameter::getTempoLinked() const
{
    return m_unitType == kUnitSeconds || m_unitType == kUnitBPM || m_unitType == kUnitMilliseconds;
}

CEffect* CParameter::getEffect() const
{
    // The local effect wins even if the owner list names another; with neither, the result is
    // null.
    if (m_localEffect)
        return m_localEffect;
    return m_owner ? m_owner->getEffect() : nullptr;
}

} // namespace loop
