#pragma once

#include <string_view>
#include <vector>

namespace qivart {

// Where an editor places its controls on its background (value fields included), so the
// background can frame them with panes and keep titles and labels clear of them.
struct ControlArea {
    int x;
    int y;
    int width;
    int height;
    const char* label;
};

class EditorLayout {
public:
    // Empty for backgrounds no editor builds on.
    static const std::vector<ControlArea>& areasOf(std::string_view background);
};

} // namespace qivart
