#pragma once
// One controller of an effect, declared as data: its class, texts, range and
// curve, the flag bits the shell sets on it, and the names of menu entries.
#include "Harnix/Controllers/ParameterRange.h"

#include <cstdint>
#include <vector>

class CCTRLController;
class CPROCPlugIn;

struct ControllerRow {
    enum class Kind { Linear, TwoLinear, Log, Poly, Poly2, Shape, SyncLfo, Menu };
    struct MenuEntry {
        const char* name;
        const char* shortName = nullptr;
        // Entries with an explicit value; otherwise the value is the entry number.
        bool hasValue = false;
        float value = 0.0f;
    };

    Kind kind = Kind::Linear;
    const char* name = "";
    const char* shortName = "";
    const char* unit = "";
    float minimum = 0.0f;
    float maximum = 0.0f;
    float middle = 0.0f; // TwoLinear: the value at the break position
    float exponent = 1.0f; // Poly (whole number), Poly2; Shape: the bend k
    long breakPosition = 0; // TwoLinear
    long steps = 0; // SyncLfo: the free steps
    bool plusSign = false;
    const char* format = "%f";
    long last = 0; // significant digits of RoundValue
    float weight = 0.0f; // Poly
    bool reverseUpper = false; // Poly2
    bool reverseLower = false; // Poly2
    bool extended = false; // SyncLfo
    long menuFlags = 0;
    std::vector<MenuEntry> entries {}; // Menu
    std::uint32_t flags = 0; // bits the shell sets after adding it
    // The flag bit of a controller without a control in the editor, hidden from the host.
    static constexpr std::uint32_t kNoEditorControl = 0x40;

    CCTRLController* Create(CPROCPlugIn* owner) const;
};

// The two rows most effects declare many of: a linear row, and a logarithmic row that rounds its
// values to two decimals.
inline ControllerRow LinearRow(const char* name, const char* shortName, const char* unit, float minimum, float maximum,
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

inline ControllerRow LogRow(const char* name, const char* shortName, const char* unit, float minimum, float maximum,
    long steps, std::uint32_t flags = 0)
{
    ControllerRow row = LinearRow(name, shortName, unit, minimum, maximum, steps, flags);
    row.kind = ControllerRow::Kind::Log;
    row.last = -2;
    return row;
}

inline ControllerRow LinearRow(const char* name, const char* shortName, const char* unit, ParameterRange range,
    long steps, std::uint32_t flags = 0)
{
    return LinearRow(name, shortName, unit, range.minimum, range.maximum, steps, flags);
}

inline ControllerRow LogRow(const char* name, const char* shortName, const char* unit, ParameterRange range, long steps,
    std::uint32_t flags = 0)
{
    return LogRow(name, shortName, unit, range.minimum, range.maximum, steps, flags);
}

// A row of any kind over a range declared beside its kernel.
inline ControllerRow Ranged(ControllerRow row, ParameterRange range)
{
    row.minimum = range.minimum;
    row.maximum = range.maximum;
    return row;
}
