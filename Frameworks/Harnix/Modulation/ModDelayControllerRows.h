#pragma once
// Controller rows the modulated-delay effects share.
#include "Harnix/ControllerRow.h"

namespace moddelayrows {

inline ControllerRow Mix()
{
    return { .name = "Mix", .shortName = "Mix", .unit = "%", .maximum = 100.0f, .steps = 100 };
}

// A rate of 0 … 20 Hz with 2 Hz at the half of its travel.
inline ControllerRow Rate(const char* name, const char* shortName)
{
    return { .kind = ControllerRow::Kind::TwoLinear,
        .name = name,
        .shortName = shortName,
        .unit = "Hz",
        .minimum = 0.0f,
        .maximum = 20.0f,
        .middle = 2.0f,
        .breakPosition = 60,
        .steps = 120 };
}

// A width of 0 … 100 % with 20 % at a third of its travel.
inline ControllerRow Width(const char* name, const char* shortName)
{
    return { .kind = ControllerRow::Kind::TwoLinear,
        .name = name,
        .shortName = shortName,
        .unit = "%",
        .minimum = 0.0f,
        .maximum = 100.0f,
        .middle = 20.0f,
        .breakPosition = 40,
        .steps = 120 };
}

inline ControllerRow Feedback(bool plusSign)
{
    return { .name = "Feedback",
        .shortName = "FB",
        .unit = "%",
        .minimum = -99.0f,
        .maximum = 99.0f,
        .steps = 99,
        .plusSign = plusSign };
}

} // namespace moddelayrows
