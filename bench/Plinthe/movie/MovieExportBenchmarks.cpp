// A 1280 × 720 movie of 30 s with its sound track replaced by 30 s of 16-bit
// big-endian stereo at 44.1 kHz: our movie writer (samples written, then the
// copy flushed and put in place on disk) in this process from samples in memory,
// with no peer; and as a program of its own, reading the sound from an AIFF file,
// beside `ffmpeg -c:v copy` making the same copy from the same files and sync
// flushing it, all whole processes started without a shell and run in turn.
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "PeerProcess.h"
#include "Plinthe/Formats/CQTWriter.h"

namespace {

constexpr int kSeconds = 30;
constexpr double kRate = 44100.0;

class Material {
public:
    static Material& shared()
    {
        static Material material;
        return material;
    }
    bool ready() const { return m_ready; }
    const std::filesystem::path& folder() const { return m_folder; }
    const std::filesystem::path& movie() const { return m_movie; }
    const std::filesystem::path& mix() const { return m_mix; }
    const std::vector<std::uint8_t>& samples() const { return m_samples; }

private:
    Material()
    {
        char pattern[] = "/tmp/movie-bench-XXXXXX";
        if (!::mkdtemp(pattern))
            return;
        m_folder = pattern;
        m_movie = m_folder / "movie.mov";
        m_mix = m_folder / "mix.aif";
        const std::string seconds = std::to_string(kSeconds);
        const std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=1280x720:r=25:d=" + seconds
            + " -f lavfi -i sine=r=48000:d=" + seconds + " -c:v mpeg4 -q:v 4 -c:a aac '" + m_movie.string() + "'";
        const std::string mix = "ffmpeg -nostdin -v error -y -f lavfi -i sine=f=330:r=44100:d=" + seconds
            + " -ac 2 -c:a pcm_s16be '" + m_mix.string() + "'";
        if (std::system(make.c_str()) != 0 || std::system(mix.c_str()) != 0)
            return;
        const std::size_t frames = std::size_t(kRate * kSeconds);
        m_samples.resize(frames * 4);
        for (std::size_t i = 0; i < frames; ++i) {
            const auto value = std::uint16_t(std::int16_t(8000.0 * std::sin(i * 0.047)));
            for (int c = 0; c < 2; ++c) {
                m_samples[i * 4 + c * 2] = std::uint8_t(value >> 8);
                m_samples[i * 4 + c * 2 + 1] = std::uint8_t(value & 0xFF);
            }
        }
        m_ready = true;
    }
    ~Material()
    {
        if (!m_folder.empty())
            std::filesystem::remove_all(m_folder);
    }

    bool m_ready = false;
    std::filesystem::path m_folder, m_movie, m_mix;
    std::vector<std::uint8_t> m_samples;
};

void movieExportWithOurWriter(benchmark::State& state)
{
    Material& material = Material::shared();
    if (!material.ready()) {
        state.SkipWithError("ffmpeg could not make the movie");
        return;
    }
    const auto destination = material.folder() / "ours.mov";
    const auto& samples = material.samples();
    for (auto _ : state) {
        loop::CQTWriterRef writer(new loop::CQTWriter(material.movie(), destination, kRate, 2, 16));
        constexpr std::size_t kPiece = 512 * 4; // one render buffer of 512 frames
        for (std::size_t offset = 0; offset < samples.size(); offset += kPiece) {
            const std::size_t bytes = std::min(kPiece, samples.size() - offset);
            writer->write(samples.data() + offset, offset / 2, bytes / 2);
        }
        writer->close();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(std::filesystem::file_size(material.movie())));
    state.counters["x_realtime"]
        = benchmark::Counter(double(kSeconds) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(movieExportWithOurWriter)->Unit(benchmark::kMillisecond)->UseRealTime();

// Time: our wall seconds; `cpu_s` ours, `peer_cpu_s` and `peer_wall_s` those of ffmpeg and sync together, and
// our multiples of them.
void movieExportAsProcessesBesideFfmpeg(benchmark::State& state)
{
    Material& material = Material::shared();
    if (!material.ready()) {
        state.SkipWithError("ffmpeg could not make the movie");
        return;
    }
    const auto ours = material.folder() / "program.mov";
    const auto peer = material.folder() / "peer.mov";
    double cpu = 0.0, wall = 0.0, peerCpu = 0.0, peerWall = 0.0;
    for (auto _ : state) {
        const auto own = benchsupport::timePeer({ TESSARYN_PLINTHE_TASK_PROGRAM, "movie", material.movie().string(),
            material.mix().string(), ours.string() });
        const auto copied = benchsupport::timePeer(
            { "ffmpeg", "-nostdin", "-v", "error", "-y", "-i", material.movie().string(), "-i", material.mix().string(),
                "-map", "0:v", "-map", "1:a", "-c:v", "copy", "-c:a", "pcm_s16be", peer.string() });
        const auto synced = benchsupport::timePeer({ "sync", peer.string() });
        if (!own || !copied || !synced) {
            state.SkipWithError(own ? "ffmpeg or sync failed" : "the movie program failed");
            return;
        }
        state.SetIterationTime(own->wall);
        cpu += own->cpu;
        wall += own->wall;
        peerCpu += copied->cpu + synced->cpu;
        peerWall += copied->wall + synced->wall;
    }
    const auto n = double(state.iterations());
    state.counters["cpu_s"] = cpu / n;
    state.counters["peer_cpu_s"] = peerCpu / n;
    state.counters["peer_wall_s"] = peerWall / n;
    state.counters["wall_over_peer_x"] = wall / peerWall;
    state.counters["cpu_over_peer_x"] = cpu / peerCpu;
}
BENCHMARK(movieExportAsProcessesBesideFfmpeg)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
