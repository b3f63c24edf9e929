/*
 * Paints the parts the rulers share; the band has to come first, since its fill would cover the
 * ticks.
 */
#include "Verdanel/Recording/Timeline/Rows/RulerDrawing.h"

#include "Verdanel/VerdanelAppearance.h"

namespace {

// Room between a tick and its label.
constexpr float kLabelInset = 3.0f;

} // namespace

void RulerDrawing::drawBackground(ui::Canvas& canvas, const ui::Rect& frame, const QColor& background)
{
    canvas.fillRect(frame, background);
    canvas.frameRect(ui::Rect { frame.x, frame.y, frame.width, 1.0f }, toQColor(LoopSecondsRulerLightDividerColor));
    canvas.frameRect(
        ui::Rect { frame.x, ui::maxY(frame) - 1.0f, frame.width, 1.0f }, toQColor(LoopSecondsRulerDarkDividerColor));
}

void RulerDrawing::drawTick(ui::Canvas& canvas, const ui::Rect& frame, float x, const QString& label, float labelTop,
    const QColor& dark, const QColor& light)
{
    // Built on the first call and kept, so later changes to the label attributes do not show here.
    static const ui::TextAttributes attributes = toTextAttributes(LoopRulerLabelAttributes);
    if (!label.isEmpty())
        canvas.drawText(label, ui::Point { x + kLabelInset, frame.y + labelTop }, attributes);
    const float height = label.isEmpty() ? 3.0f : 5.0f;
    // Starts one pixel down to leave the top divider whole. The dark and light lines take x and x
    // + 1, so text starting at x + 3 stays a pixel clear.
    canvas.frameRect(ui::Rect { x, frame.y + 1.0f, 1.0f, height }, dark);
    canvas.frameRect(ui::Rect { x + 1.0f, frame.y + 1.0f, 1.0f, height }, light);
}
