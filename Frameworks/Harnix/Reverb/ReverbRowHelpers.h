#pragma once
// The controller rows the reverbs share: the controllers both compact reverbs have, in their order:
// Mix, Pre Delay, Reflectivity and Roomsize, then Density/Time with its steps.
#include "Harnix/ControllerRow.h"

#include <cstdint>
#include <vector>

namespace reverbrows {

inline std::vector<ControllerRow> RoomRows()
{
    return {
        LinearRow("Mix", "Mix", "%", 0.0f, 100.0f, 100),
        { .kind = ControllerRow::Kind::TwoLinear,
            .name = "Pre Delay",
            .shortName = "PreDel",
            .unit = "ms",
            .minimum = 0.0f,
            .maximum = 200.0f,
            .middle = 50.0f,
            .breakPosition = 50,
            .steps = 125 },
        LinearRow("Reflectivity", "Reflct", "%", 0.0f, 100.0f, 100),
        LinearRow("Roomsize", "Size", "", 10.0f, 200.0f, 95),
    };
}

inline ControllerRow DensityTimeRow(long steps, std::uint32_t flags = 0)
{
    return LinearRow("Density/Time", "DnTime", "%", 0.0f, 100.0f, steps, flags);
}

} // namespace reverbrows
