#pragma once
// The platform rectangle of editor frames: top, left, bottom, right in pixels.
#include <cstdint>

struct Rect {
    std::int16_t top = 0;
    std::int16_t left = 0;
    std::int16_t bottom = 0;
    std::int16_t right = 0;
};
