// Saving and loading a song of 30,000 sections in memory, beside libplist (the
// library plistutil is made of) parsing the same archive's bytes and writing them
// again from the parsed tree, all in this process.
// Each benchmark first checks its work, and the first checks all of it on a song of 30 sections: the saved
// archive reads back as the song, and so do the bytes libplist writes from the tree it parsed; the song
// loaded is the song saved. A wrong one ends the program.
#include <benchmark/benchmark.h>

#include <string>

#include <plist/plist.h>

#include "Document/AudioSection.h"
#include "Document/LoopModel.h"
#include "Document/LoopPattern.h"
#include "Document/LoopRow.h"
#include "Document/RowInstance.h"
#include "Document/SongArchive.h"
#include "OutputCheck.h"
#include "Plinthe/Sources/AudioSource.h"
#include "Plinthe/Sources/CMemoryAudioSource.h"
#include "Plinthe/Sources/MediaManager.h"

using foundation::Ref;

namespace {

constexpr int kRows = 30;
constexpr int kSectionsPerRow = 1000;

std::string sourceURL(int row) { return "file:///bench/loop" + std::to_string(row) + ".aif"; }

// A song of that many rows, each with that many four-beat sections of a loop of its own, one after the other
// in the first pattern.
Ref<LoopModel> songOf(int rows, int sectionsPerRow)
{
    Ref<LoopModel> song = LoopModel::create();
    for (int row = 0; row < rows; ++row)
        song->createRowWithName("Row " + std::to_string(row), static_cast<std::uint32_t>(row));
    LoopPattern* main = song->createPattern("Main", 0);
    for (int row = 0; row < rows; ++row) {
        loop::IAudioSourceRef inner(new loop::CMemoryAudioSource(4.0, 2.0, 0, sourceURL(row)));
        MediaManager::sharedMediaManager()->registerSource(inner);
        Ref<AudioSource> source = AudioSource::wrap(inner);
        RowInstance* rowInstance = main->rowInstanceAtIndex(static_cast<std::uint32_t>(row));
        for (int i = 0; i < sectionsPerRow; ++i) {
            Ref<AudioSection> section = AudioSection::create(source.get(), i * 4.0, 4.0);
            rowInstance->addObject(section.get());
        }
    }
    return song;
}

const Ref<LoopModel>& sharedSong()
{
    static Ref<LoopModel> song = songOf(kRows, kSectionsPerRow);
    return song;
}

// What is wrong with a song read back: it must be songOf(rows, sectionsPerRow), row for row and section for
// section.
std::string songFault(const LoopModel* song, int rows, int sectionsPerRow)
{
    if (!song)
        return "it does not read back as a song";
    if (song->numberOfRows() != std::uint32_t(rows) || song->numberOfPatterns() < 1)
        return "it holds " + std::to_string(song->numberOfRows()) + " rows, not " + std::to_string(rows);
    const LoopPattern* main = song->patternAtIndex(0);
    for (int row = 0; row < rows; ++row) {
        const std::string name = "Row " + std::to_string(row);
        if (song->rowAtIndex(std::uint32_t(row))->name() != name)
            return "row " + std::to_string(row) + " is named " + song->rowAtIndex(std::uint32_t(row))->name();
        const RowInstance* sections = main->rowInstanceAtIndex(std::uint32_t(row));
        if (!sections || sections->count() != std::uint32_t(sectionsPerRow))
            return name + " holds " + std::to_string(sections ? sections->count() : 0) + " sections, not "
                + std::to_string(sectionsPerRow);
        for (int i = 0; i < sectionsPerRow; ++i) {
            const auto* section = dynamic_cast<const AudioSection*>(sections->objectAtIndex(std::uint32_t(i)));
            if (!section || section->position() != i * 4.0 || section->duration() != 4.0 || !section->audioSource()
                || section->audioSource()->fileURL() != sourceURL(row))
                return "section " + std::to_string(i) + " of " + name + " is not the one saved";
        }
    }
    return {};
}

// What is wrong with libplist's work on an archive: the tree it parses, written again, must read back as the
// same song.
std::string libplistFault(const std::vector<std::uint8_t>& data, int rows, int sectionsPerRow)
{
    plist_t parsed = nullptr;
    plist_from_bin(reinterpret_cast<const char*>(data.data()), static_cast<std::uint32_t>(data.size()), &parsed);
    if (!parsed)
        return "libplist could not parse the archive";
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(parsed, &bytes, &length);
    plist_free(parsed);
    std::string fault = "libplist wrote nothing";
    if (bytes) {
        try {
            fault = songFault(SongArchive::songWithData(bytes, length).get(), rows, sectionsPerRow);
        } catch (const std::exception& error) {
            fault = error.what();
        }
        plist_to_bin_free(bytes);
    }
    return fault.empty() ? fault : "what libplist parsed and wrote: " + fault;
}

// What is wrong with a save and a load of the song.
std::string archiveFault(const LoopModel& song, int rows, int sectionsPerRow)
{
    try {
        return songFault(SongArchive::songWithData(SongArchive::archivedData(song)).get(), rows, sectionsPerRow);
    } catch (const std::exception& error) {
        return error.what();
    }
}

// Every check on a small song.
void OutputsAreTheWorkMeasured(benchmark::State& state)
{
    const Ref<LoopModel> song = songOf(3, 10);
    for (auto _ : state) {
        benchsupport::requireOutput(archiveFault(*song, 3, 10), "BM_SaveSong and BM_LoadSong");
        benchsupport::requireOutput(
            libplistFault(SongArchive::archivedData(*song), 3, 10), "BM_LibplistOnTheSameArchive");
    }
}
BENCHMARK(OutputsAreTheWorkMeasured)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SaveSong(benchmark::State& state)
{
    const Ref<LoopModel>& song = sharedSong();
    benchsupport::requireOutput(archiveFault(*song, kRows, kSectionsPerRow), "BM_SaveSong");
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto data = SongArchive::archivedData(*song);
        bytes = data.size();
        benchmark::DoNotOptimize(data.data());
    }
    state.counters["file bytes"] = static_cast<double>(bytes);
    state.counters["sections"] = kRows * kSectionsPerRow;
}
BENCHMARK(BM_SaveSong)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LoadSong(benchmark::State& state)
{
    const auto data = SongArchive::archivedData(*sharedSong());
    for (auto _ : state) {
        Ref<LoopModel> song = SongArchive::songWithData(data);
        benchmark::DoNotOptimize(song.get());
        state.PauseTiming();
        benchsupport::requireOutput(songFault(song.get(), kRows, kSectionsPerRow), "BM_LoadSong");
        song = nullptr;
        state.ResumeTiming();
    }
    state.counters["sections"] = kRows * kSectionsPerRow;
}
BENCHMARK(BM_LoadSong)->Unit(benchmark::kMillisecond)->Iterations(3);

// The peer: libplist parsing the same archive's bytes (beside loading), or writing them again as a binary
// property list from the parsed tree (beside saving).
void BM_LibplistOnTheSameArchive(benchmark::State& state)
{
    const auto data = SongArchive::archivedData(*sharedSong());
    benchsupport::requireOutput(libplistFault(data, kRows, kSectionsPerRow), "BM_LibplistOnTheSameArchive");
    const bool writing = state.range(0) == 1;
    plist_t parsed = nullptr;
    plist_from_bin(reinterpret_cast<const char*>(data.data()), static_cast<std::uint32_t>(data.size()), &parsed);
    if (!parsed) {
        state.SkipWithError("libplist could not parse the archive");
        return;
    }
    for (auto _ : state) {
        if (writing) {
            char* bytes = nullptr;
            std::uint32_t length = 0;
            plist_to_bin(parsed, &bytes, &length);
            benchmark::DoNotOptimize(bytes);
            plist_to_bin_free(bytes);
        } else {
            plist_t tree = nullptr;
            plist_from_bin(reinterpret_cast<const char*>(data.data()), static_cast<std::uint32_t>(data.size()), &tree);
            benchmark::DoNotOptimize(tree);
            plist_free(tree);
        }
    }
    plist_free(parsed);
}
BENCHMARK(BM_LibplistOnTheSameArchive)
    ->ArgName("writing")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace
