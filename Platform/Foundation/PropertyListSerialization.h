#pragma once
// Reads and writes property lists in the XML and binary forms, from memory and from files, in time
// that grows with the list's size alone.
//
// Input is checked as it is read: at most kMaximumInputSize bytes, containers nested at most
// kMaximumDepth deep, integers that fit 64 bits, text that is UTF-8 without NUL. A binary list may
// share one container between several parents; a reader builds it once for each, so a binary list
// may expand to no more values than the references it holds (one for each reference and one for
// its top), and to no more bytes of text and data than maximumExpandedBytes allows for its size.
// Anything else raises PropertyListError (Malformed), never a crash.
// The writers check their output against the same limits and raise PropertyListError
// (Unwritable) rather than make bytes the readers refuse: what is written reads back.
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

struct RegularFile;

class PropertyListSerialization {
public:
    enum class Format { XML, Binary };

    // As large as a song file may be.
    static constexpr std::size_t kMaximumInputSize = 256 * 1024 * 1024;
    static constexpr std::size_t kMaximumDepth = 512;
    // The bytes of text and data a binary list of that size may expand to: keys and strings are written
    // once and may be referred to many times.
    static constexpr std::uint64_t maximumExpandedBytes(std::uint64_t inputSize)
    {
        return 16 * 1024 * 1024 + 16 * inputSize;
    }

    static PropertyList read(const void* bytes, std::size_t size, Format* format = nullptr);
    static PropertyList read(const std::vector<std::uint8_t>& bytes, Format* format = nullptr)
    {
        return read(bytes.data(), bytes.size(), format);
    }
    static std::vector<std::uint8_t> write(const PropertyList& value, Format format);

    // Reads the file opened as a regular file (see RegularFile.h): a named pipe or a device is
    // refused, never waited on.
    static PropertyList readFile(const std::filesystem::path& path, Format* format = nullptr);
    // The bytes of a regular file its caller opened and checked (see RegularFile.h), read from that
    // descriptor, which stays open; errors name the path. At most kMaximumInputSize bytes.
    static std::vector<std::uint8_t> readOpenFile(const RegularFile& file, const std::filesystem::path& path);
    // The property list in bytes read from the file at the path, which its errors name.
    static PropertyList readBytesOfFile(
        const std::vector<std::uint8_t>& bytes, const std::filesystem::path& path, Format* format = nullptr);
    static void writeFile(const PropertyList& value, const std::filesystem::path& path, Format format);

    // Replaces the file at path with bytes through a flushed temporary file in the same folder
    // (ReplacementFile: temporaries that killed saves left are removed, a read-only file is refused).
    // A file that existed keeps its permissions.
    static void writeFileAtomically(const std::filesystem::path& path, const void* bytes, std::size_t size);
};

} // namespace foundation
