#pragma once
// The elements of one scope, made by the unit as the scope grows.
#include <memory>
#include <vector>

#include "AUElement.h"
#include "AUElementCreator.h"

class AUIOElement;

class AUScope {
public:
    void Initialize(AUElementCreator* creator, AudioUnitScope scope, UInt32 numElements);
    // Grows through the creator in ascending index order; shrinks by destroying the last elements.
    void SetNumberOfElements(UInt32 numElements);

    AudioUnitScope GetScope() const { return m_scope; }
    UInt32 GetNumberOfElements() const { return UInt32(m_elements.size()); }
    // Null for an index at or beyond the count.
    AUElement* GetElement(UInt32 index) const { return index < m_elements.size() ? m_elements[index].get() : nullptr; }
    // Null as well for an element that is not a bus.
    AUIOElement* GetIOElement(UInt32 index) const;

private:
    AUElementCreator* m_creator = nullptr;
    AudioUnitScope m_scope = 0;
    std::vector<std::unique_ptr<AUElement>> m_elements;
};
