#pragma once
// A time range in beats over a set of row instances of one pattern: what the selection bar of
// the audio-section rows makes. The base position is the anchor of the drag that made it.
#include <cstdint>
#include <vector>

#include "Document/DocumentTypes.h"
#include "Foundation/Ref.h"
#include "Verdanel/Recording/Timeline/Selection/BasicLoopSelection.h"

class LoopPattern;
class LoopRow;
class RowInstance;

class BasicTimesliceSelection : public BasicLoopSelection {
public:
    // Over the one row instance, at the position, with zero length (so empty).
    BasicTimesliceSelection(RowInstance* rowInstance, double position);

    LoopPattern* pattern() const { return m_pattern; }
    BeatRange range() const { return m_range; }
    double position() const { return m_range.start; }
    double endPosition() const { return m_range.end; }
    double duration() const { return m_range.end - m_range.start; }
    double basePosition() const { return m_base; }

    // The base takes the first value; the range runs from the smaller to the larger.
    void setRangeFrom(double from, double to);
    // Moves the start when the position lies before it, else the end; the base becomes it.
    void extendToPosition(double position);

    void includeRowInstance(RowInstance* rowInstance);
    void excludeRowInstance(RowInstance* rowInstance);
    // Includes every row instance between the current block of rows and this one.
    void extendToRowInstance(RowInstance* rowInstance);
    bool appliesToRowInstance(const RowInstance* rowInstance) const;
    bool appliesToRow(const LoopRow* row) const;
    // The pattern's row-instance count when none is included.
    std::uint32_t firstSelectedRowIndex() const;
    std::uint32_t lastSelectedRowIndex() const;
    // In the order they were included.
    const std::vector<foundation::Ref<RowInstance>>& rowInstances() const { return m_applicableRowInstances; }

    // Drops the row instances; the range and base stay.
    void deselectAll() override;
    bool isEmpty() const override;

private:
    void requireOwnRowInstance(const RowInstance* rowInstance) const;

    LoopPattern* m_pattern;
    std::vector<foundation::Ref<RowInstance>> m_applicableRowInstances;
    double m_base;
    BeatRange m_range;
};
