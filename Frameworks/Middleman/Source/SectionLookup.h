#pragma once
// The song lookups the sequencer and the read-ahead share: which section of a
// row plays at a beat, and the movie's sound.
class AudioSection;
class LoopModel;
class LoopPattern;

class SectionLookup {
public:
    // Answered when nothing follows.
    static constexpr double kNothingAfter = 1e11;

    // The first section of the pattern's row instance whose end lies after x.
    // When it starts after x the answer is null (a gap) and next is its start;
    // otherwise next is its end. Without such a section, null and kNothingAfter.
    // A pattern without that row instance is a precondition failure.
    static AudioSection* sectionAtTimeInPattern(double x, LoopPattern* pattern, int trackIndex, double* next);
    // The first audio section of the song's first video section, or null.
    static AudioSection* movieAudioSection(const LoopModel* model);
};
