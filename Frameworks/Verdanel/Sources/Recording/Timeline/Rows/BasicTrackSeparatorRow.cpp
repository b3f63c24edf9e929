/*
 * Paints a track separator from the top down in lines one pixel high, leaving out inner lines
 * first when the row is low.
 */
#include "Verdanel/Recording/Timeline/Rows/BasicTrackSeparatorRow.h"

#include "Verdanel/VerdanelAppearance.h"

BasicTrackSeparatorRow::BasicTrackSeparatorRow(TimelineRowHost* timeline, const ui::Rect& frame, bool verticallyScrolls)
    : BasicTimelineRow(timeline, frame)
{
    setVerticallyScrolls(verticallyScrolls);
}

void BasicTrackSeparatorRow::drawRect(ui::Canvas& canvas, const ui::Rect&)
{
    const ui::Rect f = frame();
    const float h = f.height;
    // The line moves down after each stroke, so the bottom line lands right below the last one
    // drawn. Height 6 gives the first, the second, three body lines and the bottom one; 3 has no
    // body, 2 also drops the second, 1 keeps only the first.
    ui::Rect line { f.x, f.y, f.width, 1.0f };
    if (h > 0.0f) {
        canvas.frameRect(line, toQColor(LoopTrackSeparator1Color));
        line.y += 1.0f;
    }
    if (h > 2.0f) {
        canvas.frameRect(line, toQColor(LoopTrackSeparator2Color));
        line.y += 1.0f;
    }
    if (h > 3.0f) {
        const int body = static_cast<int>(h) - 3;
        for (int i = 0; i < body; ++i) {
            canvas.frameRect(line, toQColor(LoopTrackSeparator3Color));
            line.y += 1.0f;
        }
    }
    if (h > 1.0f)
        canvas.frameRect(line, toQColor(LoopTrackSeparator4Color));
}
