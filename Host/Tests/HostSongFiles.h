#pragma once
// Song files for the tests that run the host program: a song of a main pattern and tracks written
// with the project's own writer, a song read back with its reader, and the files its loops name.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "Document/AudioSection.h"
#include "Document/CRow.h"
#include "Document/Envelope.h"
#include "Document/EnvelopePoint.h"
#include "Document/LoopModel.h"
#include "Document/LoopPattern.h"
#include "Document/LoopRow.h"
#include "Document/RowInstance.h"
#include "Document/SongArchive.h"
#include "Foundation/PropertyListSerialization.h"
#include "Plinthe/Sources/AudioSource.h"
#include "Plinthe/Support/FileURLUtilities.h"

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

// Point i of track t of an automated song: at i / 4 beats, with automatedValue(t, i).
inline float automatedValue(int track, int point)
{
    return float((track * 7919 + point * 104729) % 1200) / 100.0f - 6.0f;
}

// Appends points from the first to the last (excluded) to the volume envelope of every track of the song.
inline void automate(LoopModel& song, int first, int last)
{
    for (std::uint32_t track = 0; track < song.numberOfRows(); ++track) {
        Envelope* volume = song.rowAtIndex(track)->envelopeForParameterID(loop::CRow::kVolumeParameter);
        for (int i = first; i < last; ++i)
            volume->appendObject(
                EnvelopePoint::create(i * 0.25, EnvelopePoint::kCurveLinear, automatedValue(int(track), i)).get());
    }
}

// A song of that many tracks whose volume envelopes each hold that many points (the first their own).
inline foundation::Ref<LoopModel> automatedSong(int tracks, int points)
{
    foundation::Ref<LoopModel> song = LoopModel::create();
    song->createPattern("Main", 0);
    for (int track = 0; track < tracks; ++track)
        song->createRowWithName("Track " + std::to_string(track + 1), std::uint32_t(track));
    automate(*song, 1, points);
    return song;
}

// What differs in a song from automatedSong(tracks, points); nothing when it is that song.
inline std::string automationFault(const LoopModel& song, int tracks, int points)
{
    if (song.numberOfRows() != std::uint32_t(tracks))
        return std::to_string(song.numberOfRows()) + " tracks, not " + std::to_string(tracks);
    for (int track = 0; track < tracks; ++track) {
        const Envelope* volume
            = song.rowAtIndex(std::uint32_t(track))->envelopeForParameterID(loop::CRow::kVolumeParameter);
        if (!volume || volume->numberOfEnvelopePoints() != std::uint32_t(points))
            return "track " + std::to_string(track + 1) + " holds "
                + std::to_string(volume ? volume->numberOfEnvelopePoints() : 0) + " points";
        for (int i = 1; i < points; ++i) {
            const EnvelopePoint* point = volume->envelopePointAtIndex(std::uint32_t(i));
            if (point->position() != i * 0.25 || point->value() != automatedValue(track, i))
                return "point " + std::to_string(i) + " of track " + std::to_string(track + 1)
                    + " is not the one saved";
        }
    }
    return {};
}

// Null when the file holds no song.
inline foundation::Ref<LoopModel> readSongFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return SongArchive::songWithData(bytes);
}

// The files of the loops of every section of the song.
inline std::set<std::string> loopFilesOf(LoopModel* song)
{
    std::set<std::string> files;
    for (std::uint32_t p = 0; p < song->numberOfPatterns(); ++p)
        for (std::uint32_t r = 0; r < song->patternAtIndex(p)->numberOfRowInstances(); ++r) {
            RowInstance* instance = song->patternAtIndex(p)->rowInstanceAtIndex(r);
            for (std::uint32_t o = 0; o < instance->numberOfObjects(); ++o)
                if (auto* section = dynamic_cast<AudioSection*>(instance->objectAtIndex(o)))
                    files.insert(loop::fileURLToPath(section->audioSource()->fileURL()));
        }
    return files;
}

} // namespace hosttest
