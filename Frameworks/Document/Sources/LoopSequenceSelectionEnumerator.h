#pragma once
// Walks the selected objects of one sequence in index order. Objects added
// after the enumerator was made are visited only up to the count it started with.
#include <cstdint>

#include "Foundation/Object.h"
#include "Foundation/Ref.h"

class LoopSequence;
class SequencedObject;

class LoopSequenceSelectionEnumerator : public foundation::Object {
public:
    static foundation::Ref<LoopSequenceSelectionEnumerator> create(LoopSequence* sequence);
    ~LoopSequenceSelectionEnumerator() override;

    // The next selected object; null at the end and on every later call.
    foundation::Ref<SequencedObject> nextObject();

private:
    explicit LoopSequenceSelectionEnumerator(LoopSequence* sequence);

    // Held, so the sequence outlives every walk over it.
    foundation::Ref<LoopSequence> m_sequence;
    std::uint32_t m_numberOfObjects;
    std::uint32_t m_index;
    bool m_started = false;
    bool m_finished = false;
};
