#pragma once
// One decoded picture of a movie, as 8-bit RGBA rows (alpha 255).
#include <cstdint>
#include <vector>

namespace movie {

struct MovieFrame {
    int width = 0;
    int height = 0;
    double time = 0.0; // seconds: when the frame starts to show
    std::vector<std::uint8_t> rgba; // width × height × 4 bytes, top row first

    const std::uint8_t* pixel(int x, int y) const { return rgba.data() + (std::size_t(y) * width + x) * 4; }
};

} // namespace movie
