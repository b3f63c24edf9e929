#pragma once
// Reads and writes property lists in the XML and binary forms, from memory and from files.
//
// Input is checked before it is parsed: at most kMaximumInputSize bytes, containers nested at
// most kMaximumDepth deep, at most kMaximumValueCount values (a binary list may share one
// container between several parents; the count is of the values a reader would build), and
// integers that fit 64 bits. Anything else raises PropertyListError (Malformed), never a crash.
// A UID value, used by keyed archives, is a UID in the binary form; the XML form has no UID and
// writes it as the dictionary { "CF$UID" = n }, which reading turns back into a UID.
//
// Writing a file goes through ReplacementFile: a temporary file in the same folder, flushed and then
// renamed over the target, so a reader sees the old or the new file, never a partial one.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "Foundation/PropertyList.h"

namespace foundation {

class PropertyListSerialization {
public:
    enum class Format { XML, Binary };

    static constexpr std::size_t kMaximumInputSize = 64 * 1024 * 1024;
    static constexpr std::size_t kMaximumDepth = 512;
    static constexpr std::size_t kMaximumValueCount = 4 * 1024 * 1024;

    static PropertyList read(const void* bytes, std::size_t size, Format* format = nullptr);
    static PropertyList read(const std::vector<std::uint8_t>& bytes, Format* format = nullptr)
    {
        return read(bytes.data(), bytes.size(), format);
    }
    static std::vector<std::uint8_t> write(const PropertyList& value, Format format);

    static PropertyList readFile(const std::filesystem::path& path, Format* format = nullptr);
    static void writeFile(const PropertyList& value, const std::filesystem::path& path, Format format);

    // Replaces the file at path with bytes through a flushed temporary file in the same folder
    // (ReplacementFile: temporaries that killed saves left are removed, a read-only file is refused).
    // A file that existed keeps its permissions.
    static void writeFileAtomically(const std::filesystem::path& path, const void* bytes, std::size_t size);
};

} // namespace foundation
