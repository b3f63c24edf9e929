/*
 * Hands out the selected sections of a pattern one at a time by chaining the selection enumerators
 * of its row instances. nextObject() drains the current enumerator, then lets advanceFrom() find
 * the next row instance that has a selection. The number of row instances is fixed at
 * construction, but the first search waits for the first nextObject() call.
 */
#include "Document/LoopPatternSelectedAudioSectionsEnumerator.h"

#include "Document/LoopPattern.h"
#include "Document/LoopSequenceSelectionEnumerator.h"
#include "Document/RowInstance.h"
#include "Document/SequencedObject.h"

using foundation::Ref;

LoopPatternSelectedAudioSectionsEnumerator::LoopPatternSelectedAudioSectionsEnumerator(LoopPattern* pattern)
    : m_pattern(pattern)
    , m_numberOfRowInstances(pattern ? pattern->numberOfRowInstances() : 0)
{
}

LoopPatternSelectedAudioSectionsEnumerator::~LoopPatternSelectedAudioSectionsEnumerator() = default;

Ref<LoopPatternSelectedAudioSectionsEnumerator> LoopPatternSelectedAudioSectionsEnumerator::create(LoopPattern* pattern)
{
    return Ref<LoopPatternSelectedAudioSectionsEnumerator>(new LoopPatternSelectedAudioSectionsEnumerator(pattern));
}

void LoopPatternSelectedAudioSectionsEnumerator::advanceFrom(std::uint32_t index)
{
    // Cleared first, so a search that finds nothing leaves no enumerator and nextObject() keeps
    // returning null.
    m_sequenceEnumerator = nullptr;
    m_rowInstance = nullptr;
    for (m_rowInstanceIndex = index; m_rowInstanceIndex < m_numberOfRowInstances; ++m_rowInstanceIndex) {
        RowInstance* rowInstance = m_pattern->rowInstanceAtIndex(m_rowInstanceIndex);
        // The null test covers a pattern that has lost row instances since construction.
        if (rowInstance && rowInstance->numberOfSelectedObjects() != 0) {
            m_rowInstance = rowInstance;
            m_sequenceEnumerator = rowInstance->selectedObjectsEnumerator();
            return;
        }
    }
}

Ref<SequencedObject> LoopPatternSelectedAudioSectionsEnumerator::nextObject()
{
    if (!m_started) {
        m_started = true;
        if (m_pattern)
            advanceFrom(0);
    }
    while (m_sequenceEnumerator) {
        if (Ref<SequencedObject> object = m_sequenceEnumerator->nextObject())
            return object;
        advanceFrom(m_rowInstanceIndex + 1);
    }
    return nullptr;
}
