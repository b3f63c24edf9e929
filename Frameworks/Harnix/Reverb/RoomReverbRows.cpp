/*
 * Builds the controller rows both room reverbs offer: ten shared ones in a fixed order, plus High
 * Cut and Diffusion, which each effect appends at its own place. The order is binding, since a
 * row's place, counted from 1, is the slot number by which the shells index presets and values.
 */
#include "Harnix/Reverb/RoomReverbRows.h"

namespace roomreverb {

namespace {
// Callers pass minimum, middle, maximum; the initialiser names maximum before middle because
// designated initialisers must follow the fields' declaration order.
ControllerRow TwoLinear(const char* name, const char* shortName, const char* unit, float minimum, float middle,
    float maximum, long breakPosition, long steps)
{
    return { .kind = ControllerRow::Kind::TwoLinear,
        .name = name,
        .shortName = shortName,
        .unit = unit,
        .minimum = minimum,
        .maximum = maximum,
        .middle = middle,
        .breakPosition = breakPosition,
        .steps = steps };
}
} // namespace

ControllerRow Percent(
    const char* name, const char* shortName, float minimum, float maximum, long steps, std::uint32_t flags)
{
    return LinearRow(name, shortName, "%", minimum, maximum, steps, flags);
}

std::vector<ControllerRow> SharedRows()
{
    // Two-part rows change step width at breakPosition: Predelay has 50 steps of 1 ms up to 50 ms,
    // then 75 of 2 ms up to 200; Reverbtime has 90 steps of 0.05 s, then 30 of 0.5 s.
    return {
        Percent("Mix", "Mix", 0.0f, 100.0f, 100),
        TwoLinear("Predelay", "PreDel", "ms", 0.0f, 50.0f, 200.0f, 50, 125),
        TwoLinear("Roomsize", "Room", "m", 1.0f, 40.0f, 200.0f, 39, 79),
        { .name = "Room Shape", .shortName = "Shape", .unit = "", .minimum = 3.0f, .maximum = 7.0f, .steps = 4 },
        { .name = "Stereo-Basis", .shortName = "Basis", .unit = "m", .minimum = 0.0f, .maximum = 2.0f, .steps = 20 },
        Percent("Balance ER/Rev", "ER/Rev", 0.0f, 100.0f, 100),
        TwoLinear("Initial Delay", "Ini", "ms", 0.0f, 50.0f, 200.0f, 50, 125),
        Percent("Spread", "Spread", 0.0f, 200.0f, 100),
        TwoLinear("Reverbtime", "Time", "sec", 0.5f, 5.0f, 20.0f, 90, 120),
        Percent("Density", "Dens.", 0.0f, 100.0f, 100),
    };
}

ControllerRow HighCut() { return LogRow("High Cut", "HiCut", "Hz", 1200.0f, 12000.0f, 119); }

ControllerRow Diffusion(const char* shortName)
{
    return Percent("Diffusion", shortName, 0.0f, 100.0f, 100, kNoEditorControl);
}

} // namespace roomreverb
