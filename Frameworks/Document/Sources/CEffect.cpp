/*
 * Ties an effect to its row and its parameter list. The list points back at the effect, so
 * setParameterList and the destructor keep both ends in step: a list is detached only while it
 * still names this effect.
 */
#include "Document/CEffect.h"

#include "Document/CParameterList.h"

namespace loop {

CEffect::CEffect()
    : m_row(nullptr)
    , m_componentDescription(kNullComponentDescription)
    , m_name(new zeltrix::CString())
    , m_enabled(true)
    , m_expanded(false)
    , m_presetID(-1)
    , m_parameterListener(nullptr)
{
}

CEffect::CEffect(const zeltrix::CStringRef& name, const ComponentDescription& description)
    : CEffect()
{
    m_name = name;
    m_componentDescription = description;
}

CEffect::~CEffect()
{
    // The list may be held elsewhere and live longer than the effect. One that already names
    // another effect is left alone.
    if (m_parameterList && m_parameterList->getEffect() == this)
        m_parameterList->setEffect(CEffectRef());
}

bool CEffect::isSameComponent(const CEffectRef& other) const
{
    if (!other)
        return false;
    const ComponentDescription& theirs = other->getComponentDescription();
    return m_componentDescription.componentType == theirs.componentType
        && m_componentDescription.componentSubType == theirs.componentSubType
        && m_componentDescription.componentManufacturer == theirs.componentManufacturer;
}

void CEffect::setRow(const CRowRef& row)
{
    // Stored as a plain pointer, which does not keep the row alive. setParameterList does not
    // itself pass the row to a new list.
    m_row = row.getPtr();
    if (m_parameterList)
        m_parameterList->setRow(row);
}

void CEffect::setParameterList(const CParameterListRef& list)
{
    // The list let go must not keep pointing at this effect.
    if (m_parameterList && m_parameterList != list && m_parameterList->getEffect() == this)
        m_parameterList->setEffect(CEffectRef());
    m_parameterList = list;
    if (m_parameterList)
        m_parameterList->setEffect(CEffectRef(this));
}

} // namespace loop
