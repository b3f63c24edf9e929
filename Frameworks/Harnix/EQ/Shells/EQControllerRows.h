#pragma once
// The controller rows the equalizers share: gains, frequencies, Q factors,
// band switches and type menus, with the flag bits that mark EQ gains and Qs
// for a host.
#include "Harnix/Controllers/ControllerRow.h"
#include "Harnix/EQ/CCutFilter.h"
#include "Harnix/PlugIn/CPROCPlugIn.h"

#include <vector>

namespace eqrows {

// Bits a host reads to find an equalizer's level and Q controls.
constexpr std::uint32_t kLevelMarks = 0x400 | 0x800;
constexpr std::uint32_t kQMarks = 0x400 | 0x800 | 0x1000;

inline ControllerRow Gain(const char* name, const char* shortName, ParameterRange range = CFilterKernel::kGainRange,
    std::uint32_t flags = kLevelMarks)
{
    return { .kind = ControllerRow::Kind::Linear,
        .name = name,
        .shortName = shortName,
        .unit = "dB",
        .minimum = range.minimum,
        .maximum = range.maximum,
        .steps = static_cast<long>(2.0f * (range.maximum - range.minimum)),
        .plusSign = true,
        .flags = flags };
}

inline ControllerRow Frequency(
    const char* name, const char* shortName, ParameterRange range = CFilterKernel::kFrequencyRange, long steps = 119)
{
    return LogRow(name, shortName, "Hz", range, steps);
}

inline ControllerRow Q(const char* name, const char* shortName, ParameterRange range = CFilterKernel::kQRange,
    long steps = 30, std::uint32_t flags = kQMarks)
{
    return LogRow(name, shortName, "", range, steps, flags);
}

inline ControllerRow Menu(const char* name, const char* shortName, std::vector<ControllerRow::MenuEntry> entries)
{
    return { .kind = ControllerRow::Kind::Menu, .name = name, .shortName = shortName, .entries = std::move(entries) };
}

// The plug-in flags of an equalizer with a frequency control (gain and Q add theirs).
constexpr long kEQFlags = CPROCPlugIn::kFlagEQ | CPROCPlugIn::kFlagEQFreq;

// The number of sections of a cut filter.
inline ControllerRow Order() { return LinearRow("Order", "Order", "n", CCutFilter::kOrderRange, 11); }

// The glide time of a cut filter.
inline ControllerRow Smoothing(const char* shortName)
{
    return LogRow("Smoothing", shortName, "ms", CCutFilter::kSmoothingRange, 119);
}

} // namespace eqrows
