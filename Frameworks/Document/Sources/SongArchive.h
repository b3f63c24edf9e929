#pragma once
// The song file: a keyed archive rooted at the song, with one record per
// interface object under fixed keys, written as a binary property list and
// read from the binary or XML form.
//
// A file comes from outside: anything malformed (a root that is not a song, a
// missing master row or sequence, an object of the wrong class, counts beyond
// the values present, a real that is NaN or infinite, a coalesced media name
// that is not a plain file name) raises foundation::KeyedArchiveError; an archive of version 9 or older raises the
// exception named "FileVersionNotSupportedException". The coding state below
// is reset whichever way a read or a write ends.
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
    static foundation::Ref<LoopModel> songWithData(const void* bytes, std::size_t size);
    static foundation::Ref<LoopModel> songWithData(const std::vector<std::uint8_t>& bytes)
    {
        return songWithData(bytes.data(), bytes.size());
    }

    // The folder of a song saved coalesced, whose media are read from there by file name.
    static void setCoalescePath(std::optional<std::string> path);
    static std::optional<std::string> coalescePath();
    // True while a song that saves coalesced is written.
    static bool savingCoalesced();
    static const LoopModel* currentlyArchivingModel();
    static const LoopModel* currentlyDearchivingModel();
    // True while an archive of version 10 or older is read: media loaded
    // meanwhile have their dates repaired.
    static bool fixingUpDates();
};
