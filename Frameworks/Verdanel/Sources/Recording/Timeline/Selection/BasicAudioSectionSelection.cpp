/*
 * Reads and changes a selection that exists only as flags on the sections of one pattern, so two
 * such objects on the same pattern share one selection. Extending first reduces the selection to a
 * rectangle of rows and beats, then rewrites the flags row by row from that rectangle. Toggling
 * instead compares an old and a new beat range within one row instance and flips only the
 * differences. The walks along a row stop early and so rely on its objects being ordered by
 * position.
 */
#include "Verdanel/Recording/Timeline/Selection/BasicAudioSectionSelection.h"

#include <algorithm>

#include "Document/AudioSection.h"
#include "Document/LoopPattern.h"
#include "Document/RowInstance.h"
#include "Foundation/ParameterAssertion.h"
#include "Verdanel/Recording/Timeline/BasicTimelineConstants.h"

namespace {

// Checked in a helper because the base initializer already calls model() on the pattern, before
// the constructor body could check anything.
LoopPattern* requiredPattern(LoopPattern* pattern)
{
    FOUNDATION_REQUIRE(pattern);
    return pattern;
}

} // namespace

BasicAudioSectionSelection::BasicAudioSectionSelection(LoopPattern* pattern)
    : BasicLoopSelection(requiredPattern(pattern)->model(), kAudioSectionBasicSelection)
    , m_pattern(pattern)
{
}

BasicAudioSectionSelection::BasicAudioSectionSelection(LoopPattern* pattern, AudioSection* section)
    : BasicAudioSectionSelection(pattern)
{
    // includeSection would check this as well, but the delegated constructor has to run first, as
    // it sets the pattern.
    FOUNDATION_REQUIRE(section);
    includeSection(section);
}

RowInstance* BasicAudioSectionSelection::requiredRowInstance(std::uint32_t index) const
{
    RowInstance* rowInstance = m_pattern->rowInstanceAtIndex(index);
    FOUNDATION_REQUIRE(rowInstance);
    return rowInstance;
}

void BasicAudioSectionSelection::deselectAll()
{
    const std::uint32_t count = m_pattern->numberOfRowInstances();
    for (std::uint32_t i = 0; i < count; ++i) {
        RowInstance* rowInstance = requiredRowInstance(i);
        if (rowInstance->numberOfSelectedObjects() > 0)
            rowInstance->deselectAllObjects();
    }
}

void BasicAudioSectionSelection::selectAll() { m_pattern->selectAllSections(); }

SelectionRange BasicAudioSectionSelection::computeSelectionRange() const
{
    const std::uint32_t count = m_pattern->numberOfRowInstances();
    // Starts inside out, with the largest start and the smallest end, so that the first selected
    // object found replaces all four values through min and max.
    SelectionRange range { count, 0, m_pattern->duration(), 0.0 };
    for (std::uint32_t i = 0; i < count; ++i) {
        RowInstance* rowInstance = m_pattern->rowInstanceAtIndex(i);
        if (!rowInstance)
            continue;
        // The first selected object alone sets the row's start, since those after it begin no
        // earlier. The end is taken from both the first and the last.
        if (SequencedObject* first = rowInstance->firstSelectedObject()) {
            range.startBeat = std::min(range.startBeat, first->position());
            range.endBeat = std::max(range.endBeat, first->endPosition());
            range.firstRowIndex = std::min(range.firstRowIndex, i);
            range.lastRowIndex = std::max(range.lastRowIndex, i);
        }
        if (SequencedObject* last = rowInstance->lastSelectedObject())
            range.endBeat = std::max(range.endBeat, last->endPosition());
    }
    return range;
}

// Rows and beats are sorted separately, so the two sections may come in either order. From row 3
// at beats 8 to 12 and to row 1 at beats 0 to 4, the result is rows 1 to 3 and beats 0 to 12.
SelectionRange BasicAudioSectionSelection::computeSelectionRange(AudioSection* from, AudioSection* to) const
{
    FOUNDATION_REQUIRE(from);
    FOUNDATION_REQUIRE(to);
    const std::uint32_t a = m_pattern->indexOfRowInstance(dynamic_cast<RowInstance*>(from->owner()));
    const std::uint32_t b = m_pattern->indexOfRowInstance(dynamic_cast<RowInstance*>(to->owner()));
    return SelectionRange { std::min(a, b), std::max(a, b), std::min(from->position(), to->position()),
        std::max(from->endPosition(), to->endPosition()) };
}

void BasicAudioSectionSelection::includeSection(AudioSection* section)
{
    FOUNDATION_REQUIRE(section);
    FOUNDATION_REQUIRE_DESCRIBED(!section->selected(), "![section selected]");
    section->setSelected(true);
}

void BasicAudioSectionSelection::excludeSection(AudioSection* section)
{
    FOUNDATION_REQUIRE(section);
    FOUNDATION_REQUIRE_DESCRIBED(section->selected(), "[section selected]");
    section->setSelected(false);
}

void BasicAudioSectionSelection::extendToSection(AudioSection* section, AudioSection* base)
{
    FOUNDATION_REQUIRE(section);
    FOUNDATION_REQUIRE(m_pattern);
    SelectionRange range;
    // Without a base the section is flagged first, so that the computed range takes it in. The
    // range must be complete before the loop below, which clears the flags it is computed from.
    if (!base) {
        section->setSelected(true);
        range = computeSelectionRange();
    } else {
        range = computeSelectionRange(base, section);
    }
    const std::uint32_t count = m_pattern->numberOfRowInstances();
    for (std::uint32_t i = 0; i < count; ++i) {
        RowInstance* rowInstance = requiredRowInstance(i);
        // Clearing comes before the row test, so rows outside the rectangle lose their selection
        // too.
        if (rowInstance->numberOfSelectedObjects() > 0)
            rowInstance->deselectAllObjects();
        if (i < range.firstRowIndex || i > range.lastRowIndex)
            continue;
        const std::uint32_t sections = rowInstance->numberOfObjects();
        for (std::uint32_t j = rowInstance->objectIndexAtPosition(range.startBeat, 2); j < sections; ++j) {
            SequencedObject* object = rowInstance->objectAtIndex(j);
            FOUNDATION_REQUIRE_DESCRIBED(object, "section");
            // For a range of 4 to 12, a section from 2 to 6 is passed over, one from 6 to 10 is
            // selected, and one from 11 to 14 ends the row.
            if (object->position() < range.startBeat)
                continue;
            if (object->endPosition() > range.endBeat)
                break;
            object->setSelected(true);
        }
    }
}

// Touching is not overlapping: a section from 4 to 8 is outside a range from 8 to 12. An empty
// range strictly inside a section, such as 6 to 6, does count as in it.
bool BasicAudioSectionSelection::sectionInRange(BeatRange range, const AudioSection* section)
{
    return section->position() < range.end && section->endPosition() > range.start;
}

// When a range grows from 0 to 4 into 0 to 8, a section from 5 to 7 flips and one from 1 to 3
// stays as it was. Shrinking the range again flips the first one back, so a drag restores what it
// leaves.
void BasicAudioSectionSelection::toggleSelectionInRange(BeatRange range, BeatRange oldRange, RowInstance* rowInstance)
{
    FOUNDATION_REQUIRE(rowInstance);
    // The walk spans both ranges, because a section that only the old one touched has to flip as
    // well.
    const double low = std::min(range.start, oldRange.start);
    const double high = std::max(range.end, oldRange.end);
    const std::uint32_t count = rowInstance->numberOfObjects();
    for (std::uint32_t i = rowInstance->objectIndexAtPosition(low, 2); i < count; ++i) {
        auto* section = dynamic_cast<AudioSection*>(rowInstance->objectAtIndex(i));
        FOUNDATION_REQUIRE(section);
        // From here on sections begin past both ranges, so none of them can differ.
        if (section->position() >= high)
            break;
        if (sectionInRange(oldRange, section) != sectionInRange(range, section))
            section->setSelected(!section->selected());
    }
}

bool BasicAudioSectionSelection::appliesToSection(const AudioSection* section) const
{
    FOUNDATION_REQUIRE(section);
    return section->selected();
}

bool BasicAudioSectionSelection::isEmpty() const
{
    const std::uint32_t count = m_pattern->numberOfRowInstances();
    for (std::uint32_t i = 0; i < count; ++i)
        if (requiredRowInstance(i)->numberOfSelectedObjects() > 0)
            return false;
    return true;
}

bool BasicAudioSectionSelection::validateMenuItem(const ui::MenuItem& item)
{
    const std::string_view action = item.action();
    if (action == "cut:" || action == "copy:" || action == "clear:" || action == "duplicate:")
        return !isEmpty();
    return false;
}
