/*
 * Builds the controller rows that the room reverbs have in common, taking the value ranges from
 * the kernel's constants so that controls and kernel agree on their limits. Small helpers fill in
 * the row kinds, and SharedRows puts the rows in slot order.
 */
#include "Harnix/Reverb/Shells/RoomReverbRows.h"

#include "Harnix/Reverb/CKelborVerb.h"

namespace roomreverb {

namespace {

ControllerRow TwoLinear(const char* name, const char* shortName, const char* unit, ParameterRange range, float middle,
    long breakPosition, long steps)
{
    // The break splits the travel into two straight parts that meet at the middle value:
    // Reverbtime reaches 5 sec at position 90, leaving 30 of its 120 steps for longer times.
    return Ranged({ .kind = ControllerRow::Kind::TwoLinear,
                      .name = name,
                      .shortName = shortName,
                      .unit = unit,
                      .middle = middle,
                      .breakPosition = breakPosition,
                      .steps = steps },
        range);
}

} // namespace

ControllerRow Percent(const char* name, const char* shortName, ParameterRange range, long steps, std::uint32_t flags)
{
    return LinearRow(name, shortName, "%", range, steps, flags);
}

std::vector<ControllerRow> SharedRows()
{
    using K = CKelborVerb;
    // Position in this list decides the slot, so inserting or moving a row shifts the controllers
    // after it. Predelay and Initial Delay deliberately use the same range and break.
    return {
        Percent("Mix", "Mix", K::kMix, 100),
        TwoLinear("Predelay", "PreDel", "ms", K::kDelay, 50.0f, 50, 125),
        TwoLinear("Roomsize", "Room", "m", K::kRoomSize, 40.0f, 39, 79),
        Ranged({ .name = "Room Shape", .shortName = "Shape", .unit = "", .steps = 4 }, K::kRoomShape),
        Ranged({ .name = "Stereo-Basis", .shortName = "Basis", .unit = "m", .steps = 20 }, K::kStereoBasis),
        Percent("Balance ER/Rev", "ER/Rev", K::kBalance, 100),
        TwoLinear("Initial Delay", "Ini", "ms", K::kDelay, 50.0f, 50, 125),
        Percent("Spread", "Spread", K::kSpread, 100),
        TwoLinear("Reverbtime", "Time", "sec", K::kReverbTime, 5.0f, 90, 120),
        Percent("Density", "Dens.", K::kDensity, 100),
    };
}

ControllerRow HighCut() { return LogRow("High Cut", "HiCut", "Hz", CKelborVerb::kHighCut, 119); }

ControllerRow Diffusion(const char* shortName)
{
    return Percent("Diffusion", shortName, CKelborVerb::kDiffusion, 100, kNoEditorControl);
}

} // namespace roomreverb
