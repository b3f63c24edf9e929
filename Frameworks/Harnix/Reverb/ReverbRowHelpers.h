#pragma once
// The controller rows the reverbs share: linear and logarithmic rows as they
// declare them, and the controllers both compact reverbs have, in their order:
// Mix, Pre Delay, Reflectivity and Roomsize, then Density/Time with its steps.
#include "Harnix/ControllerRow.h"

#include <cstdint>
#include <vector>

namespace reverbrows {

inline ControllerRow Linear(const char* name, const char* shortName, const char* unit, float minimum, float maximum,
    long steps, std::uint32_t flags = 0)
{
    return { .kind = ControllerRow::Kind::Linear,
        .name = name,
        .shortName = shortName,
        .unit = unit,
        .minimum = minimum,
        .maximum = maximum,
        .steps = steps,
        .flags = flags };
}

// Logarithmic rows round their values to two decimals.
inline ControllerRow Log(const char* name, const char* shortName, const char* unit, float minimum, float maximum,
    long steps, std::uint32_t flags = 0)
{
    return { .kind = ControllerRow::Kind::Log,
        .name = name,
        .shortName = shortName,
        .unit = unit,
        .minimum = minimum,
        .maximum = maximum,
        .steps = steps,
        .last = -2,
        .flags = flags };
}

inline std::vector<ControllerRow> RoomRows()
{
    return {
        Linear("Mix", "Mix", "%", 0.0f, 100.0f, 100),
        { .kind = ControllerRow::Kind::TwoLinear,
            .name = "Pre Delay",
            .shortName = "PreDel",
            .unit = "ms",
            .minimum = 0.0f,
            .maximum = 200.0f,
            .middle = 50.0f,
            .breakPosition = 50,
            .steps = 125 },
        Linear("Reflectivity", "Reflct", "%", 0.0f, 100.0f, 100),
        Linear("Roomsize", "Size", "", 10.0f, 200.0f, 95),
    };
}

inline ControllerRow DensityTimeRow(long steps, std::uint32_t flags = 0)
{
    return Linear("Density/Time", "DnTime", "%", 0.0f, 100.0f, steps, flags);
}

} // namespace reverbrows
