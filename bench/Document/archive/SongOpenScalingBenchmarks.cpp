// Opening songs as the host opens them (the file's bytes read, then the song made from its archive), with a
// tempo envelope of 1,000, 10,000 and 100,000 points, or as many rows, or as many markers: the cost per item
// ("time per item") must stay flat as the song grows.
// Each benchmark first checks its work, and the first checks all of it on small songs: the song opened is the
// song saved, point for point (its tempo map converting as the saved one does), row for row or marker for
// marker. A wrong one ends the program.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "Document/Envelope.h"
#include "Document/EnvelopePoint.h"
#include "Document/LoopModel.h"
#include "Document/LoopRow.h"
#include "Document/SongArchive.h"
#include "Foundation/PropertyListSerialization.h"
#include "OutputCheck.h"
#include "Plinthe/Support/TimelineMarker.h"
#include "TestSupport/TemporaryDirectory.h"

using foundation::Ref;

namespace {

double tempoPosition(int index) { return index * 0.5; }
float tempoValue(int index) { return 80.0f + float((index * 7919) % 100); }

// A song whose tempo envelope holds that many points (its own first one included).
Ref<LoopModel> songWithTempoPoints(int points)
{
    Ref<LoopModel> song = LoopModel::create();
    song->createPattern("Main", 0);
    Envelope* tempo = song->tempoEnvelope();
    if (!tempo)
        return nullptr;
    song->setSuspendUpdatingTempoMap(true);
    for (int i = int(tempo->numberOfEnvelopePoints()); i < points; ++i)
        tempo->appendObject(EnvelopePoint::create(tempoPosition(i), EnvelopePoint::kCurveLinear, tempoValue(i)).get());
    song->setSuspendUpdatingTempoMap(false);
    song->updateTempoMap();
    return song;
}

std::string rowName(int index) { return "Track " + std::to_string(index + 1); }

// A song of that many rows.
Ref<LoopModel> songWithRows(int rows)
{
    Ref<LoopModel> song = LoopModel::create();
    song->createPattern("Main", 0);
    for (int row = 0; row < rows; ++row)
        song->createRowWithName(rowName(row), std::uint32_t(row));
    return song;
}

std::string markerName(int index) { return "Marker " + std::to_string(index); }

// A song of that many markers, every other one held in seconds.
Ref<LoopModel> songWithMarkers(int markers)
{
    Ref<LoopModel> song = LoopModel::create();
    song->createPattern("Main", 0);
    for (int i = 0; i < markers; ++i)
        song->addMarker(TimelineMarker::create(i * 0.5, i % 2, markerName(i)).get());
    return song;
}

// What is wrong with a song opened: it must be songWithTempoPoints(points), and convert beats as it does.
std::string tempoFault(const LoopModel* song, int points, double lastSeconds)
{
    if (!song)
        return "it does not open as a song";
    const Envelope* tempo = song->tempoEnvelope();
    if (!tempo || tempo->numberOfEnvelopePoints() != std::uint32_t(points))
        return "its tempo envelope holds " + std::to_string(tempo ? tempo->numberOfEnvelopePoints() : 0)
            + " points, not " + std::to_string(points);
    for (int i = 1; i < points; ++i) {
        const EnvelopePoint* point = tempo->envelopePointAtIndex(std::uint32_t(i));
        if (!point || point->position() != tempoPosition(i) || point->value() != tempoValue(i))
            return "tempo point " + std::to_string(i) + " is not the one saved";
    }
    const double end = tempoPosition(points - 1);
    if (song->beatsToSeconds(end) != lastSeconds)
        return "its tempo map puts beat " + std::to_string(end) + " at " + std::to_string(song->beatsToSeconds(end))
            + " s, not at " + std::to_string(lastSeconds) + " s";
    return {};
}

// What is wrong with a song opened: it must be songWithRows(rows).
std::string rowsFault(const LoopModel* song, int rows)
{
    if (!song)
        return "it does not open as a song";
    if (song->numberOfRows() != std::uint32_t(rows))
        return "it holds " + std::to_string(song->numberOfRows()) + " rows, not " + std::to_string(rows);
    for (int row = 0; row < rows; ++row)
        if (song->rowAtIndex(std::uint32_t(row))->name() != rowName(row))
            return "row " + std::to_string(row) + " is named " + song->rowAtIndex(std::uint32_t(row))->name();
    return {};
}

// What is wrong with a song opened: it must hold the saved song's markers, in the same order.
std::string markersFault(const LoopModel* song, const LoopModel& saved)
{
    if (!song)
        return "it does not open as a song";
    if (song->numberOfMarkers() != saved.numberOfMarkers())
        return "it holds " + std::to_string(song->numberOfMarkers()) + " markers, not "
            + std::to_string(saved.numberOfMarkers());
    for (std::uint32_t i = 0; i < saved.numberOfMarkers(); ++i)
        if (song->markerAtIndex(i)->name() != saved.markerAtIndex(i)->name())
            return "marker " + std::to_string(i) + " is " + song->markerAtIndex(i)->name() + ", not "
                + saved.markerAtIndex(i)->name();
    return {};
}

std::vector<std::uint8_t> fileBytes(const std::filesystem::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>() };
}

// A song saved to a file of its own, removed at the end.
class SavedSong {
public:
    explicit SavedSong(const LoopModel& song)
        : m_file(m_folder / "song.tsong")
    {
        const std::vector<std::uint8_t> bytes = SongArchive::archivedData(song);
        foundation::PropertyListSerialization::writeFileAtomically(m_file, bytes.data(), bytes.size());
    }
    // The song opened as the host opens it.
    Ref<LoopModel> open() const { return SongArchive::songWithData(fileBytes(m_file)); }
    double megabytes() const { return double(std::filesystem::file_size(m_file)) / (1024.0 * 1024.0); }

private:
    testsupport::TemporaryDirectory m_folder;
    std::filesystem::path m_file;
};

std::string openTempoFault(int points)
{
    try {
        const Ref<LoopModel> song = songWithTempoPoints(points);
        if (!song)
            return "no song made";
        return tempoFault(SavedSong(*song).open().get(), points, song->beatsToSeconds(tempoPosition(points - 1)));
    } catch (const std::exception& error) {
        return error.what();
    }
}

std::string openMarkersFault(int markers)
{
    try {
        const Ref<LoopModel> song = songWithMarkers(markers);
        return markersFault(SavedSong(*song).open().get(), *song);
    } catch (const std::exception& error) {
        return error.what();
    }
}

std::string openRowsFault(int rows)
{
    try {
        return rowsFault(SavedSong(*songWithRows(rows)).open().get(), rows);
    } catch (const std::exception& error) {
        return error.what();
    }
}

// Every check on small songs.
void OutputsAreTheWorkMeasured(benchmark::State& state)
{
    for (auto _ : state) {
        benchsupport::requireOutput(openTempoFault(50), "BM_OpenSongWithTempoPoints");
        benchsupport::requireOutput(openRowsFault(20), "BM_OpenSongWithRows");
        benchsupport::requireOutput(openMarkersFault(30), "BM_OpenSongWithMarkers");
    }
}
BENCHMARK(OutputsAreTheWorkMeasured)->Iterations(1)->Unit(benchmark::kMillisecond);

// Opens the saved song in every iteration; checks each song opened, untimed, with fault.
void measureOpening(benchmark::State& state, const SavedSong& saved,
    const std::function<std::string(const LoopModel*)>& fault, const char* benchmark)
{
    for (auto _ : state) {
        Ref<LoopModel> opened = saved.open();
        state.PauseTiming();
        benchsupport::requireOutput(fault(opened.get()), benchmark);
        opened = nullptr;
        state.ResumeTiming();
    }
    state.counters["MB"] = saved.megabytes();
    state.counters["time per item"] = benchmark::Counter(
        double(state.range(0)), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void atEachSize(benchmark::internal::Benchmark* benchmark)
{
    benchmark->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
}

// Arg: the points of the song's tempo envelope.
void BM_OpenSongWithTempoPoints(benchmark::State& state)
{
    const int points = int(state.range(0));
    const Ref<LoopModel> song = songWithTempoPoints(points);
    if (!song) {
        state.SkipWithError("no song made");
        return;
    }
    const double lastSeconds = song->beatsToSeconds(tempoPosition(points - 1));
    measureOpening(
        state, SavedSong(*song), [&](const LoopModel* opened) { return tempoFault(opened, points, lastSeconds); },
        "BM_OpenSongWithTempoPoints");
}
BENCHMARK(BM_OpenSongWithTempoPoints)->ArgName("points")->Apply(atEachSize);

// Arg: the song's rows.
void BM_OpenSongWithRows(benchmark::State& state)
{
    const int rows = int(state.range(0));
    measureOpening(
        state, SavedSong(*songWithRows(rows)), [&](const LoopModel* opened) { return rowsFault(opened, rows); },
        "BM_OpenSongWithRows");
}
BENCHMARK(BM_OpenSongWithRows)->ArgName("rows")->Apply(atEachSize);

// Arg: the song's markers.
void BM_OpenSongWithMarkers(benchmark::State& state)
{
    const Ref<LoopModel> song = songWithMarkers(int(state.range(0)));
    measureOpening(
        state, SavedSong(*song), [&](const LoopModel* opened) { return markersFault(opened, *song); },
        "BM_OpenSongWithMarkers");
}
BENCHMARK(BM_OpenSongWithMarkers)->ArgName("markers")->Apply(atEachSize);

} // namespace
