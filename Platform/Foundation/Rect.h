#pragma once
// A rectangle of four 32-bit floats: origin and size.
namespace foundation {

struct Rect {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;

    bool operator==(const Rect&) const = default;
};

} // namespace foundation
