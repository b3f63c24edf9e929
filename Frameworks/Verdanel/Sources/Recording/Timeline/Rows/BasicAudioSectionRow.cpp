#include "BasicAudioSectionRow.h"

#include "Foundation/ParameterAssertion.h"
#include "LoopPattern.h"
#include "RowInstance.h"
#include "VerdanelAppearance.h"

namespace {

RowInstance* rowInstanceOf(LoopPattern* pattern, std::uint32_t index)
{
    RowInstance* rowInstance = pattern ? pattern->rowInstanceAtIndex(index) : nullptr;
    FOUNDATION_REQUIRE_DESCRIBED(rowInstance, "m_rowInstance");
    return rowInstance;
}

} // namespace

BasicAudioSectionRow::BasicAudioSectionRow(
    BasicTimeline* timeline, const ui::Rect& frame, std::uint32_t rowInstanceIndex)
    : BasicTimelineRow(timeline, frame)
    , m_rowInstanceIndex(rowInstanceIndex)
    , m_rowInstance(rowInstanceOf(m_pattern, rowInstanceIndex))
{
    setVerticallyScrolls(true);
}

void BasicAudioSectionRow::drawRect(ui::Canvas& canvas, const ui::Rect& rect) { drawBackground(canvas, rect); }

void BasicAudioSectionRow::drawBackground(ui::Canvas& canvas, const ui::Rect& rect)
{
    canvas.fillRect(rect, toQColor(LoopTimelineBackgroundColor), ui::CompositeOperation::DestinationOver);
    if (m_hasSelectionBar)
        drawSelectionBar(canvas, rect);
}
