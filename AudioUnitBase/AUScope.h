#pragma once
// The elements of one scope, made by the unit as the scope grows.
#include <memory>
#include <vector>

#include "AudioUnitBase/AUElement.h"
#include "AudioUnitBase/AUElementCreator.h"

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
    AUIOElement* GetIOElement(UInt32 index) const { return KindsOf(index).io; }
    AUInputElement* GetInputElement(UInt32 index) const { return KindsOf(index).input; }
    AUOutputElement* GetOutputElement(UInt32 index) const { return KindsOf(index).output; }

private:
    AUElementCreator* m_creator = nullptr;
    AudioUnitScope m_scope = 0;
    struct Kinds {
        AUIOElement* io = nullptr;
        AUInputElement* input = nullptr;
        AUOutputElement* output = nullptr;
    };
    // Bus 0, the only one most units render, is kept in the scope itself: a render then reads no separate block.
    const Kinds& KindsOf(UInt32 index) const
    {
        static constexpr Kinds kNone {};
        return index == 0 ? m_first : index < m_kinds.size() ? m_kinds[index] : kNone;
    }

    std::vector<std::unique_ptr<AUElement>> m_elements;
    std::vector<Kinds> m_kinds; // beside m_elements, index for index
    Kinds m_first {}; // m_kinds[0], or none when the scope is empty
};
