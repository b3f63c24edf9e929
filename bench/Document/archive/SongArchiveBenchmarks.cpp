// Saving and loading a song of 30,000 sections in memory, beside libplist (the
// library plistutil is made of) parsing the same archive's bytes and writing them
// again from the parsed tree, all in this process.
#include <benchmark/benchmark.h>

#include <string>

#include <plist/plist.h>

#include "Document/AudioSection.h"
#include "Document/LoopModel.h"
#include "Document/LoopPattern.h"
#include "Document/RowInstance.h"
#include "Document/SongArchive.h"
#include "Plinthe/Sources/AudioSource.h"
#include "Plinthe/Sources/CMemoryAudioSource.h"
#include "Plinthe/Sources/MediaManager.h"

using foundation::Ref;

namespace {

constexpr int kRows = 30;
constexpr int kSectionsPerRow = 1000;

Ref<LoopModel> largeSong()
{
    Ref<LoopModel> song = LoopModel::create();
    for (int row = 0; row < kRows; ++row)
        song->createRowWithName("Row " + std::to_string(row), static_cast<std::uint32_t>(row));
    LoopPattern* main = song->createPattern("Main", 0);
    for (int row = 0; row < kRows; ++row) {
        const std::string url = "file:///bench/loop" + std::to_string(row) + ".aif";
        loop::IAudioSourceRef inner(new loop::CMemoryAudioSource(4.0, 2.0, 0, url));
        MediaManager::sharedMediaManager()->registerSource(inner);
        Ref<AudioSource> source = AudioSource::wrap(inner);
        RowInstance* rowInstance = main->rowInstanceAtIndex(static_cast<std::uint32_t>(row));
        for (int i = 0; i < kSectionsPerRow; ++i) {
            Ref<AudioSection> section = AudioSection::create(source.get(), i * 4.0, 4.0);
            rowInstance->addObject(section.get());
        }
    }
    return song;
}

const Ref<LoopModel>& sharedSong()
{
    static Ref<LoopModel> song = largeSong();
    return song;
}

void BM_SaveSong(benchmark::State& state)
{
    const Ref<LoopModel>& song = sharedSong();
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
    }
    state.counters["sections"] = kRows * kSectionsPerRow;
}
BENCHMARK(BM_LoadSong)->Unit(benchmark::kMillisecond)->Iterations(3);

// The peer: libplist parsing the same archive's bytes (beside loading), or writing them again as a binary
// property list from the parsed tree (beside saving).
void BM_LibplistOnTheSameArchive(benchmark::State& state)
{
    const auto data = SongArchive::archivedData(*sharedSong());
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
