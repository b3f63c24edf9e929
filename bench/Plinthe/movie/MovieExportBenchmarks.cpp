// A 1280 × 720 movie of 30 s with its sound track replaced by 30 s of 16-bit
// big-endian stereo at 44.1 kHz: our movie writer (samples written, then the
// copy flushed and put in place on disk) in this process from samples in memory,
// with no peer; and as a program of its own, reading the sound from an AIFF file,
// beside `ffmpeg -c:v copy` making the same copy from the same files and sync
// flushing it, all whole processes started without a shell and run in turn.
// Each benchmark first checks every movie it makes, read back by ffmpeg: its pictures the source's, packet
// for packet, and its sound track the samples it was given; a wrong one ends the program. The first
// benchmark checks them on a movie of two seconds.
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "OutputCheck.h"
#include "PeerProcess.h"
#include "Plinthe/Formats/CQTWriter.h"

namespace {

constexpr int kSeconds = 30;
constexpr double kRate = 44100.0;

class Material {
public:
    static Material& shared()
    {
        static Material material(kSeconds);
        return material;
    }
    explicit Material(int seconds)
        : m_seconds(seconds)
    {
        make();
    }
    ~Material()
    {
        if (!m_folder.empty())
            std::filesystem::remove_all(m_folder);
    }
    Material(const Material&) = delete;
    Material& operator=(const Material&) = delete;
    bool ready() const { return m_ready; }
    const std::filesystem::path& folder() const { return m_folder; }
    const std::filesystem::path& movie() const { return m_movie; }
    const std::filesystem::path& mix() const { return m_mix; }
    const std::vector<std::uint8_t>& samples() const { return m_samples; }

    int seconds() const { return m_seconds; }

private:
    void make()
    {
        char pattern[] = "/tmp/movie-bench-XXXXXX";
        if (!::mkdtemp(pattern))
            return;
        m_folder = pattern;
        m_movie = m_folder / "movie.mov";
        m_mix = m_folder / "mix.aif";
        const std::string seconds = std::to_string(m_seconds);
        const std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=1280x720:r=25:d=" + seconds
            + " -f lavfi -i sine=r=48000:d=" + seconds + " -c:v mpeg4 -q:v 4 -c:a aac '" + m_movie.string() + "'";
        const std::string mix = "ffmpeg -nostdin -v error -y -f lavfi -i sine=f=330:r=44100:d=" + seconds
            + " -ac 2 -c:a pcm_s16be '" + m_mix.string() + "'";
        if (std::system(make.c_str()) != 0 || std::system(mix.c_str()) != 0)
            return;
        const std::size_t frames = std::size_t(kRate * m_seconds);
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

    int m_seconds;
    bool m_ready = false;
    std::filesystem::path m_folder, m_movie, m_mix;
    std::vector<std::uint8_t> m_samples;
};

// One stream of a file as ffmpeg reads it: the sound as 16-bit big-endian stereo samples at 44.1 kHz, or the
// pictures' packets, copied, as their digest. Empty when ffmpeg fails.
std::string streamOf(const std::filesystem::path& file, bool sound)
{
    std::vector<std::string> words { "ffmpeg", "-nostdin", "-v", "error", "-i", file.string() };
    if (sound)
        words.insert(words.end(), { "-map", "0:a", "-ac", "2", "-ar", "44100", "-f", "s16be", "-" });
    else
        words.insert(words.end(), { "-map", "0:v", "-c", "copy", "-f", "md5", "-" });
    std::string printed;
    return benchsupport::timePeer(words, printed) ? printed : std::string();
}

// What is wrong with a movie made from the material: its pictures must be the source movie's, its sound the
// samples given (big-endian 16-bit stereo).
std::string movieFault(const Material& material, const std::filesystem::path& made, const std::string& sound)
{
    const std::string pictures = streamOf(material.movie(), false);
    if (pictures.empty() || streamOf(made, false) != pictures)
        return "its pictures are not the source movie's";
    const std::string heard = streamOf(made, true);
    if (heard != sound)
        return "its sound track holds " + std::to_string(heard.size() / 4) + " frames that are not the "
            + std::to_string(sound.size() / 4) + " of the mix";
    return {};
}

// The movie the writer makes in this process.
std::string writerFault(const Material& material)
{
    const auto destination = material.folder() / "check.mov";
    loop::CQTWriterRef writer(new loop::CQTWriter(material.movie(), destination, kRate, 2, 16));
    writer->write(material.samples().data(), 0, material.samples().size() / 2);
    writer->close();
    return movieFault(material, destination,
        std::string(reinterpret_cast<const char*>(material.samples().data()), material.samples().size()));
}

// The movies the program and ffmpeg make from the files.
std::string processesFault(const Material& material)
{
    const auto ours = material.folder() / "program-check.mov";
    const auto peer = material.folder() / "peer-check.mov";
    if (!benchsupport::timePeer({ TESSARYN_PLINTHE_TASK_PROGRAM, "movie", material.movie().string(),
            material.mix().string(), ours.string() }))
        return "the movie program failed";
    const std::string mix = streamOf(material.mix(), true);
    std::string fault = movieFault(material, ours, mix);
    if (!fault.empty())
        return "ours: " + fault;
    if (!benchsupport::timePeer(
            { "ffmpeg", "-nostdin", "-v", "error", "-y", "-i", material.movie().string(), "-i", material.mix().string(),
                "-map", "0:v", "-map", "1:a", "-c:v", "copy", "-c:a", "pcm_s16be", peer.string() }))
        return {}; // the benchmark reports a missing peer itself
    fault = movieFault(material, peer, mix);
    return fault.empty() ? fault : "ffmpeg: " + fault;
}

void OutputsAreTheWorkMeasured(benchmark::State& state)
{
    const Material material(2);
    if (!material.ready()) {
        state.SkipWithError("ffmpeg could not make the movie");
        return;
    }
    for (auto _ : state) {
        benchsupport::requireOutput(writerFault(material), "movieExportWithOurWriter");
        benchsupport::requireOutput(processesFault(material), "movieExportAsProcessesBesideFfmpeg");
    }
}
BENCHMARK(OutputsAreTheWorkMeasured)->Iterations(1)->Unit(benchmark::kMillisecond);

void movieExportWithOurWriter(benchmark::State& state)
{
    Material& material = Material::shared();
    if (!material.ready()) {
        state.SkipWithError("ffmpeg could not make the movie");
        return;
    }
    benchsupport::requireOutput(writerFault(material), "movieExportWithOurWriter");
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
        = benchmark::Counter(double(material.seconds()) * state.iterations(), benchmark::Counter::kIsRate);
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
    benchsupport::requireOutput(processesFault(material), "movieExportAsProcessesBesideFfmpeg");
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
