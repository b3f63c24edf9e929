/*
 * Stateless lookups over the document: one scans a row's sequence from its start for the section
 * at a beat, the other steps from song to video to sound.
 */
#include "Middleman/SectionLookup.h"

#include "Document/AudioSection.h"
#include "Document/CSequence.h"
#include "Document/LoopModel.h"
#include "Document/LoopPattern.h"
#include "Document/RowInstance.h"
#include "Document/VideoSection.h"
#include "Foundation/ParameterAssertion.h"

AudioSection* SectionLookup::sectionAtTimeInPattern(double x, LoopPattern* pattern, int trackIndex, double* next)
{
    RowInstance* rowInstance
        = pattern && trackIndex >= 0 ? pattern->rowInstanceAtIndex(static_cast<std::uint32_t>(trackIndex)) : nullptr;
    FOUNDATION_REQUIRE_DESCRIBED(rowInstance, "rowInstance");
    // The inner sequence is walked directly: this runs for every row at every slice.
    const loop::CSequenceRef& sequence = rowInstance->sequenceRef();
    const unsigned count = sequence->getNumberOfObjects();
    for (unsigned index = 0; index < count; ++index) {
        const loop::CSequencedObjectRef& object = sequence->getObjectAtIndex(index);
        // An end equal to x counts as over. With sections at 0 to 4 and 6 to 8, x = 4 passes the
        // first, stops at the second and answers null with next = 6.
        if (!(object->getEnd() > x))
            continue;
        if (object->getPosition() > x) {
            *next = object->getPosition();
            return nullptr;
        }
        *next = object->getEnd();
        // The same index serves the inner sequence and the row instance, so both must list their
        // objects in the same order.
        return dynamic_cast<AudioSection*>(rowInstance->objectAtIndex(index));
    }
    *next = kNothingAfter;
    return nullptr;
}

AudioSection* SectionLookup::movieAudioSection(const LoopModel* model)
{
    // Each missing link turns the following ones null.
    LoopSequence* videos = model ? model->videoSequence() : nullptr;
    auto* video = videos ? dynamic_cast<VideoSection*>(videos->objectAtIndex(0)) : nullptr;
    LoopSequence* sounds = video ? video->audioSequence() : nullptr;
    return sounds ? dynamic_cast<AudioSection*>(sounds->objectAtIndex(0)) : nullptr;
}
