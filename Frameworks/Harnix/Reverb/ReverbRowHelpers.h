#pragma once
// The controller rows the reverbs share: the controllers both compact reverbs have, in their order:
// Mix, Pre Delay, Reflectivity and Roomsize, then Density/Time with its steps.
#include "Harnix/Controllers/ControllerRow.h"
#include "Harnix/Reverb/CVarnetVerb.h"

#include <cstdint>
#include <vector>

namespace reverbrows {

inline std::vector<ControllerRow> RoomRows()
{
    return {
        LinearRow("Mix", "Mix", "%", CVarnetVerb::kMix, 100),
        Ranged({ .kind = ControllerRow::Kind::TwoLinear,
                   .name = "Pre Delay",
                   .shortName = "PreDel",
                   .unit = "ms",
                   .middle = 50.0f,
                   .breakPosition = 50,
                   .steps = 125 },
            CVarnetVerb::kPredelay),
        LinearRow("Reflectivity", "Reflct", "%", CVarnetVerb::kReflectivity, 100),
        LinearRow("Roomsize", "Size", "", CVarnetVerb::kRoomSize, 95),
    };
}

inline ControllerRow DensityTimeRow(long steps, std::uint32_t flags = 0)
{
    return LinearRow("Density/Time", "DnTime", "%", CVarnetVerb::kDensity, steps, flags);
}

} // namespace reverbrows
