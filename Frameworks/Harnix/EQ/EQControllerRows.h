#pragma once
// The controller rows the equalizers share: gains, frequencies, Q factors,
// band switches and type menus, with the flag bits that mark EQ gains and Qs
// for a host.
#include "Harnix/Controllers/ControllerRow.h"
#include "Harnix/PlugIn/CPROCPlugIn.h"

#include <vector>

namespace eqrows {

// Bits a host reads to find an equalizer's level and Q controls.
constexpr std::uint32_t kLevelMarks = 0x400 | 0x800;
constexpr std::uint32_t kQMarks = 0x400 | 0x800 | 0x1000;

inline ControllerRow Gain(const char* name, const char* shortName, float minimum = -18.0f, float maximum = 18.0f,
    std::uint32_t flags = kLevelMarks)
{
    return { .kind = ControllerRow::Kind::Linear,
        .name = name,
        .shortName = shortName,
        .unit = "dB",
        .minimum = minimum,
        .maximum = maximum,
        .steps = static_cast<long>(2.0f * (maximum - minimum)),
        .plusSign = true,
        .flags = flags };
}

inline ControllerRow Frequency(
    const char* name, const char* shortName, float minimum = 20.0f, float maximum = 20000.0f, long steps = 119)
{
    return LogRow(name, shortName, "Hz", minimum, maximum, steps);
}

inline ControllerRow Q(const char* name, const char* shortName, float minimum = 0.1f, float maximum = 10.0f,
    long steps = 30, std::uint32_t flags = kQMarks)
{
    return LogRow(name, shortName, "", minimum, maximum, steps, flags);
}

inline ControllerRow Menu(const char* name, const char* shortName, std::vector<ControllerRow::MenuEntry> entries)
{
    return { .kind = ControllerRow::Kind::Menu, .name = name, .shortName = shortName, .entries = std::move(entries) };
}

// The plug-in flags of an equalizer with a frequency control (gain and Q add theirs).
constexpr long kEQFlags = CPROCPlugIn::kFlagEQ | CPROCPlugIn::kFlagEQFreq;

// The number of sections of a cut filter.
inline ControllerRow Order() { return LinearRow("Order", "Order", "n", 1.0f, 12.0f, 11); }

// The glide time of a cut filter.
inline ControllerRow Smoothing(const char* shortName)
{
    return LogRow("Smoothing", shortName, "ms", 10.0f, 5000.0f, 119);
}

} // namespace eqrows
