#pragma once

namespace qivart {

// Frame geometry of a button strip: three state columns (off, on, pressed) by one row per
// picture, each frame surrounded by a one-pixel gutter.
struct ButtonStripLayout {
    static constexpr int columns = 3;
    int rows;
    int frameWidth;
    int frameHeight;

    static ButtonStripLayout of(int width, int height, int rows)
    {
        return ButtonStripLayout { rows, (width - 1) / columns - 1, (height - 1) / rows - 1 };
    }
    int frameX(int column) const { return 1 + column * (frameWidth + 1); }
    int frameY(int row) const { return 1 + row * (frameHeight + 1); }
};

} // namespace qivart
