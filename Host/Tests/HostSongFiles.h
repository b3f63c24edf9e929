#pragma once
// Song files for the tests that run the host program: a song of a main pattern and tracks written
// with the project's own writer, and a song read back with its reader.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Document/LoopModel.h"
#include "Document/SongArchive.h"
#include "Foundation/PropertyListSerialization.h"

namespace hosttest {

inline void writeSongFile(const std::filesystem::path& path, const LoopModel& song)
{
    const auto bytes = SongArchive::archivedData(song);
    foundation::PropertyListSerialization::writeFileAtomically(path, bytes.data(), bytes.size());
}

inline void writeSongOfTracks(const std::filesystem::path& path, int tracks)
{
    foundation::Ref<LoopModel> song = LoopModel::create();
    song->createPattern("Main", 0);
    for (int i = 0; i < tracks; ++i)
        song->createRowWithName("Track " + std::to_string(i + 1), std::uint32_t(i));
    writeSongFile(path, *song);
}

// Null when the file holds no song.
inline foundation::Ref<LoopModel> readSongFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return SongArchive::songWithData(bytes);
}

} // namespace hosttest
