#include "PanelLayout.h"

#include "BitmapFont.h"

#include <algorithm>

namespace qivart {

namespace {

Box boxOf(const ControlArea& area) { return Box { area.x, area.y, area.x + area.width, area.y + area.height }; }

constexpr int kBorder = 4;

} // namespace

bool PanelLayout::isFree(const Box& box, const std::vector<Box>& obstacles) const
{
    if (box.x0 < kBorder || box.y0 < kBorder || box.x1 > m_width - kBorder || box.y1 > m_height - kBorder)
        return false;
    return std::none_of(obstacles.begin(), obstacles.end(), [&](const Box& o) { return o.intersects(box); });
}

PanelLayout::PanelLayout(int width, int height, const std::vector<ControlArea>& areas, const std::string& titleText)
    : m_width(width)
    , m_height(height)
{
    std::vector<Box> occupied;
    for (const auto& area : areas)
        occupied.push_back(boxOf(area));

    // Labels: centred above the control, else flush with its left edge, else a pixel or two lower
    // (where a value field sits just above); else the free place above the control nearest its
    // middle, within a label's reach of it; else the same below it, or below its value field; else
    // beside it.
    // Two labels on one line keep a gap between them, so they never read as one word.
    std::vector<Box> labelBoxes;
    for (const auto& area : areas) {
        if (!*area.label)
            continue;
        int textWidth = BitmapFont::textWidth(area.label);
        bool placed = false;
        auto place = [&](int x, int y) {
            Box box { x - 1, y - 1, x + textWidth + 1, y + 8 };
            const Box spaced { box.x0 - 3, box.y0, box.x1 + 3, box.y1 };
            if (!placed && isFree(box, occupied)
                && std::none_of(
                    labelBoxes.begin(), labelBoxes.end(), [&](const Box& b) { return b.intersects(spaced); })) {
                labels.push_back(PlacedText { x, y, area.label });
                occupied.push_back(box);
                labelBoxes.push_back(box);
                placed = true;
            }
        };
        for (int y : { area.y - 10, area.y - 9, area.y - 8 })
            for (int x : { area.x + (area.width - textWidth) / 2, area.x })
                place(x, y);
        const int centred = area.x + (area.width - textWidth) / 2;
        for (int y : { area.y - 10, area.y - 9, area.y - 8, area.y + area.height + 2, area.y + area.height + 16 })
            for (int offset = 1; offset <= textWidth && !placed; ++offset)
                for (int x : { centred - offset, centred + offset })
                    place(x, y);
        // A small control without room above or below is named beside it.
        for (int x : { area.x - textWidth - 3, area.x + area.width + 3 })
            place(x, area.y + (area.height - 7) / 2);
        if (!placed)
            unplaced.push_back(area.label);
    }

    // Title: the lowest free spot, scanning from the left; smaller if the large size finds none.
    std::vector<Box> obstacles;
    for (const Box& box : occupied)
        obstacles.push_back(box.grown(3));
    for (int scale : { 2, 1 }) {
        int textWidth = BitmapFont::textWidth(titleText, scale), textHeight = 7 * scale;
        for (int y = height - kBorder - textHeight - 4; y >= kBorder + 2 && !hasTitle; --y)
            for (int x = kBorder + 6; x + textWidth + 12 <= width - kBorder && !hasTitle; ++x) {
                Box box { x - 6, y - 3, x + textWidth + 10, y + textHeight + 3 };
                if (isFree(box, obstacles)) {
                    hasTitle = true;
                    title = PlacedText { x, y, titleText };
                    titleScale = scale;
                }
            }
        if (hasTitle)
            break;
    }
}

} // namespace qivart
