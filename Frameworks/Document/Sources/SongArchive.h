#pragma once
// The song file: a keyed archive rooted at the song, with one record per
// interface object under fixed keys, written as a binary property list and
// read from the binary or XML form. Each class of the song writes and reads its
// own record (encodeWithCoder, decodeWithCoder); what they share while one file
// is written or read is a SongCodingContext that lives as long as that call.
//
// A file comes from outside: anything malformed (a root that is not a song, a
// missing master row or sequence, an object of the wrong class, counts beyond
// the values present, a real that is NaN or infinite, a coalesced media name
// that is not a plain file name) raises foundation::KeyedArchiveError; an archive of version 9 or older raises the
// exception named "FileVersionNotSupportedException".
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/Ref.h"

class LoopModel;

class SongArchive {
public:
    static constexpr const char* kVersionExceptionName = "FileVersionNotSupportedException";
    static constexpr const char* kVersionExceptionReason = "File version not supported";

    static std::vector<std::uint8_t> archivedData(const LoopModel& song);
    // coalescePath: the folder of a song saved coalesced, whose media are read from there by file name.
    static foundation::Ref<LoopModel> songWithData(
        const void* bytes, std::size_t size, const std::optional<std::string>& coalescePath = std::nullopt);
    static foundation::Ref<LoopModel> songWithData(
        const std::vector<std::uint8_t>& bytes, const std::optional<std::string>& coalescePath = std::nullopt)
    {
        return songWithData(bytes.data(), bytes.size(), coalescePath);
    }
};
