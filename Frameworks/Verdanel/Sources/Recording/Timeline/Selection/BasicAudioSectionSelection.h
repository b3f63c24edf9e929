#pragma once
// The selected audio sections of one pattern. It keeps no list: the sections' own selected
// flags in the song are the selection, and this object works on them across every row
// instance of the pattern (click, Shift rectangle, Command toggle, marquee).
#include <cstdint>

#include "Document/DocumentTypes.h"
#include "Verdanel/Recording/Timeline/Selection/BasicLoopSelection.h"

class AudioSection;
class LoopPattern;
class RowInstance;

// The extent of selected sections: the rows they lie in and the beats they cover.
struct SelectionRange {
    std::uint32_t firstRowIndex;
    std::uint32_t lastRowIndex;
    double startBeat;
    double endBeat;
};

class BasicAudioSectionSelection : public BasicLoopSelection {
public:
    // Changes no flag: sections still flagged in the pattern count as selected.
    explicit BasicAudioSectionSelection(LoopPattern* pattern);
    // Also selects the section, which must not be selected yet.
    BasicAudioSectionSelection(LoopPattern* pattern, AudioSection* section);

    // Not owned.
    LoopPattern* pattern() const { return m_pattern; }

    void deselectAll() override;
    void selectAll();
    // With nothing selected: (row count, 0, pattern duration, 0).
    SelectionRange computeSelectionRange() const;
    SelectionRange computeSelectionRange(AudioSection* from, AudioSection* to) const;

    void includeSection(AudioSection* section);
    void excludeSection(AudioSection* section);
    // Selects every section lying wholly inside the rectangle of rows and beats that covers the
    // current selection and the section (or the base and the section), and nothing else.
    void extendToSection(AudioSection* section, AudioSection* base = nullptr);
    static bool sectionInRange(BeatRange range, const AudioSection* section);
    // Flips the sections of the row instance that lie in one range but not the other.
    void toggleSelectionInRange(BeatRange range, BeatRange oldRange, RowInstance* rowInstance);
    bool appliesToSection(const AudioSection* section) const;
    bool isEmpty() const override;
    // Cut, copy, clear and duplicate while something is selected; nothing else.
    bool validateMenuItem(const ui::MenuItem& item) override;

private:
    RowInstance* requiredRowInstance(std::uint32_t index) const;

    LoopPattern* m_pattern;
};
