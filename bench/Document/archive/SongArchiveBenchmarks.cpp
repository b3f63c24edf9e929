// Saving and loading a song of 30,000 sections, beside plistutil converting the
// same file to XML and back to binary.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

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

// The peer: plistutil reading the same binary file and writing it as XML, then back.
void BM_PlistutilConvertsSameFile(benchmark::State& state)
{
    const auto folder = std::filesystem::temp_directory_path() / ("song-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto binary = folder / "song.bplist";
    const auto xml = folder / "song.xml";
    const auto back = folder / "back.bplist";
    const auto data = SongArchive::archivedData(*sharedSong());
    std::ofstream(binary, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
    const std::string toXML = "plistutil -i '" + binary.string() + "' -o '" + xml.string() + "' -f xml";
    const std::string toBinary = "plistutil -i '" + xml.string() + "' -o '" + back.string() + "' -f bin";
    for (auto _ : state) {
        if (std::system(toXML.c_str()) != 0 || std::system(toBinary.c_str()) != 0) {
            state.SkipWithError("plistutil failed or is not installed");
            break;
        }
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_PlistutilConvertsSameFile)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
