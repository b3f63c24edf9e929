#pragma once
// How a drawable is laid onto what is below it: an operation (0 copy,
// 1 add, 2 blend), a channel mask (15: all four) and an opacity 0 … 255.
#include <QPainter>

struct GMode {
    long operation = 2;
    long mask = 15;
    long opacity = 255;

    constexpr GMode() = default;
    constexpr GMode(long op, long channels, long alpha)
        : operation(op)
        , mask(channels)
        , opacity(alpha)
    {
    }

    // Sets the painter's composition and opacity for this mode.
    void Apply(QPainter& painter) const;
};
