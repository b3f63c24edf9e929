#pragma once

#include "EditorLayout.h"

#include <string>
#include <vector>

namespace qivart {

struct Box {
    int x0, y0, x1, y1; // half-open

    bool intersects(const Box& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
    Box grown(int by) const { return Box { x0 - by, y0 - by, x1 + by, y1 + by }; }
    Box united(const Box& o) const
    {
        return Box { std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1) };
    }
};

struct PlacedText {
    int x, y;
    std::string text;
};

// Arranges the text of an editor background around its controls: a label above each control
// where there is room, and the title in a free spot.
class PanelLayout {
public:
    PanelLayout(int width, int height, const std::vector<ControlArea>& areas, const std::string& title);

    std::vector<PlacedText> labels;
    // Labels that found no place: the generator refuses such a layout.
    std::vector<std::string> unplaced;
    bool hasTitle = false;
    PlacedText title;
    int titleScale = 1;

private:
    bool isFree(const Box& box, const std::vector<Box>& obstacles) const;
    int m_width;
    int m_height;
};

} // namespace qivart
