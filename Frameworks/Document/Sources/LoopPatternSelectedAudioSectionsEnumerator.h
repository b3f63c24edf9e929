#pragma once
// Walks the selected sections of every row instance of one pattern: row
// instance by row instance in row order, and by index within each.
#include <cstdint>

#include "Foundation/Object.h"
#include "Foundation/Ref.h"

class LoopPattern;
class LoopSequenceSelectionEnumerator;
class RowInstance;
class SequencedObject;

class LoopPatternSelectedAudioSectionsEnumerator : public foundation::Object {
public:
    static foundation::Ref<LoopPatternSelectedAudioSectionsEnumerator> create(LoopPattern* pattern);
    ~LoopPatternSelectedAudioSectionsEnumerator() override;

    // The next selected section; null at the end and on every later call.
    foundation::Ref<SequencedObject> nextObject();

private:
    explicit LoopPatternSelectedAudioSectionsEnumerator(LoopPattern* pattern);
    // Makes the next row instance with a selection, from the index on, current.
    void advanceFrom(std::uint32_t index);

    foundation::Ref<LoopPattern> m_pattern;
    foundation::Ref<RowInstance> m_rowInstance;
    foundation::Ref<LoopSequenceSelectionEnumerator> m_sequenceEnumerator;
    std::uint32_t m_numberOfRowInstances;
    bool m_started = false;
    std::uint32_t m_rowInstanceIndex = 0;
};
