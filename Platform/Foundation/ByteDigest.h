#pragma once
// A digest of bytes, as a program compares a file on disk with what it read of it before: equal
// bytes give equal digests within one run of the program. It tells changed bytes from unchanged
// ones, not one file from a forged one.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

namespace foundation {

inline std::uint64_t digestOf(std::span<const std::uint8_t> bytes)
{
    return std::hash<std::string_view> {}(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

} // namespace foundation
