#pragma once
// The row that shows one row instance of the timeline's pattern: a selection bar along its
// top, where time slices are made, over the row's background. It scrolls vertically with the
// other section rows.
#include <cstdint>

#include "BasicTimelineRow.h"

class RowInstance;

class BasicAudioSectionRow : public BasicTimelineRow {
public:
    // The pattern must have a row instance at the index.
    BasicAudioSectionRow(BasicTimeline* timeline, const ui::Rect& frame, std::uint32_t rowInstanceIndex);

    std::uint32_t rowInstanceIndex() const { return m_rowInstanceIndex; }
    // Not owned.
    RowInstance* rowInstance() const { return m_rowInstance; }
    bool hasSelectionBar() const { return m_hasSelectionBar; }
    void setHasSelectionBar(bool flag) { m_hasSelectionBar = flag; }

    void drawRect(ui::Canvas& canvas, const ui::Rect& rect) override;
    // The background where nothing is drawn yet, then the selection bar when the row has one.
    void drawBackground(ui::Canvas& canvas, const ui::Rect& rect);

private:
    std::uint32_t m_rowInstanceIndex;
    RowInstance* m_rowInstance;
    bool m_hasSelectionBar = true;
};
