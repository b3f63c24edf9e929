/*
 * Keeps an ordered list of drawables and paints them offset by the graph rectangle's corner, so
 * later additions land on top; each change to the list asks for a redraw.
 */
#include "Strennic/Graphs/GFXGraphPolygon.h"

#include <QPainter>

GFXGraphPolygon::GFXGraphPolygon(GView* parent, const TInfo& info)
    : GGraphView(parent, info)
{
}

void GFXGraphPolygon::AddDrawable(GDrawable* drawable)
{
    if (!drawable)
        return;
    m_drawables.emplace_back(drawable);
    Redraw();
}

void GFXGraphPolygon::RemoveAllDrawables()
{
    m_drawables.clear();
    Redraw();
}

GDrawable* GFXGraphPolygon::GetDrawable(long index) const
{
    // Answers null for an index outside the list.
    return index >= 0 && index < GetDrawableCount() ? m_drawables[static_cast<std::size_t>(index)].Get() : nullptr;
}

void GFXGraphPolygon::DrawGraph(QPainter& painter)
{
    const GGeoRect<float>& r = GetGraphRect();
    for (const auto& drawable : m_drawables)
        drawable->Paint(painter, r.left, r.top);
}
