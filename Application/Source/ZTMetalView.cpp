/*
 * Paints a widget background afresh on each paint event, taking width, height and theme at that
 * moment, so no layout is kept between paints.
 */
#include "Application/ZTMetalView.h"

#include <QPainter>

#include "Dravune/DrvThemeDrawing.h"
#include "UI/Drawing/PainterCanvas.h"
#include "Verdanel/VerdanelTheme.h"

ZTMetalView::ZTMetalView(QWidget* parent)
    : QWidget(parent)
{
    // Qt no longer clears the widget first, so paintEvent must cover every pixel itself; its
    // fillRect does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
}

std::vector<int> ZTMetalView::columnOrigins(int width)
{
    std::vector<int> origins;
    // Width 1200 gives 0, 545 and 1090, the last column overrunning the right edge; width 0 gives
    // none.
    for (int x = 0; x < width; x += kColumnWidth)
        origins.push_back(x);
    return origins;
}

void ZTMetalView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    ui::PainterCanvas canvas(painter);
    const std::uint32_t theme = VerdanelTheme::theme();
    for (int x : columnOrigins(width()))
        DrawThemeAtom(canvas,
            ui::Rect { static_cast<float>(x), 0.0f, static_cast<float>(kColumnWidth), static_cast<float>(height()) },
            theme, kMetalAtom);
}
