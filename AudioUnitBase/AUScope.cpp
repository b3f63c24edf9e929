/*
 * Grows or shrinks a scope's elements in step with a table of their bus kinds, so lookups need no
 * cast. Initialize comes first, as growth uses the creator it stores.
 */
#include "AudioUnitBase/AUScope.h"

#include "AudioUnitBase/AUInputElement.h"
#include "AudioUnitBase/AUOutputElement.h"

void AUScope::Initialize(AUElementCreator* creator, AudioUnitScope scope, UInt32 numElements)
{
    m_creator = creator;
    m_scope = scope;
    SetNumberOfElements(numElements);
}

void AUScope::SetNumberOfElements(UInt32 numElements)
{
    while (m_elements.size() > numElements) {
        m_elements.pop_back();
        m_kinds.pop_back();
    }
    m_elements.reserve(numElements);
    m_kinds.reserve(numElements);
    while (m_elements.size() < numElements) {
        AUElement* element
            = m_elements.emplace_back(m_creator->CreateElement(m_scope, AudioUnitElement(m_elements.size()))).get();
        m_kinds.push_back({ dynamic_cast<AUIOElement*>(element), dynamic_cast<AUInputElement*>(element),
            dynamic_cast<AUOutputElement*>(element) });
    }
    // Refreshed last, since bus 0 may have just appeared or gone; an empty scope must answer null
    // for it.
    m_first = m_kinds.empty() ? Kinds {} : m_kinds.front();
}
