#pragma once
// Controller rows the modulated-delay effects share, over the ranges their kernels declare.
#include "Harnix/Controllers/ControllerRow.h"
#include "Harnix/Controllers/ParameterRange.h"
#include "Harnix/Modulation/CModDelay.h"

namespace moddelayrows {

inline ControllerRow Mix() { return LinearRow("Mix", "Mix", "%", CModDelay::kPercent, 100); }

// A rate of 0 … 20 Hz with 2 Hz at the half of its travel.
inline ControllerRow Rate(const char* name, const char* shortName, ParameterRange range = CModDelay::kRate)
{
    return Ranged({ .kind = ControllerRow::Kind::TwoLinear,
                      .name = name,
                      .shortName = shortName,
                      .unit = "Hz",
                      .middle = 2.0f,
                      .breakPosition = 60,
                      .steps = 120 },
        range);
}

// A width of 0 … 100 % with 20 % at a third of its travel.
inline ControllerRow Width(const char* name, const char* shortName)
{
    return Ranged({ .kind = ControllerRow::Kind::TwoLinear,
                      .name = name,
                      .shortName = shortName,
                      .unit = "%",
                      .middle = 20.0f,
                      .breakPosition = 40,
                      .steps = 120 },
        CModDelay::kPercent);
}

inline ControllerRow Feedback(bool plusSign)
{
    return Ranged({ .name = "Feedback", .shortName = "FB", .unit = "%", .steps = 99, .plusSign = plusSign },
        CModDelay::kFeedback);
}

} // namespace moddelayrows
