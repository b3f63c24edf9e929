/*
 * Finds selected objects lazily: nextObject tests the selection at each call, so changes made
 * during a walk count for the indexes it has yet to reach. The upper limit is the object count
 * read at construction, and a null sequence gives an empty walk.
 */
#include "Document/LoopSequenceSelectionEnumerator.h"

#include "Document/LoopSequence.h"
#include "Document/SequencedObject.h"

using foundation::Ref;

LoopSequenceSelectionEnumerator::LoopSequenceSelectionEnumerator(LoopSequence* sequence)
    : m_sequence(sequence)
    , m_numberOfObjects(sequence ? sequence->numberOfObjects() : 0)
    , m_index(m_numberOfObjects)
{
}

LoopSequenceSelectionEnumerator::~LoopSequenceSelectionEnumerator() = default;

Ref<LoopSequenceSelectionEnumerator> LoopSequenceSelectionEnumerator::create(LoopSequence* sequence)
{
    return Ref<LoopSequenceSelectionEnumerator>(new LoopSequenceSelectionEnumerator(sequence));
}

Ref<SequencedObject> LoopSequenceSelectionEnumerator::nextObject()
{
    if (m_finished || !m_sequence)
        return nullptr;
    if (!m_started) {
        m_started = true;
        m_index = m_sequence->firstSelectedObjectIndex();
    } else {
        // Goes on one past the object handed out last: after index 2 the search resumes at 3.
        ++m_index;
    }
    // The sequence may have shrunk since the enumerator was made.
    for (; m_index < m_numberOfObjects; ++m_index) {
        SequencedObject* object = m_sequence->objectAtIndex(m_index);
        if (object && object->selected())
            return Ref<SequencedObject>(object);
    }
    m_finished = true;
    return nullptr;
}
