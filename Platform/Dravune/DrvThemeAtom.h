#pragma once
// A theme atom names one element of a theme in 32 bits: from the top, 2, 2, 1 and 3 bits of
// flags, the asset number (bits 16-23), 8 bits of variant (bits 8-15), a 4-bit state (bits 4-7;
// 0 draws the element active: pressed or selected) and the part number (bits 0-3).
#include <cstdint>

struct DrvThemeAtom {
    static constexpr std::uint32_t kAssetKeyMask = 0x0FFFFF00;

    static constexpr std::uint32_t assetNumber(std::uint32_t atom) { return (atom >> 16) & 0xFF; }
    static constexpr std::uint32_t assetKey(std::uint32_t atom) { return atom & kAssetKeyMask; }
    static constexpr std::uint32_t state(std::uint32_t atom) { return (atom >> 4) & 0xF; }
    static constexpr std::uint32_t partNumber(std::uint32_t atom) { return atom & 0xF; }
    static constexpr bool isActive(std::uint32_t atom) { return state(atom) == 0; }
};
