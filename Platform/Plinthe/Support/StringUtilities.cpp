/*
 * Builds names and readable numbers as new strings and keeps no state. The size text takes its
 * number from stringFromDouble, so it drops trailing zeros the same way.
 */
#include "Plinthe/Support/StringUtilities.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

std::string StringUtilities::incrementTrailingCount(std::string_view text, std::string_view delim)
{
    if (!delim.empty()) {
        const std::size_t at = text.rfind(delim);
        if (at != std::string_view::npos) {
            const std::string_view digits = text.substr(at + delim.size());
            // Nine digits at most keep the count plus one within 32 bits. A longer or mixed tail
            // counts as text, so "Take 2b" becomes "Take 2b 1".
            const bool allDigits = !digits.empty() && digits.size() <= 9
                && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
            if (allDigits)
                return std::string(text.substr(0, at + delim.size()))
                    + std::to_string(std::stoul(std::string(digits)) + 1);
        }
    }
    return std::string(text) + std::string(delim) + "1";
}

std::string StringUtilities::stringFromDouble(double value, int maxDecimalPlaces)
{
    if (!std::isfinite(value))
        return std::isnan(value) ? "NaN" : (value > 0 ? "inf" : "-inf");
    maxDecimalPlaces = std::clamp(maxDecimalPlaces, 0, 15);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", maxDecimalPlaces, value);
    std::string text(buffer);
    if (text.find('.') != std::string::npos) {
        // Stops at the point at the latest, so zeros before it stay: "100.00" becomes "100".
        while (text.back() == '0')
            text.pop_back();
        if (text.back() == '.')
            text.pop_back();
    }
    // A small negative such as -0.04 at one decimal prints "-0.0", which the trimming leaves as
    // "-0".
    if (text == "-0")
        text = "0";
    return text;
}

std::string StringUtilities::fileSizeStringForBytes(std::uint64_t bytes)
{
    if (bytes < 1024)
        return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    static const char* const units[] = { "KB", "MB", "GB", "TB", "PB", "EB" };
    double size = static_cast<double>(bytes) / 1024.0;
    int unit = 0;
    // The limit of 5 keeps the index on "EB", the last unit.
    while (size >= 1024.0 && unit < 5) {
        size /= 1024.0;
        ++unit;
    }
    return stringFromDouble(size, 1) + " " + units[unit];
}
