/*
 * Builds the rows by value, so a caller can append its own after the shared ones; their order
 * matters, as the shell tests address Pre Delay as controller 2.
 */
#pragma once
// The controllers the two compact reverbs share, in their order: Mix, Pre
// Delay, Reflectivity and Roomsize, and Density/Time with its number of steps.
#include "Harnix/ControllerRow.h"

#include <vector>

namespace varnetverb {

inline std::vector<ControllerRow> RoomRows()
{
    using Kind = ControllerRow::Kind;
    // Pre Delay has two slopes: positions 0 to 50 cover 0 to 50 ms in steps of 1 ms, and 50 to 125
    // cover the rest in steps of 2 ms. Roomsize moves by 190 / 95 = 2 per step.
    return {
        { .kind = Kind::Linear,
            .name = "Mix",
            .shortName = "Mix",
            .unit = "%",
            .minimum = 0.0f,
            .maximum = 100.0f,
            .steps = 100 },
        { .kind = Kind::TwoLinear,
            .name = "Pre Delay",
            .shortName = "PreDel",
            .unit = "ms",
            .minimum = 0.0f,
            .maximum = 200.0f,
            .middle = 50.0f,
            .breakPosition = 50,
            .steps = 125 },
        { .kind = Kind::Linear,
            .name = "Reflectivity",
            .shortName = "Reflct",
            .unit = "%",
            .minimum = 0.0f,
            .maximum = 100.0f,
            .steps = 100 },
        { .kind = Kind::Linear,
            .name = "Roomsize",
            .shortName = "Size",
            .unit = "",
            .minimum = 10.0f,
            .maximum = 200.0f,
            .steps = 95 },
    };
}

// The steps are intervals, so there is one more position than steps: 4 gives 0, 25, 50, 75 and 100
// %.
inline ControllerRow DensityTimeRow(long steps, std::uint32_t flags = 0)
{
    return { .kind = ControllerRow::Kind::Linear,
        .name = "Density/Time",
        .shortName = "DnTime",
        .unit = "%",
        .minimum = 0.0f,
        .maximum = 100.0f,
        .steps = steps,
        .flags = flags };
}

} // namespace varnetverb
