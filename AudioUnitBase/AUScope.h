#pragma once
// The elements of one scope, made by the unit as the scope grows.
#include <memory>
#include <vector>

#include "AUElement.h"
#include "AUElementCreator.h"

class AUIOElement;
class AUInputElement;
class AUOutputElement;

class AUScope {
public:
    void Initialize(AUElementCreator* creator, AudioUnitScope scope, UInt32 numElements);
    // Grows through the creator in ascending index order; shrinks by destroying the last elements.
    void SetNumberOfElements(UInt32 numElements);

    AudioUnitScope GetScope() const { return m_scope; }
    UInt32 GetNumberOfElements() const { return UInt32(m_elements.size()); }
    // Null for an index at or beyond the count.
    AUElement* GetElement(UInt32 index) const { return index < m_elements.size() ? m_elements[index].get() : nullptr; }
    // Null as well for an element that is not a bus, or not a bus of that direction. Each element's kind is
    // found once when it is made: renders ask for their buses every slice.
    AUIOElement* GetIOElement(UInt32 index) const { return index < m_kinds.size() ? m_kinds[index].io : nullptr; }
    AUInputElement* GetInputElement(UInt32 index) const
    {
        return index < m_kinds.size() ? m_kinds[index].input : nullptr;
    }
    AUOutputElement* GetOutputElement(UInt32 index) const
    {
        return index < m_kinds.size() ? m_kinds[index].output : nullptr;
    }

private:
    AUElementCreator* m_creator = nullptr;
    AudioUnitScope m_scope = 0;
    struct Kinds {
        AUIOElement* io;
        AUInputElement* input;
        AUOutputElement* output;
    };
    std::vector<std::unique_ptr<AUElement>> m_elements;
    std::vector<Kinds> m_kinds; // beside m_elements, index for index
};
