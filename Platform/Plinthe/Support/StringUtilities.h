#pragma once
// Text helpers shared by the browser, recording and export code.
#include <cstdint>
#include <string>
#include <string_view>

class StringUtilities {
public:
    // "Take" → "Take 1" → "Take 2" with delimiter " ": raises the count that
    // follows the last delimiter, or appends delimiter and 1 when there is none.
    static std::string incrementTrailingCount(std::string_view text, std::string_view delim);

    // At most maxDecimalPlaces decimals, trailing zeros and a bare point dropped ("29.97", "25").
    static std::string stringFromDouble(double value, int maxDecimalPlaces);

    // A size for people: "512 bytes", "1.5 KB", "7.2 MB", "1.1 GB" (1024-based units).
    static std::string fileSizeStringForBytes(std::uint64_t bytes);
};
