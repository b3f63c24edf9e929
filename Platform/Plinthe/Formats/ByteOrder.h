/*
 * Turns raw bytes into integers and back one byte at a time with shifts, so the result does not
 * depend on the host's byte order and the pointers need no alignment. The 64-bit functions are
 * built on the 32-bit ones, and the extended float functions on the 64-bit ones. No length is
 * checked: the caller must provide the full width, ten bytes for an extended value.
 */
#pragma once
// Reading and writing fixed-width values in a given byte order, and the 80-bit
// extended float that AIFF stores its sample rate in.
#include <cmath>
#include <cstdint>
#include <cstring>

namespace loop::byteorder {

inline std::uint16_t readBE16(const void* p)
{
    const auto* b = static_cast<const std::uint8_t*>(p);
    return static_cast<std::uint16_t>((b[0] << 8) | b[1]);
}
inline std::uint32_t readBE32(const void* p)
{
    const auto* b = static_cast<const std::uint8_t*>(p);
    return (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3];
}
inline std::uint64_t readBE64(const void* p)
{
    const auto* b = static_cast<const std::uint8_t*>(p);
    return (std::uint64_t(readBE32(b)) << 32) | readBE32(b + 4);
}
inline std::uint16_t readLE16(const void* p)
{
    const auto* b = static_cast<const std::uint8_t*>(p);
    return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}
inline std::uint32_t readLE32(const void* p)
{
    const auto* b = static_cast<const std::uint8_t*>(p);
    return (std::uint32_t(b[3]) << 24) | (std::uint32_t(b[2]) << 16) | (std::uint32_t(b[1]) << 8) | b[0];
}
inline void writeBE16(void* p, std::uint16_t v)
{
    auto* b = static_cast<std::uint8_t*>(p);
    b[0] = std::uint8_t(v >> 8);
    b[1] = std::uint8_t(v);
}
inline void writeBE32(void* p, std::uint32_t v)
{
    auto* b = static_cast<std::uint8_t*>(p);
    b[0] = std::uint8_t(v >> 24);
    b[1] = std::uint8_t(v >> 16);
    b[2] = std::uint8_t(v >> 8);
    b[3] = std::uint8_t(v);
}
inline void writeBE64(void* p, std::uint64_t v)
{
    auto* b = static_cast<std::uint8_t*>(p);
    writeBE32(b, std::uint32_t(v >> 32));
    writeBE32(b + 4, std::uint32_t(v));
}

constexpr std::uint32_t fourCC(const char (&s)[5])
{
    // Packs the first character into the top byte, so "COMM" gives 0x434F4D4D, the same value
    // readBE32 yields for those four bytes in a file.
    return (std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16)
        | (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint32_t(std::uint8_t(s[3]));
}

// Decodes an IEEE 754 80-bit extended value (big-endian); NaN for infinities and NaNs.
inline double readExtended80(const void* p)
{
    const auto* b = static_cast<const std::uint8_t*>(p);
    const int exponent = ((b[0] & 0x7F) << 8) | b[1];
    const std::uint64_t mantissa = readBE64(b + 2);
    if (exponent == 0x7FFF)
        return std::nan("");
    if (exponent == 0 && mantissa == 0)
        return 0.0;
    // The mantissa is a 64-bit integer with its leading one stored, hence the extra 63. For 44100
    // the exponent field is 0x400E (16398), so 0xAC44000000000000 is scaled by 2 to the power -48.
    double value = std::ldexp(double(mantissa), exponent - 16383 - 63);
    return (b[0] & 0x80) ? -value : value;
}

// Encodes a finite double as an 80-bit extended value (big-endian).
inline void writeExtended80(void* p, double value)
{
    auto* b = static_cast<std::uint8_t*>(p);
    std::memset(b, 0, 10);
    // Zero, infinities and NaN all leave the ten zero bytes, which read back as 0.0.
    if (value == 0.0 || !std::isfinite(value))
        return;
    const bool negative = value < 0;
    int exponent = 0;
    const double fraction = std::frexp(std::fabs(value), &exponent); // in [0.5, 1)
    const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 64));
    // frexp gives a fraction below 1 where the format counts from 1 up to 2, so the exponent drops
    // by one: 44100 has exponent 16 and is stored as 16398.
    const int biased = exponent - 1 + 16383;
    b[0] = std::uint8_t((negative ? 0x80 : 0) | ((biased >> 8) & 0x7F));
    b[1] = std::uint8_t(biased);
    writeBE64(b + 2, mantissa);
}

} // namespace loop::byteorder
