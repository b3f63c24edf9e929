// Saving songs of about 1, 5 and 10 MB, as the host's Save does (the archive made, then written to its
// file through a flushed temporary file): the cost per MB ("time per MB") must stay flat as the song grows.
// The songs are 60 rows of automation, each row's volume envelope holding the same number of points.
// Each benchmark first checks its work, and the first checks all of it on a small song: the saved file
// reads back as the song, row for row and point for point. A wrong one ends the program.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "Document/CRow.h"
#include "Document/Envelope.h"
#include "Document/EnvelopePoint.h"
#include "Document/LoopModel.h"
#include "Document/LoopRow.h"
#include "Document/SongArchive.h"
#include "Foundation/PropertyListSerialization.h"
#include "OutputCheck.h"

using foundation::Ref;

namespace {

constexpr int kRows = 60;
// Points per row that make a song of about that many MB, as measured on the saved file.
int pointsPerRowForMB(int megabytes) { return 100 + 305 * megabytes; }

double pointPosition(int index) { return index * 0.25; }
float pointValue(int row, int index) { return float((row * 7919 + index * 104729) % 1200) / 100.0f - 6.0f; }
std::uint8_t pointCurve(int index) { return std::uint8_t(index % 4); }

// A song of kRows rows whose volume envelopes each hold that many points.
Ref<LoopModel> automatedSong(int pointsPerRow)
{
    Ref<LoopModel> song = LoopModel::create();
    song->createPattern("Main", 0);
    for (int row = 0; row < kRows; ++row) {
        LoopRow* made = song->createRowWithName("Track " + std::to_string(row + 1), std::uint32_t(row));
        Envelope* volume = made->envelopeForParameterID(loop::CRow::kVolumeParameter);
        if (!volume)
            return nullptr;
        for (int i = int(volume->numberOfEnvelopePoints()); i < pointsPerRow; ++i)
            volume->appendObject(EnvelopePoint::create(pointPosition(i), pointCurve(i), pointValue(row, i)).get());
    }
    return song;
}

// What is wrong with a song read back: it must be automatedSong(pointsPerRow), point for point.
std::string songFault(const LoopModel* song, int pointsPerRow)
{
    if (!song)
        return "it does not read back as a song";
    if (song->numberOfRows() != std::uint32_t(kRows))
        return "it holds " + std::to_string(song->numberOfRows()) + " rows, not " + std::to_string(kRows);
    for (int row = 0; row < kRows; ++row) {
        const LoopRow* read = song->rowAtIndex(std::uint32_t(row));
        const std::string name = "Track " + std::to_string(row + 1);
        if (read->name() != name)
            return "row " + std::to_string(row) + " is named " + read->name();
        const Envelope* volume = read->envelopeForParameterID(loop::CRow::kVolumeParameter);
        if (!volume || volume->numberOfEnvelopePoints() != std::uint32_t(pointsPerRow))
            return name + "'s volume holds " + std::to_string(volume ? volume->numberOfEnvelopePoints() : 0)
                + " points, not " + std::to_string(pointsPerRow);
        // The first point is the row's own, made with the envelope.
        for (int i = 1; i < pointsPerRow; ++i) {
            const EnvelopePoint* point = volume->envelopePointAtIndex(std::uint32_t(i));
            if (!point || point->position() != pointPosition(i) || point->value() != pointValue(row, i)
                || point->curve() != pointCurve(i))
                return "point " + std::to_string(i) + " of " + name + " is not the one saved";
        }
    }
    return {};
}

std::vector<std::uint8_t> fileBytes(const std::filesystem::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>() };
}

// A folder of its own for the saved songs, removed at the end.
class SaveFolder {
public:
    SaveFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "song-save-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~SaveFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// The save the host makes of a song: the archive, written to the file whole or not at all.
void save(const LoopModel& song, const std::filesystem::path& file)
{
    const std::vector<std::uint8_t> bytes = SongArchive::archivedData(song);
    foundation::PropertyListSerialization::writeFileAtomically(file, bytes.data(), bytes.size());
}

// What is wrong with a save of the song into the folder: the file must read back as the song.
std::string saveFault(const LoopModel& song, int pointsPerRow, const std::filesystem::path& folder)
{
    const std::filesystem::path file = folder / "checked.tsong";
    try {
        save(song, file);
        return songFault(SongArchive::songWithData(fileBytes(file)).get(), pointsPerRow);
    } catch (const std::exception& error) {
        return error.what();
    }
}

// Every check on a small song.
void OutputsAreTheWorkMeasured(benchmark::State& state)
{
    SaveFolder folder;
    const Ref<LoopModel> song = automatedSong(40);
    for (auto _ : state)
        benchsupport::requireOutput(song ? saveFault(*song, 40, folder.path()) : "no song made", "BM_SaveSongOfSize");
}
BENCHMARK(OutputsAreTheWorkMeasured)->Iterations(1)->Unit(benchmark::kMillisecond);

// Arg: the song's size in MB (about). Reports the file's size and the time per MB saved.
void BM_SaveSongOfSize(benchmark::State& state)
{
    SaveFolder folder;
    const int pointsPerRow = pointsPerRowForMB(int(state.range(0)));
    const Ref<LoopModel> song = automatedSong(pointsPerRow);
    benchsupport::requireOutput(
        song ? saveFault(*song, pointsPerRow, folder.path()) : "no song made", "BM_SaveSongOfSize");
    const std::filesystem::path file = folder.path() / "song.tsong";
    for (auto _ : state)
        save(*song, file);
    const double megabytes = double(std::filesystem::file_size(file)) / (1024.0 * 1024.0);
    state.counters["MB"] = megabytes;
    state.counters["time per MB"]
        = benchmark::Counter(megabytes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SaveSongOfSize)
    ->ArgName("MB")
    ->Arg(1)
    ->Arg(5)
    ->Arg(10)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

} // namespace
