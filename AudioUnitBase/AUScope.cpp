#include "AUScope.h"

#include "AUIOElement.h"

void AUScope::Initialize(AUElementCreator* creator, AudioUnitScope scope, UInt32 numElements)
{
    m_creator = creator;
    m_scope = scope;
    SetNumberOfElements(numElements);
}

void AUScope::SetNumberOfElements(UInt32 numElements)
{
    while (m_elements.size() > numElements)
        m_elements.pop_back();
    m_elements.reserve(numElements);
    while (m_elements.size() < numElements)
        m_elements.push_back(m_creator->CreateElement(m_scope, AudioUnitElement(m_elements.size())));
}

AUIOElement* AUScope::GetIOElement(UInt32 index) const { return dynamic_cast<AUIOElement*>(GetElement(index)); }
