#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

namespace qivart {

// Writes a whole file through a temporary beside it, so an interrupted run never leaves a
// truncated file under the final name.
class OutputFile {
public:
    static void write(const std::filesystem::path& path, std::string_view contents);
    static void write(const std::filesystem::path& path, const std::vector<uint8_t>& contents);
};

} // namespace qivart
